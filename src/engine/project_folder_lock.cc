/*
 * Takes and checks the engine's advisory flock on a fixed lock file in a project folder.
 * TryAcquire opens or makes the file through the shared-lock-file helpers and then asks for an
 * exclusive lock. While that lock is held elsewhere it keeps trying for kProbeGraceMs, so a
 * prober's brief shared lock is not taken for another engine. On success the open descriptor goes
 * to a ProjectFolderLock, whose destructor closes it. Probe opens for reading only, tries a shared
 * lock without waiting, closes at once and never makes the file.
 */
#include "engine/project_folder_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/shared_lock_file.h"

namespace zephal {

std::string ProjectFolderLock::LockFilePath(const std::string& folder) {
  // Adds '/' only when it is missing, so "proj" and "proj/" give the same path; an empty folder
  // gives the bare name.
  if (!folder.empty() && folder.back() != '/') {
    return folder + "/" + kProjectLockFileName;
  }
  return folder + kProjectLockFileName;
}

namespace {

// The exclusive lock, tried again for a while when it is held: a probe
// holds a shared lock only for an instant, an engine for its whole run. 0,
// or the errno of the failure.
int LockExclusively(int descriptor) {
  // LOCK_NB never waits, so the wait is a poll: about 50 tries within the 500 ms grace.
  constexpr int kRetryMs = 10;
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(ProjectFolderLock::kProbeGraceMs);
  while (true) {
    const int result = LockSharedFile(descriptor, LOCK_EX | LOCK_NB);
    // Only a held lock is tried again; success, another error or the deadline ends the loop, and
    // at the deadline the caller sees EWOULDBLOCK.
    if (result != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
  }
}

}  // namespace

ProjectFolderLock::Result ProjectFolderLock::TryAcquire(
    const std::string& folder, std::unique_ptr<ProjectFolderLock>* lock,
    std::string* reason) {
  // Cleared first, so every failure below leaves `lock` null.
  lock->reset();
  const std::string path = LockFilePath(folder);
  const int descriptor = OpenSharedLockFile(path);
  if (descriptor < 0) {
    *reason = DescribeLockFileFailure(path, LockFileStep::kOpen, errno);
    return Result::kNoLockFile;
  }
  const int error = LockExclusively(descriptor);
  if (error != 0) {
    // The descriptor is closed on every failure, since no object takes it.
    close(descriptor);
    if (error == EWOULDBLOCK) {
      *reason = std::strerror(error);
      return Result::kHeldElsewhere;
    }
    *reason = DescribeLockFileFailure(path, LockFileStep::kLock, error);
    return Result::kNoLocking;
  }
  // The object now owns the descriptor and closes it when destroyed, which ends this open's lock.
  lock->reset(new ProjectFolderLock(descriptor));
  return Result::kLocked;
}

ProjectFolderLock::Holding ProjectFolderLock::Probe(const std::string& folder,
                                                    std::string* reason) {
  const std::string path = LockFilePath(folder);
  const int descriptor = OpenSharedLockFileForReading(path);
  if (descriptor < 0) {
    // A missing file means no engine has locked here yet; it is not made.
    if (errno == ENOENT) return Holding::kFree;
    *reason = DescribeLockFileFailure(path, LockFileStep::kOpen, errno);
    return Holding::kUnknown;
  }
  Holding holding = Holding::kFree;
  // A shared lock collides only with an engine's exclusive lock, so two probes do not block each
  // other.
  const int error = LockSharedFile(descriptor, LOCK_SH | LOCK_NB);
  if (error != 0) {
    holding = error == EWOULDBLOCK ? Holding::kHeld : Holding::kUnknown;
    if (holding == Holding::kUnknown) {
      *reason = DescribeLockFileFailure(path, LockFileStep::kLock, error);
    }
  }
  // Closing releases the shared lock at once.
  close(descriptor);
  return holding;
}

ProjectFolderLock::~ProjectFolderLock() { close(descriptor_); }

}  // namespace zephal
