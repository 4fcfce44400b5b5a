/*
 * Replaces a set of C library calls with versions that make the raw system call through syscall()
 * unless a test has chosen a failure or an action. The affected calls are the open family, stat,
 * sync, reservation, truncation, locking, close, random-byte, link-reading and rename calls.
 * ScopedSystemCallSeam's setters write file-scope atomics that these overrides read, and its
 * constructor and destructor reset them, so choices last for one object's lifetime. One-shot
 * actions and the record of created modes sit under one mutex, since other threads may call in.
 * Each override reaches the kernel through syscall(), never through another overridden name.
 */
#include "util/system_call_seam.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <utility>

namespace zephal {
namespace {

// Each nonzero error is the errno value with which the matching call fails; zero lets the call
// through.
std::atomic<int> folder_sync_error{0};
std::atomic<int> permission_error{0};
std::atomic<int> folder_open_error{0};
std::atomic<int> folder_status_error{0};
std::atomic<int> creation_error{0};
std::atomic<int> reservation_error{0};
std::atomic<bool> lengthen_failed_reservations{false};
std::atomic<int> close_error{0};
std::atomic<bool> repeat_random{false};
std::atomic<bool> empty_link_targets{false};
std::atomic<int> rename_flags_error{0};
// Counts down in RenameAllowed while rename_error is nonzero.
std::atomic<int> renames_allowed{0};
std::atomic<int> rename_error{0};
// Counts every fsync of a folder, failed ones included, since the count rises before the failure
// check.
std::atomic<int> folder_sync_count{0};

// The actions of the steps, and what is recorded, guarded together: a
// test's other threads may make system calls too.
std::mutex mutex;
std::function<void()> open_action;
std::function<void()> cut_action;
std::function<void()> lock_action;
std::function<void()> rename_action;
// The permission bits, masked with 07777, of each file created with O_CREAT|O_EXCL.
std::vector<mode_t> modes_created;

// renames_allowed is not cleared here. RenameAllowed reads it only while rename_error is nonzero,
// and FailRenamesAfter sets both together.
void Reset() {
  folder_sync_error = 0;
  permission_error = 0;
  folder_open_error = 0;
  folder_status_error = 0;
  creation_error = 0;
  reservation_error = 0;
  lengthen_failed_reservations = false;
  close_error = 0;
  repeat_random = false;
  empty_link_targets = false;
  rename_flags_error = 0;
  rename_error = 0;
  std::lock_guard<std::mutex> lock(mutex);
  open_action = nullptr;
  cut_action = nullptr;
  lock_action = nullptr;
  rename_action = nullptr;
}

void Set(std::function<void()>* action, std::function<void()> value) {
  std::lock_guard<std::mutex> lock(mutex);
  *action = std::move(value);
}

// Runs the action once, outside the guard: it may make system calls.
void RunOnce(std::function<void()>* action) {
  std::function<void()> taken;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Clearing the slot before running makes the action one-shot even if its own calls reach the
    // same hook. Running it unlocked lets it call functions that take the mutex, such as
    // RecordCreation, without deadlock.
    taken = std::exchange(*action, nullptr);
  }
  if (taken) taken();
}

// The system's own fstat, for the seam's own looks at a descriptor.
int SystemStatus(int descriptor, struct stat* status) {
  // An empty path with AT_EMPTY_PATH stats the descriptor itself and bypasses the overridden
  // fstat, so FailFolderStatuses never disturbs the seam's own checks.
  return fstatat(descriptor, "", status, AT_EMPTY_PATH);
}

bool OpensFolderToRead(int flags) {
  return (flags & O_DIRECTORY) != 0 && (flags & O_PATH) == 0;
}

// O_ACCMODE isolates the access mode: true for write-only or read-write opens of a file that must
// already exist.
bool OpensExistingFileToWrite(int flags) {
  return (flags & (O_CREAT | O_PATH)) == 0 && (flags & O_ACCMODE) != O_RDONLY;
}

void RecordCreation(int descriptor, int flags) {
  // The mode is read back from the new file, so it shows the mode after umask, not the one passed
  // to open.
  if ((flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL)) return;
  struct stat status;
  if (SystemStatus(descriptor, &status) != 0) return;
  std::lock_guard<std::mutex> lock(mutex);
  modes_created.push_back(status.st_mode & 07777);
}

// The open of the seam: folders and new files fail as chosen.
int OpenThroughSeam(int folder, const char* path, int flags, mode_t mode) {
  // Folder failures are checked first, then creation failures. The open action runs only for opens
  // that reach the kernel.
  if (OpensFolderToRead(flags) && folder_open_error != 0) {
    errno = folder_open_error;
    return -1;
  }
  if ((flags & O_CREAT) != 0 && creation_error != 0) {
    errno = creation_error;
    return -1;
  }
  if (OpensExistingFileToWrite(flags)) RunOnce(&open_action);
  const int descriptor =
      static_cast<int>(syscall(SYS_openat, folder, path, flags, mode));
  if (descriptor >= 0) RecordCreation(descriptor, flags);
  return descriptor;
}

// Whether a rename fails as chosen: false with errno set.
bool RenameAllowed() {
  // With FailRenamesAfter(2, e), the first two calls pass as the counter falls to 0, and each
  // later call fails with e.
  if (rename_error == 0 || renames_allowed-- > 0) return true;
  errno = rename_error;
  return false;
}

// What ext4 leaves of a failed reservation: part of the length asked for.
void LengthenHalfway(int descriptor, off_t offset, off_t length) {
  // Grows the file to halfway between its size and offset + length. For example, size 100 with
  // offset 0 and length 300 becomes 100 + 200 / 2 = 200. The raw ftruncate keeps the cut action
  // untouched.
  struct stat status;
  if (SystemStatus(descriptor, &status) != 0 ||
      offset + length <= status.st_size) {
    return;
  }
  syscall(SYS_ftruncate, descriptor,
          status.st_size + (offset + length - status.st_size) / 2);
}

}  // namespace

