#include "util/file_replace_lock.h"

#include <glog/logging.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/file_opening.h"

namespace zephal {
namespace {

constexpr useconds_t kLockPollMicroseconds = 10000;
// How often a lock of a file that was replaced while the caller waited is
// taken again before the caller goes on without it.
constexpr int kMaxReplacements = 10;

enum class Locking { kLocked, kHeld, kNone };

// Takes the exclusive lock of the open file, polling for `wait_ms`.
Locking LockWithin(int descriptor, int wait_ms, std::string* reason) {
  const int attempts = wait_ms / static_cast<int>(kLockPollMicroseconds / 1000);
  for (int attempt = 0;; ++attempt) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return Locking::kLocked;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      *reason = std::string("its file system takes no lock on it (") +
                std::strerror(errno) + ")";
      return Locking::kNone;
    }
    if (attempt >= attempts) break;
    usleep(kLockPollMicroseconds);
  }
  *reason = "another program keeps it locked (flock)";
  return Locking::kHeld;
}

// Whether the open file is the one at `path` now.
bool StillAtPath(int descriptor, const std::string& path) {
  struct stat open_status;
  WalkedPath walked;
  std::string reason;
  return fstat(descriptor, &open_status) == 0 &&
         WalkToFile(path, &walked, &reason) && walked.exists() &&
         walked.status().st_dev == open_status.st_dev &&
         walked.status().st_ino == open_status.st_ino;
}

}  // namespace

FileReplaceLock::Result FileReplaceLock::Take(
    const std::string& path, int wait_ms,
    std::unique_ptr<FileReplaceLock>* lock, std::string* reason) {
  CHECK_NOTNULL(lock);
  CHECK_NOTNULL(reason);
  lock->reset();
  for (int replaced = 0; replaced < kMaxReplacements; ++replaced) {
    const int descriptor = OpenFileToRead(path, reason);
    if (descriptor < 0) {
      return errno == ENOENT ? Result::kNoFile : Result::kNotLocked;
    }
    const Locking locking = LockWithin(descriptor, wait_ms, reason);
    if (locking != Locking::kLocked) {
      close(descriptor);
      return locking == Locking::kHeld ? Result::kHeldElsewhere
                                       : Result::kNotLocked;
    }
    // The holder before may have replaced the file while this waited.
    if (StillAtPath(descriptor, path)) {
      lock->reset(new FileReplaceLock(descriptor));
      return Result::kLocked;
    }
    close(descriptor);
  }
  *reason = "it kept being replaced while its lock was taken";
  return Result::kNotLocked;
}

FileReplaceLock::~FileReplaceLock() { close(descriptor_); }

}  // namespace zephal
