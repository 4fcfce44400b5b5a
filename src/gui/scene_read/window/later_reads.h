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
//
// Each file is checked on its own, and a loaded file's nodes hang below
// the node that named it: the view's traversals, which go down the tree by
// recursion, would meet a tree as deep as the files nest. So the deepest
// nesting that a scene may have (kSceneDeepestNode) holds for the whole
// tree the view draws: a file is not loaded where its nodes would nest
// deeper, nor below a node of a file that it is itself (a scene that
// names itself, or a file that names one above it, nests without end).
//
// The pager asks again at every frame for a child it did not get: what
// the reads refuse, cannot read, leave out or do not load is noted once
// per file and told as it comes (TellNews), for the view to name it. A
// file a read found damaged, or whose reader refused it or failed on it
// (gui/scene_read/shared/read_result.h), is not read again while it stays
// the same file, unchanged: each read costs a reading process the time of
// the whole read. Nor is one stopped at the reads' share of the machine
// (gui/scene_read/window/read_share.h), which the next request would meet
// again at the same cost: these reads remember it until the file is
// replaced, and a new read of the scene (new reads, the user's) tries it
// anew. One that failed for what may pass (a reading process that ended
// from outside or did not start, a cancel) is read again when asked.

#include <functional>
#include <memory>
#include <osg/Node>
#include <osg/ref_ptr>
#include <osgDB/Callbacks>
#include <osgDB/Options>
#include <string>
#include <vector>

#include "gui/scene_read/shared/data.h"
#include "gui/scene_read/shared/file_nesting.h"
#include "gui/scene_read/shared/named_files.h"
#include "gui/scene_read/shared/read_cancel.h"
#include "gui/scene_read/window/gate.h"

namespace zephal {

// A file that the later reads did not load for the nesting of the tree.
struct UnloadedFile {
  std::string path;
  // True: it is a file above the node that names it; false: its nodes
  // would nest deeper than `deepest` levels.
  bool above_itself = false;
  int deepest = kSceneDeepestNode;
};

// What the content of a loaded file left out (SceneFileRead::left_out).
struct LeftOutOfFile {
  std::string path;
  std::vector<std::string> left_out;
};

// What the later reads refused, could not read, left out or did not load:
// a file once for each of these, whichever node named it.
struct LaterReadNews {
  std::vector<RefusedFile> refused;
  std::vector<UnloadedFile> unloaded;
  std::vector<LeftOutOfFile> left_out;

  bool empty() const {
    return refused.empty() && unloaded.empty() && left_out.empty();
  }
};

// The read-file callback of the options that nodes get for their later
// reads (the pager reads nodes only). The callbacks of a scene and of
// every file loaded into it share what they note and their cancel, and
// are called from the pager's threads at once; each knows where the root
// of a file it loads would lie in the tree.
class LaterReadsUnderRule : public osgDB::ReadFileCallback {
 public:
  using ReadResult = osgDB::ReaderWriter::ReadResult;
  // Told the news since it was last told.
  using NewsTeller = std::function<void(LaterReadNews news)>;

  // Each file is read through the gate of gui/scene_read/window/gate.h with
  // `check`; what these reads load becomes the root of the tree.
  explicit LaterReadsUnderRule(const SceneCheckOptions& check = {});

  ReadResult readNode(const std::string& name,
                      const osgDB::Options* options) override;

  // The files that these reads refused, or could not read, so far, each
  // once.
  std::vector<RefusedFile> refused() const;

  // How many files these reads have read so far, a file each time it was
  // read.
  int reads() const;

  // From now on `tell` is told the news, those that came already first:
  // on a pager's thread, under a lock of the reads (it must not call back
  // into them).
  void TellNews(NewsTeller tell);

  // Cancels the reads going on, which end within a few hundredths of a
  // second, and every later one, and tells no more news; from any thread.
  void CancelAll();

  // The reads of the files that a node `below` levels under the root of
  // what these reads load names, that root read from `file` (empty: from
  // no file known).
  osg::ref_ptr<LaterReadsUnderRule> Below(int below,
                                          const std::string& file) const;

 protected:
  // After the pager's threads' last use of these reads, which each ends
  // under the reads' lock: the lock orders this end after it, where the
  // thread sanitizer sees it (the pager's threads end unjoined).
  ~LaterReadsUnderRule() override;

 private:
  struct Shared;
  // A file as it stands.
  using FileKey = FileVersion;

  LaterReadsUnderRule(std::shared_ptr<Shared> shared, int depth,
                      std::vector<FileKey> above);

  // Whether `key` (at `place`) is not loaded here, known without reading
  // it; noted if so.
  bool Unloaded(const FileKey* key, const std::string& place);

  const std::shared_ptr<Shared> shared_;
  // The depth in the tree of the root of a file these reads load, and the
  // files of the nodes above it.
  const int depth_ = 0;
  const std::vector<FileKey> above_;
};

// Options for the later reads of the nodes of a scene read from `folder`
// with `options`: a shallow copy, the folder first among the places where
// a name is looked for, whose read-file callback is the LaterReadsUnderRule
// of `options` if they have one, else a new one with `check`.
osg::ref_ptr<osgDB::Options> LaterReadOptions(
    const osgDB::Options* options, const std::string& folder,
    const SceneCheckOptions& check = {});

// Hands every node below `scene` that reads files by name later the
// options `options` with the reads of its place (LaterReadsUnderRule::
// Below): `scene`, read from `file` (empty: from none), lies where the
// reads of `options` load a file.
void GuardLaterReads(osg::Node* scene, osgDB::Options* options,
                     const std::string& file = std::string());

// The later reads of the nodes of `scene`; null for none.
LaterReadsUnderRule* LaterReadsOf(osg::Node* scene);

// Cancels the later reads of every node below `scene` (null: none), as
// its view closes.
void CancelLaterReads(osg::Node* scene);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_LATER_READS_H_
