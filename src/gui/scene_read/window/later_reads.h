#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_LATER_READS_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_LATER_READS_H_

// The files a scene's nodes load after the scene was read: the children of
// a PagedLOD, which the viewer's database pager loads by name as the
// camera comes near, and those of a ProxyNode it did not load at the read.
// The pager hands each node's database options to osgDB's read, which
// otherwise opens the file itself on the pager's thread: a FIFO there
// would keep that thread waiting for good (and closing the window, which
// joins it, with it), another user's link would be followed. These options
// carry a read-file callback that reads every such file as the scene
// itself was read (gui/scene_read/window/read_file.h): the name looked up as
// osgDB does (gui/scene_read/shared/named_files.h), the file opened under the
// rule, what it names under the rule too, and the loaded nodes guarded again; a
// network address is refused. A view that closes cancels them
// (CancelLaterReads): the pager's threads, which the closing view joins, then
// wait for no read.

#include <mutex>
#include <osg/Node>
#include <osg/ref_ptr>
#include <osgDB/Callbacks>
#include <osgDB/Options>
#include <string>
#include <vector>

#include "gui/scene_read/shared/named_files.h"
#include "gui/scene_read/shared/read_cancel.h"
#include "gui/scene_read/window/gate.h"

namespace zephal {

// The read-file callback of the options that nodes get for their later
// reads (the pager reads nodes only); a single one serves a scene and
// every node loaded into it, from the pager's threads at once.
class LaterReadsUnderRule : public osgDB::ReadFileCallback {
 public:
  using ReadResult = osgDB::ReaderWriter::ReadResult;

  // Each file is read through the gate of gui/scene_read/window/gate.h with
  // `check`.
  explicit LaterReadsUnderRule(const SceneCheckOptions& check = {})
      : check_(check) {}

  ReadResult readNode(const std::string& name,
                      const osgDB::Options* options) override;

  // The files that these reads refused, or could not read, so far, each
  // once.
  std::vector<RefusedFile> refused() const;

  // Cancels the reads going on, which end within a few hundredths of a
  // second, and every later one; from any thread.
  void CancelAll() { cancel_.Cancel(); }

 private:
  void Note(const std::vector<RefusedFile>& refused);

  const SceneCheckOptions check_;
  SceneReadCancel cancel_;
  mutable std::mutex mutex_;
  std::vector<RefusedFile> refused_;
};

// Options for the later reads of the nodes of a scene read from `folder`
// with `options`: a shallow copy, the folder first among the places where
// a name is looked for, whose read-file callback is the LaterReadsUnderRule
// of `options` if they have one, else a new one with `check`.
osg::ref_ptr<osgDB::Options> LaterReadOptions(
    const osgDB::Options* options, const std::string& folder,
    const SceneCheckOptions& check = {});

// Hands `options` to every node below `scene` that reads files by name
// later.
void GuardLaterReads(osg::Node* scene, osgDB::Options* options);

// Cancels the later reads of every node below `scene` (null: none), as
// its view closes.
void CancelLaterReads(osg::Node* scene);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_LATER_READS_H_
