#include "engine/project_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/shared_lock_file.h"

namespace zephal {

std::string ProjectFolderLock::LockFilePath(const std::string& folder) {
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
  constexpr int kRetryMs = 10;
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(ProjectFolderLock::kProbeGraceMs);
  while (true) {
    const int result = LockSharedFile(descriptor, LOCK_EX | LOCK_NB);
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
  lock->reset();
  const int descriptor = OpenSharedLockFile(LockFilePath(folder));
  if (descriptor < 0) {
    *reason = std::strerror(errno);
    return Result::kNoLockFile;
  }
  const int error = LockExclusively(descriptor);
  if (error != 0) {
    close(descriptor);
    *reason = std::strerror(error);
    return error == EWOULDBLOCK ? Result::kHeldElsewhere : Result::kNoLocking;
  }
  lock->reset(new ProjectFolderLock(descriptor));
  return Result::kLocked;
}

ProjectFolderLock::Holding ProjectFolderLock::Probe(const std::string& folder,
                                                    std::string* reason) {
  const int descriptor = open(LockFilePath(folder).c_str(),
                              O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) {
    if (errno == ENOENT) return Holding::kFree;
    *reason = std::strerror(errno);
    return Holding::kUnknown;
  }
  Holding holding = Holding::kFree;
  const int error = LockSharedFile(descriptor, LOCK_SH | LOCK_NB);
  if (error != 0) {
    holding = error == EWOULDBLOCK ? Holding::kHeld : Holding::kUnknown;
    if (holding == Holding::kUnknown) *reason = std::strerror(error);
  }
  // Closing releases the shared lock at once.
  close(descriptor);
  return holding;
}

ProjectFolderLock::~ProjectFolderLock() { close(descriptor_); }

}  // namespace zephal
