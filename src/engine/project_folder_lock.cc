#include "engine/project_folder_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/shared_lock_file.h"

namespace zephal {

std::string ProjectFolderLock::LockFilePath(const std::string& folder) {
  if (!folder.empty() && folder.back() != '/') {
    return folder + "/" + kProjectLockFileName;
  }
  return folder + kProjectLockFileName;
}

ProjectFolderLock::Result ProjectFolderLock::TryAcquire(
    const std::string& folder, std::unique_ptr<ProjectFolderLock>* lock,
    std::string* reason) {
  lock->reset();
  const int descriptor = OpenSharedLockFile(LockFilePath(folder));
  if (descriptor < 0) {
    *reason = std::strerror(errno);
    return Result::kNoLockFile;
  }
  int result;
  do {
    result = flock(descriptor, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    close(descriptor);
    *reason = std::strerror(error);
    return error == EWOULDBLOCK ? Result::kHeldElsewhere : Result::kNoLocking;
  }
  lock->reset(new ProjectFolderLock(descriptor));
  return Result::kLocked;
}

ProjectFolderLock::~ProjectFolderLock() { close(descriptor_); }

}  // namespace zephal
