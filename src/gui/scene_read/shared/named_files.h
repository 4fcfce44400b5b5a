#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_NAMED_FILES_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_NAMED_FILES_H_

// The files a scene names (an OBJ model's material file, the textures its
// materials name, a node or an image that another scene file refers to),
// opened under the rule of util/file_opening.h while OpenSceneGraph reads
// the scene. A reader looks such a file up through osgDB (findDataFile
// with the options it was handed), and so do osgDB's own reads by name
// for it (readImageFile and the like), and then opens what was found
// itself: a FIFO planted at a texture's name would freeze the window, and
// osgDB's look-up follows every link. The find-file callback of the
// options given here opens the file under the rule instead and hands back
// the descriptor's name in /proc/self/fd, so that the reader opens the
// very file that was checked, and no name is made anywhere for it (a
// process killed in the middle of a read leaves nothing behind); a look-up
// that finds nothing ends osgDB's read of it ("file not found").
//
// A name is looked for where osgDB looks: a relative one in each folder of
// the options' database path list, then of the registry's data file path
// list; then the name as it stands; then its last component alone in those
// folders. The first place that holds anything is the file: a refusal
// there (another user's link in a folder everyone may write, a FIFO, a
// folder) is noted with the place and the reason, and the reader goes on
// without the file, as it does for a missing one.
//
// A name with a URL scheme (http://, ftp://, file://, ...) is refused the
// same way before anything looks for it: osgDB would hand a server's
// address to its curl plugin without asking the find-file callback, and
// the read would wait on whatever host the scene names. The read-file
// callback of the options refuses such a name for every read by name
// that osgDB makes for the reader (an image, a node, an archive).
//
// A node file that a file being read names (the children a ProxyNode loads
// at once) is read inside that read, on the same stack: one that is a file
// on the path of these reads, from the scene file down, or that nests
// deeper than the tree may, is not loaded (gui/scene_read/shared/
// file_nesting.h) and is noted among the refused files, so that a scene
// that names itself, through whatever name, ends at once. A node file that
// several nodes name is read once, and each gets what that read gave. The
// names it holds are looked for in its own folder first, as osgDB does for
// a file it opens itself, and its nodes that load files later (a PagedLOD's
// children) look for them there, not in the folder of the name it was read
// by.
//
// A read holds open only the files it is reading: a scene may name
// thousands, and a process may hold only so many descriptors (often 1024).
// A file found for a read by name that osgDB makes for a reader (a texture,
// a material file, a node file) is closed as that read ends, and one found
// by a reader for itself (an OBJ model's material file) as the read of the
// file that names it ends: a reader opens the name it is given at once, in
// its read. What the nesting rule remembers of the files read before is
// their identity and version (device, inode, size, time of change), kept
// without their descriptors. A name in /proc/self/fd leads nowhere but
// where it was given out for a file held open: a descriptor's number is
// another file's once its own file is closed.

#include <functional>
#include <map>
#include <osg/Referenced>
#include <osg/ref_ptr>
#include <osgDB/Options>
#include <osgDB/ReaderWriter>
#include <string>
#include <utility>
#include <vector>

#include "gui/scene_read/shared/file_nesting.h"

namespace zephal {

// The entry of this process's /proc/self/fd that `name` lies in (a name
// the named files give out for a file they opened under their rule, that
// entry or one below it that carries the file's name); empty for another
// name.
std::string ProcessDescriptorEntryOf(const std::string& name);

// A file that the rule refused to open, and why.
struct RefusedFile {
  std::string path;
  std::string reason;
};

// The files of one read of a scene. Lives as long as the options that
// refer to it; Close() ends the read.
class SceneNamedFiles : public osg::Referenced {
 public:
  // Told of each file that FindFile opens, with its descriptor and place.
  using FileOpened =
      std::function<void(int descriptor, const std::string& path)>;

