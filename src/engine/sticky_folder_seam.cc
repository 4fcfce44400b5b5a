/*
 * Replaces the C library's open for a test program. While a ScopedProtectedRegularFiles lives, an
 * O_CREAT open without O_EXCL of an existing regular file fails with EACCES when its folder is
 * sticky and world-writable and the file belongs to neither the effective user nor the folder's
 * owner. Each object sets a shared flag and restores the earlier value when destroyed.
 */
#include "engine/sticky_folder_seam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <string>

namespace zephal {
namespace {

std::atomic<bool> protected_regular{false};

// The folder that holds the last component of `path`.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // "/a" gives "/", not an empty string.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool RefusedAsProtectedRegular(const char* path, int flags) {
  if (!protected_regular.load() || (flags & O_CREAT) == 0 ||
      (flags & O_EXCL) != 0) {
    return false;
  }
  struct stat file;
  struct stat folder;
  // If either stat fails, the open goes on to the system call.
  if (stat(path, &file) != 0 || !S_ISREG(file.st_mode) ||
      stat(FolderOf(path).c_str(), &folder) != 0) {
    return false;
  }
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0 &&
         file.st_uid != geteuid() && file.st_uid != folder.st_uid;
}

}  // namespace

ScopedProtectedRegularFiles::ScopedProtectedRegularFiles()
    : previous_(protected_regular.exchange(true)) {}

ScopedProtectedRegularFiles::~ScopedProtectedRegularFiles() {
  protected_regular = previous_;
}

}  // namespace zephal

// Defined in the program, this open takes the place of the C library's for
// every caller linked into it.
extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  // The mode argument is passed only with O_CREAT or O_TMPFILE, so it is read only then.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  if (zephal::RefusedAsProtectedRegular(path, flags)) {
    errno = EACCES;
    return -1;
  }
  // Calls openat directly, because calling open here would reach this function again.
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
