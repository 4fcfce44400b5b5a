#include "util/file_system_seam.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zephal {
namespace {

std::atomic<int> folder_sync_error{0};
std::atomic<int> permission_error{0};
std::atomic<int> folder_sync_count{0};

}  // namespace

ScopedFileSystemSeam::ScopedFileSystemSeam() {
  folder_sync_error = 0;
  permission_error = 0;
  folder_sync_count = 0;
}

ScopedFileSystemSeam::~ScopedFileSystemSeam() {
  folder_sync_error = 0;
  permission_error = 0;
}

void ScopedFileSystemSeam::FailFolderSyncs(int error) {
  folder_sync_error = error;
}

void ScopedFileSystemSeam::FailPermissionChanges(int error) {
  permission_error = error;
}

int ScopedFileSystemSeam::folder_syncs() const { return folder_sync_count; }

}  // namespace zephal

// Defined in the program, these take the place of the C library's calls for
// every caller linked into it.
extern "C" int fsync(int descriptor) {
  struct stat status;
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
