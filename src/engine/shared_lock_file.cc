#include "engine/shared_lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/entry_description.h"

namespace zephal {
namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
constexpr mode_t kEveryUser = 0666;
// Rounds of "missing, but made by another process before us, then removed
// again before we could open it": only a process that removes the file in a
// loop keeps us going round.
constexpr int kMaxOpenRounds = 100;

// `descriptor` when it is open on a regular file; else closed, and -1 with
// errno set. The programs make only regular files there, so anything else
// at the name is someone else's doing (a FIFO, a folder), and they open
// nothing of that kind in a shared folder. ENXIO is what the system itself
// gives for a socket.
int KeepRegularFile(int descriptor) {
  if (descriptor < 0) return descriptor;
  struct stat status;
  int error = ENXIO;
  if (fstat(descriptor, &status) != 0) {
    error = errno;
  } else if (S_ISREG(status.st_mode)) {
    return descriptor;
  } else if (S_ISDIR(status.st_mode)) {
    error = EISDIR;
  }
  close(descriptor);
  errno = error;
  return -1;
}

int OpenExisting(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDWR | kOpenFlags, 0);
  if (descriptor >= 0 ||
      (errno != EACCES && errno != EPERM && errno != EROFS)) {
    return KeepRegularFile(descriptor);
  }
  return OpenSharedLockFileForReading(path);
}

// Only a regular file of ours with no other name: through a second link the
// file may be someone's private file, which must not become everyone's.
void LetEveryUserOpen(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_nlink == 1 && status.st_uid == geteuid() &&
      (status.st_mode & 07777) != kEveryUser) {
    const int ignored = fchmod(descriptor, kEveryUser);
    (void)ignored;
  }
}

// What `status` shows, with its owner and, but for a link, its mode.
std::string Describe(const struct stat& status) {
  std::string text =
      KindOfEntry(status.st_mode) + " of " + UserNamed(status.st_uid);
  if (!S_ISLNK(status.st_mode)) {
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o",
                  static_cast<unsigned>(status.st_mode & 07777));
    text += std::string(" with mode ") + mode;
  }
  return text;
}

// The caller's own regular file is in nobody's way.
bool IsOwnRegularFile(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_uid == geteuid();
}

constexpr char kRemedy[] = ": its owner or root can remove it";

}  // namespace

int OpenSharedLockFile(const std::string& path) {
  for (int round = 0; round < kMaxOpenRounds; ++round) {
    int descriptor = OpenExisting(path);
    if (descriptor >= 0) {
      LetEveryUserOpen(descriptor);
      return descriptor;
    }
    if (errno != ENOENT) return -1;
    descriptor =
        open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, kEveryUser);
    if (descriptor >= 0) {
      LetEveryUserOpen(descriptor);
      return descriptor;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int OpenSharedLockFileForReading(const std::string& path) {
  return KeepRegularFile(open(path.c_str(), O_RDONLY | kOpenFlags, 0));
}

int LockSharedFile(int descriptor, int operation) {
  int result;
  do {
    result = flock(descriptor, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

bool OffersNoLocks(int error) {
  // EOPNOTSUPP is ENOTSUP on Linux. EINVAL, which flock gives otherwise
  // only for an operation it does not know, is how some file systems
  // without locks answer.
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS ||
         error == EINVAL;
}

std::string DescribeForeignFile(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || IsOwnRegularFile(status)) return "";
  return Describe(status);
}

std::string DescribeLockFileFailure(const std::string& path, LockFileStep step,
                                    int error) {
  const std::string quoted = "\"" + path + "\"";
  const std::string reason = std::strerror(error);
  struct stat status;
  const bool there = lstat(path.c_str(), &status) == 0;
  const bool missing = !there && errno == ENOENT;
  const bool in_the_way = there && !IsOwnRegularFile(status);
  if (step == LockFileStep::kLock) {
    // Removing the file gives no locks to a file system without them.
    const std::string text = "cannot lock " + quoted + ": " + reason;
    if (!in_the_way || OffersNoLocks(error)) return text;
    return text + "; it is " + Describe(status) + kRemedy;
  }
  if (missing) return "cannot make the lock file " + quoted + ": " + reason;
  const std::string text = "cannot open the lock file " + quoted + ": ";
  if (!in_the_way) return text + reason;
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
    return text + "it is " + Describe(status) + ", not a file" + kRemedy;
  }
  return text + reason + "; it is " + Describe(status) + kRemedy;
}

}  // namespace zephal
