#include "engine/file_lock_seam.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zephal {
namespace {

std::atomic<FileLocksLike> file_locks{FileLocksLike::kLocalDisk};

}  // namespace

ScopedFileLocksLike::ScopedFileLocksLike(FileLocksLike file_system)
    : previous_(file_locks.exchange(file_system)) {}

ScopedFileLocksLike::~ScopedFileLocksLike() { file_locks = previous_; }

}  // namespace zephal

// Defined in the program, this flock takes the place of the C library's for
// every caller linked into it.
extern "C" int flock(int descriptor, int operation) noexcept {
  switch (zephal::file_locks.load()) {
    case zephal::FileLocksLike::kNone:
      errno = ENOLCK;
      return -1;
    case zephal::FileLocksLike::kNoneSayingInvalid:
      errno = EINVAL;
      return -1;
    case zephal::FileLocksLike::kNfs:
      if ((operation & LOCK_EX) != 0 &&
          (fcntl(descriptor, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
      }
      break;
    case zephal::FileLocksLike::kLocalDisk:
      break;
  }
  return static_cast<int>(syscall(SYS_flock, descriptor, operation));
}
