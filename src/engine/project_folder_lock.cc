#include "engine/project_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  // Read-only is enough for flock, and lets a lock file made by another
  // user serve too. Without waiting for a FIFO of that name, and without
  // following a link out of the folder.
  const int descriptor =
      open(LockFilePath(folder).c_str(),
           O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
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
