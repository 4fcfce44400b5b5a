#ifndef ZEPHAL_UTIL_PATH_WALK_H_
#define ZEPHAL_UTIL_PATH_WALK_H_

// Finding what a path names one component at a time, each opened from the
// folder before it (openat with O_PATH | O_NOFOLLOW), so that the folder
// checked is the folder used: the openers of util/file_opening.h work from
// the descriptor the walk ends in, and no folder or link on the way can be
// swapped between the walk and the open.
//
// Symbolic links anywhere in the path are followed as the kernel follows
// them where fs.protected_symlinks is on, whatever the machine's setting: a
// link in a sticky folder that everyone may write (/tmp, a shared project
// folder of mode 1777) only when its owner is the walker or the folder's
// owner, so that no user can lead another's reads or writes through a link
// planted there. A relative target goes on from the link's folder, an
// absolute one from the root; "." and ".." are read as the kernel reads
// them; at most 40 links are followed (Linux's own limit), ELOOP beyond.

#include <sys/stat.h>

#include <string>

namespace zephal {

// Where a walk ended: the folder, open, and the last name in it.
class WalkedPath {
 public:
  WalkedPath() = default;
  ~WalkedPath();
  WalkedPath(const WalkedPath&) = delete;
  WalkedPath& operator=(const WalkedPath&) = delete;

  // The folder that holds name(): an O_PATH descriptor, for openat,
  // renameat, unlinkat and fstat, not for reading the folder.
  int folder() const { return folder_; }
  // The last component, never a link the walk met there (it was followed);
  // "." where the path names a folder ("a/", "a/.", "a/..").
  const std::string& name() const { return name_; }
  // The folder's path as the walk went ("" for the working folder, else
  // ending with '/'): the given one where no link was followed, for
  // messages that name a file beside name().
  const std::string& shown_folder() const { return shown_folder_; }
  // Whether something stands at name(); status() is then its own, not that
  // of a link's target (there is no link there).
  bool exists() const { return exists_; }
  const struct stat& status() const { return status_; }

 private:
  friend bool WalkPath(const std::string& path, WalkedPath* walked,
                       std::string* reason);

  int folder_ = -1;
  std::string name_;
  std::string shown_folder_;
  bool exists_ = false;
  struct stat status_ = {};
};

// Walks `path` to its last component, following links as above; a missing
// last component is no failure, it is what a writer makes. False with errno
// set and `reason` saying why otherwise: the system's text ("No such file or
// directory" for a folder missing on the way, "Not a directory", "Too many
// levels of symbolic links"), or for a link the rule does not follow
// "Permission denied (<link> is another user's link in a folder everyone may
// write, which is not followed)".
bool WalkPath(const std::string& path, WalkedPath* walked, std::string* reason);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_PATH_WALK_H_
