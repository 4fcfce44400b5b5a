#ifndef ZEPHAL_GUI_SCENE_READ_READER_READ_OPENED_FILE_H_
#define ZEPHAL_GUI_SCENE_READ_READER_READ_OPENED_FILE_H_

// The reading program's read of a scene file the window opened and handed
// it (gui/scene_read/reader/service.h): OpenSceneGraph's reader for the
// file's extension reads it from the descriptor, and the files the scene
// names are opened under the rule of util/file_opening.h
// (gui/scene_read/shared/named_files.h): a node file it names, read inside
// the read, is not loaded where it is the file itself or one that names it,
// or where it would nest too deep, and is named among the refused files.

#include <osgDB/Options>
#include <string>

#include "gui/scene_read/shared/named_files.h"
#include "gui/scene_read/shared/read_result.h"

namespace zephal {

// The read of the file already open at `descriptor` (at `file`) in this
// process that ReadSceneFile (gui/scene_read/window/read_file.h) makes apart
// from the window, here without the gate: the gate's reading program's
// read, which is told of each file the scene names as it is opened
// (`file_opened`, when given). Takes the descriptor.
SceneFileRead ReadOpenedSceneFile(
    int descriptor, const std::string& file, const osgDB::Options* options,
    SceneNamedFiles::FileOpened file_opened = nullptr);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_READ_OPENED_FILE_H_
