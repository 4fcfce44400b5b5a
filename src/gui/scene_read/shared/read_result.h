#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_READ_RESULT_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_READ_RESULT_H_

// What a read of a scene file the 3D views show gave
// (gui/scene_read/window/read_file.h), as the window gets it and as the
// reading program hands it over.

#include <osg/Node>
#include <osg/ref_ptr>
#include <osgDB/ReaderWriter>
#include <string>
#include <vector>

#include "gui/scene_read/shared/named_files.h"

namespace zephal {

// What a read of a scene file gave.
struct SceneFileRead {
  // Null, with the reason, when the file cannot be opened (a FIFO, a
  // folder, another user's link in a folder everyone may write), when no
  // reader takes its extension, when the gate finds it damaged
  // (gui/scene_read/window/gate.h) or when the reader fails.
  osg::ref_ptr<osg::Node> scene;
  std::string reason;
  // The files the scene names that the rule refused, such as an OBJ
  // model's material file or a texture at whose name a FIFO stands: the
  // scene is read without them, as without a missing one. A damaged file
  // itself is named here too, with the reason, for the view that shows
  // no reason of its own, as is one that could not be read apart from the
  // window (its reading program killed from outside, or not started).
  std::vector<RefusedFile> refused;
  // The read stopped because it was asked to
  // (gui/scene_read/shared/read_cancel.h): no scene, and the reason says so.
  bool cancelled = false;
  // What the file holds that the views leave out (a kind of node, drawable
  // or state they do not draw), each named once.
  std::vector<std::string> left_out;
};

// The reason given for a damaged file, with what is wrong in it.
std::string DamagedFileReason(const std::string& why);

// Whether `reason` names the file damaged (DamagedFileReason's): on
// evidence of what the file holds, so a read of the same file again finds
// the same.
bool IsDamagedFileReason(const std::string& reason);

// The reason given when OpenSceneGraph's reader refused the file or failed
// on it (without a crash), with its own words where it gave some: the file
// is not blamed, but what it holds is the reader's cause, so a read of the
// same file again fails the same.
std::string SceneReaderRefusalReason(const std::string& words);

// Whether `reason` is one of SceneReaderRefusalReason's.
bool IsSceneReaderRefusalReason(const std::string& reason);

// A read that stopped because it was asked to.
SceneFileRead CancelledSceneRead();

// OpenSceneGraph's reader of the file's extension; null, with the reason,
// for none.
osgDB::ReaderWriter* SceneFileReader(const std::string& file,
                                     std::string* reason);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_READ_RESULT_H_
