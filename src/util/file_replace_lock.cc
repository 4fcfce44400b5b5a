#include "util/file_replace_lock.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "util/file_opening.h"

namespace zephal {
namespace {

using Clock = std::chrono::steady_clock;

// Short, so that a holder that lets go is followed within moments, and the
// caller does not wait a whole poll past its deadline.
constexpr useconds_t kLockPollMicroseconds = 1000;

enum class Locking { kLocked, kHeld, kNone };

// Takes the exclusive lock of the open file or folder, polling until
// `deadline`.
Locking LockBy(int descriptor, Clock::time_point deadline,
               std::string* reason) {
  for (;;) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return Locking::kLocked;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      *reason = std::string("its file system takes no lock on it (") +
                std::strerror(errno) + ")";
      return Locking::kNone;
    }
    if (Clock::now() >= deadline) break;
    usleep(kLockPollMicroseconds);
  }
  *reason = "another program keeps it locked (flock)";
  return Locking::kHeld;
}

// The lock of the folder that holds the file at `path` (after its links),
// or -1 where the folder cannot be read or locked, or stays held past
// `deadline`.
int LockFolderOf(const std::string& path, Clock::time_point deadline) {
  WalkedPath walked;
  std::string reason;
  if (!WalkToFile(path, &walked, &reason)) return -1;
  const int folder =
      openat(walked.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  if (LockBy(folder, deadline, &reason) == Locking::kLocked) return folder;
  close(folder);
  return -1;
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

// Takes the lock of the file at `path` into `*descriptor`.
FileReplaceLock::Result LockFile(const std::string& path,
                                 Clock::time_point deadline, int* descriptor,
                                 std::string* reason) {
  using Result = FileReplaceLock::Result;
  for (int replacements = 0;; ++replacements) {
    *descriptor = OpenFileToRead(path, reason);
    if (*descriptor < 0) {
      return errno == ENOENT ? Result::kNoFile : Result::kNotLocked;
    }
    const Locking locking = LockBy(*descriptor, deadline, reason);
    if (locking == Locking::kLocked && StillAtPath(*descriptor, path)) {
      return Result::kLocked;
    }
    close(*descriptor);
    *descriptor = -1;
    if (locking != Locking::kLocked) {
      return locking == Locking::kHeld ? Result::kHeldElsewhere
                                       : Result::kNotLocked;
    }
    // The holder before replaced the file while this waited. The file
    // that replaced the one opened first is followed even past the
    // deadline: finding the lock left behind on a file no longer there is
    // no wait.
    if (replacements > 0 && Clock::now() >= deadline) {
      *reason = "it kept being replaced while its lock was taken";
      return Result::kHeldElsewhere;
    }
  }
}

}  // namespace

FileReplaceLock::Result FileReplaceLock::Take(
    const std::string& path, int wait_ms,
    std::unique_ptr<FileReplaceLock>* lock, std::string* reason) {
  CHECK_NOTNULL(lock);
  CHECK_NOTNULL(reason);
  lock->reset();
  // The file's lock first, so that an editor that waits for a reader of
  // the file does not hold the folder's meanwhile; one deadline for all of
  // it: each replacement of the file while this waited starts no new wait.
  int file = -1;
  const Result result = LockFile(
      path, Clock::now() + std::chrono::milliseconds(wait_ms), &file, reason);
  const int folder =
      LockFolderOf(path, Clock::now() + std::chrono::milliseconds(wait_ms));
  if (folder >= 0 || file >= 0) lock->reset(new FileReplaceLock(folder, file));
  return result;
}

FileReplaceLock::~FileReplaceLock() {
  if (file_ >= 0) close(file_);
  if (folder_ >= 0) close(folder_);
}

}  // namespace zephal
