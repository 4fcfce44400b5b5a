/*
 * Replaces fsync, fchmod, open, open64, fallocate, fallocate64, close and getrandom with versions
 * that report the failures a ScopedFileSystemSeam chose, and otherwise go straight to the kernel
 * through syscall. Calling the C library's functions from inside these definitions would reach
 * these same definitions again, so the kernel is called directly instead. The chosen failures live
 * in process-wide atomics: the seam's setters write them, and its constructor and destructor clear
 * them.
 */
#include "util/file_system_seam.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace zephal {
namespace {

// Each error field holds 0 for the system's own behaviour, or else the errno value its call
// reports.
std::atomic<int> folder_sync_error{0};
std::atomic<int> permission_error{0};
std::atomic<int> folder_open_error{0};
std::atomic<int> reservation_error{0};
std::atomic<int> close_error{0};
std::atomic<bool> repeat_random{false};
// Reset leaves this count alone, so only the constructor zeroes it.
std::atomic<int> folder_sync_count{0};

void Reset() {
  folder_sync_error = 0;
  permission_error = 0;
  folder_open_error = 0;
  reservation_error = 0;
  close_error = 0;
  repeat_random = false;
}

// The open of the seam: a folder fails as chosen.
int OpenThroughSeam(const char* path, int flags, mode_t mode) {
  // Only folder opens fail. With EMFILE chosen, an O_DIRECTORY open returns -1 with errno EMFILE,
  // while a plain file's open still reaches openat.
  if ((flags & O_DIRECTORY) != 0 && folder_open_error != 0) {
    errno = folder_open_error;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

}  // namespace

ScopedFileSystemSeam::ScopedFileSystemSeam() {
  Reset();
  folder_sync_count = 0;
}

ScopedFileSystemSeam::~ScopedFileSystemSeam() { Reset(); }

void ScopedFileSystemSeam::FailFolderSyncs(int error) {
  folder_sync_error = error;
}

void ScopedFileSystemSeam::FailPermissionChanges(int error) {
  permission_error = error;
}

void ScopedFileSystemSeam::FailFolderOpens(int error) {
  folder_open_error = error;
}

void ScopedFileSystemSeam::FailReservations(int error) {
  reservation_error = error;
}

void ScopedFileSystemSeam::ReportErrorAfterClosingFiles(int error) {
  close_error = error;
}

void ScopedFileSystemSeam::RepeatRandomBytes(bool repeat) {
  repeat_random = repeat;
}

int ScopedFileSystemSeam::folder_syncs() const { return folder_sync_count; }

}  // namespace zephal

// Defined in the program, these take the place of the C library's calls for
// every caller linked into it.
extern "C" int fsync(int descriptor) {
  struct stat status;
  // A folder sync is counted even when it then fails; syncs of other files are never counted and
  // never fail here.
  if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    ++zephal::folder_sync_count;
    if (zephal::folder_sync_error != 0) {
      errno = zephal::folder_sync_error;
      return -1;
    }
  }
  return static_cast<int>(syscall(SYS_fsync, descriptor));
}

extern "C" int fchmod(int descriptor, mode_t mode) noexcept {
  if (zephal::permission_error != 0) {
    errno = zephal::permission_error;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fchmod, descriptor, mode));
}

// The mode is there only when the flags make a file.
#define ZEPHAL_SEAM_OPEN(name)                                        \
  extern "C" int name(const char* path, int flags, ...) {             \
    mode_t mode = 0;                                                  \
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) { \
      va_list arguments;                                              \
      va_start(arguments, flags);                                     \
      mode = static_cast<mode_t>(va_arg(arguments, int));             \
      va_end(arguments);                                              \
    }                                                                 \
    return zephal::OpenThroughSeam(path, flags, mode);                \
  }
// The mode is read only with O_CREAT or O_TMPFILE, because otherwise the caller passes no third
// argument for va_arg to read.
ZEPHAL_SEAM_OPEN(open)
ZEPHAL_SEAM_OPEN(open64)
#undef ZEPHAL_SEAM_OPEN

extern "C" int fallocate(int descriptor, int mode, off_t offset, off_t length) {
  if (zephal::reservation_error != 0) {
    errno = zephal::reservation_error;
    return -1;
  }
  return static_cast<int>(
      syscall(SYS_fallocate, descriptor, mode, offset, length));
}

// Forwarding here lets one FailReservations setting cover both names.
extern "C" int fallocate64(int descriptor, int mode, off_t offset,
                           off_t length) {
  return fallocate(descriptor, mode, offset, length);
}

extern "C" int close(int descriptor) {
  struct stat status;
  // The fstat must run before the close, because afterwards the descriptor no longer names the
  // file.
  const bool is_file = zephal::close_error != 0 &&
                       fstat(descriptor, &status) == 0 &&
                       S_ISREG(status.st_mode);
  const int result = static_cast<int>(syscall(SYS_close, descriptor));
  // The descriptor is really closed before the error is reported, and a close that truly failed
  // keeps its own errno.
  if (is_file && result == 0) {
    errno = zephal::close_error;
    return -1;
  }
  return result;
}

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  if (zephal::repeat_random) {
    // Every call fills the full length with zeros, so repeated draws are identical.
    std::memset(buffer, 0, length);
    return static_cast<ssize_t>(length);
  }
  return syscall(SYS_getrandom, buffer, length, flags);
}