// Unlike the destructor, also clears the sync count and the recorded modes, so each object starts
// from zero.
ScopedSystemCallSeam::ScopedSystemCallSeam() {
  Reset();
  folder_sync_count = 0;
  std::lock_guard<std::mutex> lock(mutex);
  modes_created.clear();
}

ScopedSystemCallSeam::~ScopedSystemCallSeam() { Reset(); }

void ScopedSystemCallSeam::FailFolderSyncs(int error) {
  folder_sync_error = error;
}

void ScopedSystemCallSeam::FailPermissionChanges(int error) {
  permission_error = error;
}

void ScopedSystemCallSeam::FailFolderOpens(int error) {
  folder_open_error = error;
}

void ScopedSystemCallSeam::FailFolderStatuses(int error) {
  folder_status_error = error;
}

void ScopedSystemCallSeam::FailFileCreations(int error) {
  creation_error = error;
}

// With `lengthen_first`, a failing reservation first leaves the file partly grown by
// LengthenHalfway.
void ScopedSystemCallSeam::FailReservations(int error, bool lengthen_first) {
  reservation_error = error;
  lengthen_failed_reservations = lengthen_first;
}

void ScopedSystemCallSeam::ReportErrorAfterClosingFiles(int error) {
  close_error = error;
}

void ScopedSystemCallSeam::RepeatRandomBytes(bool repeat) {
  repeat_random = repeat;
}

void ScopedSystemCallSeam::EmptyLinkTargets(bool empty) {
  empty_link_targets = empty;
}

void ScopedSystemCallSeam::RefuseRenameFlags(int error) {
  rename_flags_error = error;
}

void ScopedSystemCallSeam::FailRenamesAfter(int allowed, int error) {
  renames_allowed = allowed;
  rename_error = error;
}

