/*
 * Replaces flock, fcntl and fcntl64 for the whole program. The replacements read two process-wide
 * atomics set by the scoped classes: the file system being imitated, and an optional callback for
 * a flock that finds the lock held. Calls that pass go straight to the kernel through syscall,
 * because calling the C library's flock from here would reach this same definition.
 */
#include "engine/file_lock_seam.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <functional>
#include <utility>

namespace zephal {
namespace {

// The imitated file system, by default the system's own behaviour.
std::atomic<FileLocksLike> file_locks{FileLocksLike::kLocalDisk};
// Points to the act_ of the living ScopedOnLockFoundHeld, or is null; a destructor clears it
// rather than restoring an outer scope's callback.
std::atomic<const std::function<void()>*> on_lock_found_held{nullptr};

}  // namespace

ScopedFileLocksLike::ScopedFileLocksLike(FileLocksLike file_system)
    : previous_(file_locks.exchange(file_system)) {}

ScopedFileLocksLike::~ScopedFileLocksLike() { file_locks = previous_; }

ScopedOnLockFoundHeld::ScopedOnLockFoundHeld(std::function<void()> act)
    : act_(std::move(act)) {
  on_lock_found_held = &act_;
}

ScopedOnLockFoundHeld::~ScopedOnLockFoundHeld() {
  on_lock_found_held = nullptr;
}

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
    case zephal::FileLocksLike::kNoOpenFileDescriptionLocks:
      break;
  }
  const int result =
      static_cast<int>(syscall(SYS_flock, descriptor, operation));
  const std::function<void()>* act = zephal::on_lock_found_held.load();
  if (result != 0 && errno == EWOULDBLOCK && act != nullptr) {
    // errno is saved around the callback, which may make calls that change it, so the caller still
    // sees EWOULDBLOCK.
    const int error = errno;
    (*act)();
    errno = error;
  }
  return result;
}

namespace {

int FcntlOf(int descriptor, int command, unsigned long argument) {
  if (zephal::file_locks.load() ==
          zephal::FileLocksLike::kNoOpenFileDescriptionLocks &&
      (command == F_OFD_SETLK || command == F_OFD_SETLKW ||
       command == F_OFD_GETLK)) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fcntl, descriptor, command, argument));
}

}  // namespace

// The C library's fcntl reads its one argument, when the command has one,
// as a word too.
extern "C" int fcntl(int descriptor, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  const unsigned long argument = va_arg(arguments, unsigned long);
  va_end(arguments);
  return FcntlOf(descriptor, command, argument);
}

// Same body as fcntl, so callers that link to fcntl64 see the same imitation.
extern "C" int fcntl64(int descriptor, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  const unsigned long argument = va_arg(arguments, unsigned long);
  va_end(arguments);
  return FcntlOf(descriptor, command, argument);
}
