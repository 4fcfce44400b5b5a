#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_READ_FILE_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_READ_FILE_H_

// Reading the files the 3D views show (the AT run's sfm<r>.osgb, the dense
// program's products in OBJ, PLY, STL or OSGB) with OpenSceneGraph's reader
// for the file's extension, the file opened under the rule of
// util/file_opening.h, as are the files the scene names: osgDB's own open
// of a FIFO planted at a product's name, or at a texture's, would wait for
// its other end and freeze the window for good.

#include <QString>
#include <osg/Node>
#include <osg/ref_ptr>
#include <osgDB/Options>
#include <string>
#include <vector>

#include "gui/scene_read/shared/read_cancel.h"
#include "gui/scene_read/shared/read_result.h"
#include "gui/scene_read/window/gate.h"

namespace zephal {

// The scene of the file at `path`, read with `options` (with the file's
// folder first among the places where a reader looks for the files a
// scene names, as osgDB does for a file it opens itself). Those files are
// opened under the rule too, and a network address among them is refused
// (gui/scene_read/shared/named_files.h). A reader that takes no stream (PLY,
// STL) gets a name that leads to the descriptor already open, so that it reads
// the very file that was checked. That read is made apart from this process by
// the gate of gui/scene_read/window/gate.h with `check` (which hands the
// reading process only the option string of `options`), and the scene it hands
// back must draw only what it holds (gui/scene_read/shared/data_check.h), else
// the file is damaged. The scene's nodes that load files later (a PagedLOD's
// children, which the viewer's pager reads) get options that read them the
// same way (gui/scene_read/window/later_reads.h). A read whose `cancel` (when
// given) is asked to stop ends within a few hundredths of a second, cancelled
// and without a scene. Safe to call from several threads at once.
SceneFileRead ReadSceneFile(const QString& path, const osgDB::Options* options,
                            const SceneCheckOptions& check = {},
                            const SceneReadCancel* cancel = nullptr);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_READ_FILE_H_
