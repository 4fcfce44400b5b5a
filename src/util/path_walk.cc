#include "util/path_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace zephal {
namespace {

// Linux's own limit on the symbolic links one path look-up follows.
constexpr int kMostLinksFollowed = 40;

// A descriptor of the walk, closed when it is replaced or goes; a failure
// on the way keeps its errno through the close.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() { Reset(-1); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    Reset(std::exchange(other.descriptor_, -1));
    return *this;
  }

  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  int Release() { return std::exchange(descriptor_, -1); }
  void Reset(int descriptor) {
    if (descriptor_ >= 0) {
      const int error = errno;
      close(descriptor_);
      errno = error;
    }
    descriptor_ = descriptor;
  }

 private:
  int descriptor_;
};

int OpenFolder(int from, const char* name) {
  return openat(from, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The entry `name` in `folder`, never through a link at it. One the path
// goes on from is asked for as a folder first: only then does the kernel
// mount an automounted folder (an NFS home folder, /net/<host>) that is
// not mounted yet, where a plain O_PATH open gives the empty folder the
// mount would cover. A link there, which is no folder, is opened as such
// after all.
int OpenEntry(int folder, const std::string& name, bool goes_on) {
  if (goes_on) {
    const int descriptor = openat(
        folder, name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0 || errno != ENOTDIR) return descriptor;
  }
  return openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

// The target of the link open (O_PATH) as `link`; false with errno set.
bool ReadLink(int link, std::string* target) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = readlinkat(link, "", buffer.data(), buffer.size());
  if (length < 0) return false;
  if (static_cast<size_t>(length) == buffer.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  // The kernel reads an empty target as a missing file.
  if (length == 0) {
    errno = ENOENT;
    return false;
  }
  target->assign(buffer.data(), static_cast<size_t>(length));
  return true;
}

// Takes the next component off the front of `rest` (which keeps the '/'
// after it, if any); false when only separators are left.
bool TakeComponent(std::string* rest, std::string* name) {
  const size_t start = rest->find_first_not_of('/');
  if (start == std::string::npos) return false;
  const size_t end = rest->find('/', start);
  *name = rest->substr(start, end - start);
  *rest = end == std::string::npos ? "" : rest->substr(end);
  return true;
}

bool Failed(std::string* reason) {
  *reason = std::strerror(errno);
  return false;
}

// Whether the kernel would let this process follow a link whose own status
// is `link` in `folder` where fs.protected_symlinks is on: in a sticky
// folder that everyone may write only when the link's owner is the
// follower or the folder's owner. False with errno and `reason` set
// otherwise (`shown` is how the message names the link), and when the
// folder's status cannot be read (over NFS, a folder that another client
// removed): a link is followed only where the rule is known to allow it.
bool MayFollow(int folder, const struct stat& link, const std::string& shown,
               std::string* reason) {
  if (link.st_uid == geteuid()) return true;
  struct stat folder_status;
  if (fstat(folder, &folder_status) != 0) return Failed(reason);
  const mode_t shared = S_ISVTX | S_IWOTH;
  if ((folder_status.st_mode & shared) != shared ||
      folder_status.st_uid == link.st_uid) {
    return true;
  }
  errno = EACCES;
  *reason = std::string(std::strerror(EACCES)) + " (" + shown +
            " is another user's link in a folder everyone may write, which "
            "is not followed)";
  return false;
}

}  // namespace

WalkedPath::~WalkedPath() { Descriptor closed(folder_); }

bool WalkPath(const std::string& path, WalkedPath* walked,
              std::string* reason) {
  if (path.empty()) {
    errno = ENOENT;
    return Failed(reason);
  }
  const bool absolute = path.front() == '/';
  Descriptor folder(OpenFolder(AT_FDCWD, absolute ? "/" : "."));
  if (!folder.valid()) return Failed(reason);
  std::string shown_folder = absolute ? "/" : "";
  std::string rest = path;
  std::string name;
  int links = 0;
  bool exists = true;
  struct stat status = {};
  while (true) {
    if (!TakeComponent(&rest, &name)) {
      // The path names a folder: the last one reached.
      name = ".";
      if (fstat(folder.get(), &status) != 0) return Failed(reason);
      break;
    }
    // A '/' after the name asks for a folder, as it does of the kernel.
    const bool names_folder = !rest.empty();
    if (name == ".") continue;
    if (name == "..") {
      Descriptor parent(OpenFolder(folder.get(), ".."));
      if (!parent.valid()) return Failed(reason);
      folder = std::move(parent);
      shown_folder += "../";
      continue;
    }
    Descriptor entry(OpenEntry(folder.get(), name, names_folder));
    if (!entry.valid()) {
      if (errno != ENOENT || names_folder) return Failed(reason);
      exists = false;
      status = {};
      break;
    }
    if (fstat(entry.get(), &status) != 0) return Failed(reason);
    if (S_ISLNK(status.st_mode)) {
      if (!MayFollow(folder.get(), status, shown_folder + name, reason)) {
        return false;
      }
      std::string target;
      if (++links > kMostLinksFollowed) errno = ELOOP;
      if (links > kMostLinksFollowed || !ReadLink(entry.get(), &target)) {
        return Failed(reason);
      }
      if (target.front() == '/') {
        folder.Reset(OpenFolder(AT_FDCWD, "/"));
        if (!folder.valid()) return Failed(reason);
        shown_folder = "/";
      }
      rest = target + rest;
      continue;
    }
    if (!names_folder) break;
    if (!S_ISDIR(status.st_mode)) {
      errno = ENOTDIR;
      return Failed(reason);
    }
    folder = std::move(entry);
    shown_folder += name + "/";
  }
  Descriptor old(walked->folder_);
  walked->folder_ = folder.Release();
  walked->name_ = name;
  walked->shown_folder_ = shown_folder;
  walked->exists_ = exists;
  walked->status_ = status;
  return true;
}

}  // namespace zephal