void ScopedSystemCallSeam::BeforeNextOpenForWriting(
    std::function<void()> action) {
  Set(&open_action, std::move(action));
}

void ScopedSystemCallSeam::BeforeNextCut(std::function<void()> action) {
  Set(&cut_action, std::move(action));
}

void ScopedSystemCallSeam::BeforeNextLock(std::function<void()> action) {
  Set(&lock_action, std::move(action));
}

void ScopedSystemCallSeam::BeforeNextRename(std::function<void()> action) {
  Set(&rename_action, std::move(action));
}

int ScopedSystemCallSeam::folder_syncs() const { return folder_sync_count; }

// Returns a copy taken under the mutex, since other threads may be appending.
std::vector<mode_t> ScopedSystemCallSeam::created_modes() const {
  std::lock_guard<std::mutex> lock(mutex);
  return modes_created;
}

}  // namespace zephal

// Defined in the program, these take the place of the C library's calls for
// every caller linked into it.
extern "C" int fsync(int descriptor) {
  // Only descriptors of folders are counted and failed; others go straight to the kernel.
  struct stat status;
  if (zephal::SystemStatus(descriptor, &status) == 0 &&
      S_ISDIR(status.st_mode)) {
    ++zephal::folder_sync_count;
    if (zephal::folder_sync_error != 0) {
      errno = zephal::folder_sync_error;
      return -1;
    }
  }
  return static_cast<int>(syscall(SYS_fsync, descriptor));
}

// Only a successful status of a folder is turned into a failure.
extern "C" int fstat(int descriptor, struct stat* status) noexcept {
  const int result = zephal::SystemStatus(descriptor, status);
  if (result == 0 && S_ISDIR(status->st_mode) &&
      zephal::folder_status_error != 0) {
    // What a failed call leaves there is no status.
    *status = {};
    errno = zephal::folder_status_error;
    return -1;
  }
  return result;
}

// The same call where files are 64-bit ones already.
static_assert(sizeof(struct stat) == sizeof(struct stat64));
// The static_assert above stops the build where the two structures differ in size, which the
// pointer cast relies on.
extern "C" int fstat64(int descriptor, struct stat64* status) noexcept {
  return fstat(descriptor, reinterpret_cast<struct stat*>(status));
}

extern "C" int fchmod(int descriptor, mode_t mode) noexcept {
  if (zephal::permission_error != 0) {
    errno = zephal::permission_error;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fchmod, descriptor, mode));
}

// The mode is there only when the flags make a file.
#define ZEPHAL_SEAM_MODE(flags, mode)                               \
  mode_t mode = 0;                                                  \
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) { \
    va_list arguments;                                              \
    va_start(arguments, flags);                                     \
    mode = static_cast<mode_t>(va_arg(arguments, int));             \
    va_end(arguments);                                              \
  }
// The mode argument is variadic, so it arrives promoted to int. ZEPHAL_SEAM_MODE reads it only
// when O_CREAT or O_TMPFILE is set, because callers pass no mode otherwise.
#define ZEPHAL_SEAM_OPEN(name)                                   \
  extern "C" int name(const char* path, int flags, ...) {        \
    ZEPHAL_SEAM_MODE(flags, mode)                                \
    return zephal::OpenThroughSeam(AT_FDCWD, path, flags, mode); \
  }
#define ZEPHAL_SEAM_OPENAT(name)                                      \
  extern "C" int name(int folder, const char* path, int flags, ...) { \
    ZEPHAL_SEAM_MODE(flags, mode)                                     \
    return zephal::OpenThroughSeam(folder, path, flags, mode);        \
  }
// open and open64 pass AT_FDCWD, so a relative path resolves as a plain open would resolve it.
ZEPHAL_SEAM_OPEN(open)
ZEPHAL_SEAM_OPEN(open64)
ZEPHAL_SEAM_OPENAT(openat)
ZEPHAL_SEAM_OPENAT(openat64)
#undef ZEPHAL_SEAM_OPENAT
#undef ZEPHAL_SEAM_OPEN
#undef ZEPHAL_SEAM_MODE

