#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_FILE_NESTING_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_FILE_NESTING_H_

// Where a file a scene's node names may be loaded, for the nesting of the
// tree the view draws: the rule of the files a reader loads inside a read
// (gui/scene_read/shared/named_files.h), such as a ProxyNode's children,
// and of those the viewer's pager loads later
// (gui/scene_read/window/later_reads.h). A file's nodes hang below the node
// that names it, so a file that is itself one of the files above that node
// (a scene that names itself, or two that name each other) would nest
// without end, each level a read inside the read above it; and the
// deepest nesting a scene may have is kSceneDeepestNode. Such a file is
// not loaded, and is named with one of the reasons below: the rest of the
// scene is read.
//
// A file is known by what the system opened (its device and inode), not
// by the name that led to it: a link, another folder's name for it or a
// name relative to another folder lead to the same file.

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zephal {

// A file, whatever name leads to it.
struct FileIdentity {
  int64_t device = 0;
  int64_t inode = 0;

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// A file as it stands: its device and inode, then its size and time of
// change (of its contents or its status, which no one sets back). A file
// known by it need not be held open: one written again in place, or made
// later at the inode of one deleted, is another.
using FileVersion = std::array<int64_t, 4>;

// The identity of the file open at `descriptor`; false when it cannot be
// looked at.
bool IdentityOfOpenFile(int descriptor, FileIdentity* identity);

// The version of the file `status` tells of.
FileVersion VersionOf(const struct stat& status);
// The identity of the file `status` was taken of.
FileIdentity IdentityOf(const struct stat& status);

// Whether a file whose root would lie `level` levels below the root of the
// tree would nest the scene's nodes deeper than kSceneDeepestNode.
bool NestsTooDeep(int level);

// The reason a file not loaded for the nesting is named with: it is a file
// above the node that names it (`above_itself`), or it would nest the
// scene's nodes too deep.
std::string NotLoadedForNestingReason(bool above_itself);

// Why the file `file`, whose root would lie `level` levels below the root
// of the tree below nodes of the files `above`, is not loaded there (one of
// NotLoadedForNestingReason's); empty when it is loaded.
std::string NestingRefusal(const FileIdentity& file,
                           const std::vector<FileIdentity>& above, int level);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_FILE_NESTING_H_