  explicit SceneNamedFiles(FileOpened file_opened = nullptr)
      : file_opened_(std::move(file_opened)) {}
  SceneNamedFiles(const SceneNamedFiles&) = delete;
  SceneNamedFiles& operator=(const SceneNamedFiles&) = delete;

  // A shallow copy of `options` (or new options) whose find-file callback
  // is FindFile and whose read-file callback refuses what Admits refuses
  // and reads nodes through ReadNode.
  osg::ref_ptr<osgDB::Options> OptionsUnderRule(const osgDB::Options* options);

  // The scene file these reads begin with, open at `descriptor`: the first
  // file on their path.
  void BeginAt(int descriptor);

  // The node file `name` names for a reader with `options`, read as osgDB
  // reads it but from the file opened under the rule, unless it lies on
  // the path of these reads or would nest too deep (then noted refused,
  // with the reason, and not found).
  osgDB::ReaderWriter::ReadResult ReadNode(const std::string& name,
                                           const osgDB::Options* options);

  // The file that `name` names for a reader with `options`, opened under
  // the rule and kept open until the read going on ends (see NamedRead): a
  // name that leads to it; empty when no place holds it or the rule refused
  // it (see refused()).
  std::string FindFile(const std::string& name, const osgDB::Options* options);

  // False, noting the refusal, when `name` names a place on the network
  // or through a protocol rather than a file.
  bool Admits(const std::string& name);

  // The place of the file that `name` names, checked under the rule and
  // closed again; empty as FindFile's name is.
  std::string PlaceOf(const std::string& name, const osgDB::Options* options);

  // A name for a reader that takes only names, ending in `file_name`
  // (whose extension the reader goes by), which no file has: FindFile
  // gives `descriptor`'s name in /proc/self/fd for it. The descriptor must
  // stay open while the name is used; it leads nowhere after Close().
  std::string PrivateNameOf(int descriptor, const std::string& file_name);

  // The files that the rule refused, once each.
  const std::vector<RefusedFile>& refused() const { return refused_; }

  // Closes the descriptors still open and forgets the names given out.
  void Close();

  // A read by name going on, while it lives: the files FindFile opens meanwhile
  // are closed, and their names forgotten, as it ends. Reads nest.
  class NamedRead {
   public:
    explicit NamedRead(SceneNamedFiles* files);
    ~NamedRead();
    NamedRead(const NamedRead&) = delete;
    NamedRead& operator=(const NamedRead&) = delete;

   private:
    SceneNamedFiles* const files_;
  };

 protected:
  ~SceneNamedFiles() override;

 private:
  // Opens the file `name` names: the descriptor and its place in `path`;
  // -1 when no place holds it or the rule refused it.
  int Open(const std::string& name, const osgDB::Options* options,
           std::string* path);
  // The name in /proc/self/fd that a name given out leads to; empty for
  // another name.
  std::string PrivateTarget(const std::string& name) const;
  // Notes `descriptor`, open at `path`, as held until the read going on
  // ends; its name in /proc/self/fd.
  std::string Hold(int descriptor, const std::string& path);
  // Closes `descriptor` and forgets every name that leads to it.
  void Release(int descriptor);
  void Refuse(const std::string& path, const std::string& reason);

  const FileOpened file_opened_;
  // The files being read, one inside the other, from the scene file down.
  std::vector<FileIdentity> path_;
  // What each node file read so far gave, by the file as it stood.
  std::map<FileVersion, osgDB::ReaderWriter::ReadResult> reads_;
  // The names given out, and the descriptor each leads to.
  std::map<std::string, int> private_names_;
  // The place of each file held open, by its descriptor.
  std::map<int, std::string> places_;
  // The descriptors held for each read by name going on, the innermost
  // last; the first is the scene's own read's, until Close().
  std::vector<std::vector<int>> held_by_read_ = {{}};
  std::vector<RefusedFile> refused_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_NAMED_FILES_H_