extern "C" int fallocate(int descriptor, int mode, off_t offset, off_t length) {
  // Every reservation fails while an error is chosen, whatever the mode or range.
  if (zephal::reservation_error != 0) {
    if (zephal::lengthen_failed_reservations) {
      zephal::LengthenHalfway(descriptor, offset, length);
    }
    errno = zephal::reservation_error;
    return -1;
  }
  return static_cast<int>(
      syscall(SYS_fallocate, descriptor, mode, offset, length));
}

extern "C" int fallocate64(int descriptor, int mode, off_t offset,
                           off_t length) {
  return fallocate(descriptor, mode, offset, length);
}

extern "C" int ftruncate(int descriptor, off_t length) noexcept {
  // The cut action runs before the cut, so it can change the file first.
  zephal::RunOnce(&zephal::cut_action);
  return static_cast<int>(syscall(SYS_ftruncate, descriptor, length));
}

extern "C" int ftruncate64(int descriptor, off_t length) noexcept {
  return ftruncate(descriptor, length);
}

extern "C" int flock(int descriptor, int operation) noexcept {
  zephal::RunOnce(&zephal::lock_action);
  return static_cast<int>(syscall(SYS_flock, descriptor, operation));
}

extern "C" int close(int descriptor) {
  struct stat status;
  // The descriptor is checked before closing because afterwards it can no longer be examined. Only
  // regular files get the reported error.
  const bool is_file = zephal::close_error != 0 &&
                       zephal::SystemStatus(descriptor, &status) == 0 &&
                       S_ISREG(status.st_mode);
  const int result = static_cast<int>(syscall(SYS_close, descriptor));
  // The error is reported only after a real close succeeded, so the descriptor is gone even though
  // the caller sees -1.
  if (is_file && result == 0) {
    errno = zephal::close_error;
    return -1;
  }
  return result;
}

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  if (zephal::repeat_random) {
    // Zeros every time, so successive calls yield identical bytes, always reported as fully
    // written.
    std::memset(buffer, 0, length);
    return static_cast<ssize_t>(length);
  }
  return syscall(SYS_getrandom, buffer, length, flags);
}

extern "C" ssize_t readlinkat(int folder, const char* path, char* buffer,
                              size_t size) noexcept {
  // Reports a zero-length target and leaves the buffer as it was.
  if (zephal::empty_link_targets) return 0;
  return syscall(SYS_readlinkat, folder, path, buffer, size);
}

extern "C" int renameat2(int from_folder, const char* from, int to_folder,
                         const char* to, unsigned int flags) noexcept {
  // The action runs before the allowance check, so it also runs for a rename that then fails. The
  // allowance is charged before any flag refusal.
  zephal::RunOnce(&zephal::rename_action);
  if (!zephal::RenameAllowed()) return -1;
  if (flags != 0 && zephal::rename_flags_error != 0) {
    errno = zephal::rename_flags_error;
    return -1;
  }
  return static_cast<int>(
      syscall(SYS_renameat2, from_folder, from, to_folder, to, flags));
}

extern "C" int renameat(int from_folder, const char* from, int to_folder,
                        const char* to) noexcept {
  // Flags 0 means renameat shares the action and the allowance but never meets the flag refusal.
  return renameat2(from_folder, from, to_folder, to, 0);
}

extern "C" int linkat(int from_folder, const char* from, int to_folder,
                      const char* to, int flags) noexcept {
  // Links draw on the same one-shot action and allowance as renames.
  zephal::RunOnce(&zephal::rename_action);
  if (!zephal::RenameAllowed()) return -1;
  return static_cast<int>(
      syscall(SYS_linkat, from_folder, from, to_folder, to, flags));
}
