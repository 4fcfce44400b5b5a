#include "util/file_writing.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/conditional_rename.h"
#include "util/path_walk.h"
#include "util/save_leftovers.h"

namespace zephal {

FileWriteError::FileWriteError(const std::string& path,
                               const std::string& reason,
                               const bool target_touched)
    : std::runtime_error("could not write " + path + ": " + reason),
      path_(path),
      reason_(reason),
      target_touched_(target_touched) {}

std::string LastSystemError() {
  if (errno == 0) {
    return "the system reported a failed write without a reason";
  }
  return std::strerror(errno);
}

FileOutputStream OpenFileForWriting(const std::string& path) {
  std::string reason;
  const int descriptor = OpenFileToWrite(path, &reason);
  if (descriptor < 0) throw FileWriteError(path, reason, false);
  return FileOutputStream(descriptor);
}

void FinishFileWriting(FileOutputStream* file, const std::string& path) {
  // A stream that failed earlier keeps its state, and a failing write
  // leaves errno set; flushing first separates the last buffered write from
  // the close.
  file->flush();
  if (!*file) {
    const std::string reason = LastSystemError();
    file->close();
    throw FileWriteError(path, reason);
  }
  errno = 0;
  file->close();
  if (file->fail()) {
    throw FileWriteError(path, LastSystemError());
  }
}

void WriteFileContents(const std::string& path, const std::string& bytes) {
  FileOutputStream file = OpenFileForWriting(path);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FinishFileWriting(&file, path);
}

namespace {

// How long a save in place waits for another save's lock on the file
// before it gives up: two saves of one file take turns within moments, and
// a program that keeps the file locked for longer must not hang the saver.
constexpr int kLockAttempts = 1000;
constexpr useconds_t kLockPollMicroseconds = 10000;

// `count` letters and digits from the system's random source, as mkostemp
// draws them: a name no other user can guess and take in advance.
std::string RandomLetters(size_t count) {
  static const char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<unsigned char> random(count);
  size_t drawn = 0;
  while (drawn < count) {
    const ssize_t got = getrandom(random.data() + drawn, count - drawn, 0);
    if (got < 0 && errno == EINTR) continue;
    // Without the source (a kernel before 3.17) the names still differ from
    // one attempt to the next, only no longer hard to guess.
    if (got <= 0) break;
    drawn += static_cast<size_t>(got);
  }
  static std::atomic<unsigned> fallback{0};
  std::string letters;
  for (size_t k = 0; k < count; ++k) {
    const unsigned value =
        k < drawn ? random[k] : fallback++ + static_cast<unsigned>(getpid());
    letters += kLetters[value % (sizeof(kLetters) - 1)];
  }
  return letters;
}

// Makes a new file beside `file`, hidden, with a name no one can take in
// advance. One that replaces a file is readable by the saver alone until
// KeepOwnerAndPermissions gives it the old one's owner, group and
// permissions: made with the old permissions, it would be open for a moment
// to the saver's group, or to everyone where the old file's owner or group
// differ from the saver's, and one who opens it then keeps reading it
// through the open file. A new file gets 0666, which the umask and the
// folder's default access control list shape (mkostemp would make it 0600
// whatever they say). The descriptor, or -1 with errno set and `reason`
// naming what failed.
int CreateFileBeside(const WalkedPath& file, bool replaces,
                     std::string* new_name, std::string* reason) {
  const mode_t mode = replaces ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *new_name = "." + file.name() + ".saving-" + RandomLetters(12);
    DCHECK(IsSaveFileOf(*new_name, file.name()));
    const int descriptor =
        openat(file.folder(), new_name->c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor >= 0) return descriptor;
    if (errno != EEXIST) {
      *reason = LastSystemError();
      return -1;
    }
  }
  *reason =
      "cannot make its new file beside it: every name tried was "
      "taken, the last " +
      file.shown_folder() + *new_name + " (" + std::strerror(EEXIST) + ")";
  errno = EEXIST;
  return -1;
}

// Gives the new file the owner, group and permissions of the one it
// replaces, in that order: a change of owner clears the set-user-ID and
// set-group-ID bits. Only root may give a file away, and a user only to a
// group of theirs: the new file keeps what the saver may give it and is the
// saver's otherwise. The permissions must hold, or the file would not be
// what its users rely on; a file system with fixed permissions (vfat)
// refuses the change but already gives the new file the same ones. False
// with errno set when they do not hold.
bool KeepOwnerAndPermissions(int descriptor, const struct stat& old_status) {
  if (fchown(descriptor, old_status.st_uid, old_status.st_gid) != 0) {
    const int ignored =
        fchown(descriptor, static_cast<uid_t>(-1), old_status.st_gid);
    (void)ignored;
  }
  const mode_t mode = old_status.st_mode & 07777;
  if (fchmod(descriptor, mode) == 0) return true;
  const int error = errno;
  struct stat new_status;
  if (fstat(descriptor, &new_status) == 0 &&
      (new_status.st_mode & 07777) == mode) {
    return true;
  }
  errno = error;
  return false;
}

// Writes all of `bytes` to the descriptor, counting in `written` what went;
// false with errno set when a write fails.
bool WriteAll(int descriptor, const std::string& bytes, size_t* written) {
  *written = 0;
  while (*written < bytes.size()) {
    const ssize_t count =
        write(descriptor, bytes.data() + *written, bytes.size() - *written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // A write that took nothing and gave no reason is a full device.
      if (count == 0) errno = ENOSPC;
      return false;
    }
    *written += static_cast<size_t>(count);
  }
  return true;
}

bool WriteAll(int descriptor, const std::string& bytes) {
  size_t written = 0;
  return WriteAll(descriptor, bytes, &written);
}

// Makes what was written to the descriptor reach the disk; false with errno
// set when it cannot. Some file systems cannot sync at all; their writes
// stand as written.
bool SyncToDisk(int descriptor) {
  return fsync(descriptor) == 0 || errno == EINVAL || errno == EROFS;
}

// Makes the rename of a save reach the disk: until the folder is synced a
// power cut may bring back the old file after the save was reported. A
// folder the saver may not read (mode 0333), or a file system that cannot
// sync folders, leaves the rename as the system keeps it. False with errno
// set when the sync fails.
bool SyncFolder(int folder) {
  const int descriptor =
      openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Only the saver's want of permission leaves the rename unflushed; a
  // process out of descriptors or a failing disk is a failed save.
  if (descriptor < 0) return errno == EACCES || errno == EPERM;
  const bool synced = fsync(descriptor) == 0 || errno == EINVAL ||
                      errno == EBADF || errno == EROFS || errno == ENOTSUP;
  const int error = errno;
  close(descriptor);
  errno = error;
  return synced;
}

// Closes the descriptor; when `saved`, a failed close ends the save and
// sets `reason`. A close interrupted by a signal (EINTR) has closed the file
// on Linux, and what was written reached the disk with the flush before.
void CloseChecked(int descriptor, bool* saved, std::string* reason) {
  errno = 0;
  if (close(descriptor) != 0 && errno != EINTR && *saved) {
    *saved = false;
    *reason = LastSystemError();
  }
}

// Whether a save whose new file the folder refused (`error`) may overwrite
// the file in place: an existing regular file, whose permission was
// checked, in a folder that refuses the saver a new file (mode 0555) or the
// rename over the folder owner's file (a sticky folder of mode 1777). Not on a
// read-only file system, which refuses the write in place as well.
bool MayWriteInPlace(bool replaces, const struct stat& old_status, int error) {
  return replaces && S_ISREG(old_status.st_mode) &&
         (error == EACCES || error == EPERM);
}

// Cuts the open file back to `old_size` where a failed step lengthened it;
// false when the cut failed too, which leaves the file changed. Keeps
// errno.
bool RestoreLength(int descriptor, off_t old_size) {
  const int error = errno;
  struct stat status;
  const bool restored =
      fstat(descriptor, &status) == 0 &&
      (status.st_size == old_size || ftruncate(descriptor, old_size) == 0);
  errno = error;
  return restored;
}

// Reserves the disk room of the first `length` bytes of the open file,
// lengthening it, so that a full disk (ENOSPC) or a file-size limit (EFBIG)
// is met before a byte of it changes; holes of a sparse file get their room
// too, and a shorter length has nothing to reserve and leaves the file as it
// is. True where the file system cannot reserve (EOPNOTSUPP): its writes meet
// those then. False with errno set otherwise; a file that the failed
// reservation lengthened (ext4 keeps what it got) is cut back to
// `old_size`, and `*touched` tells when that failed.
bool ReserveRoom(int descriptor, off_t old_size, size_t length, bool* touched) {
  // A zero length is refused (EINVAL), and has no room to reserve.
  if (length == 0) return true;
  int result;
  do {
    result = fallocate(descriptor, 0, 0, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return true;
  if (!RestoreLength(descriptor, old_size)) *touched = true;
  return false;
}

// Takes the exclusive lock of the open file for a save in place, so that a
// second save in place of the file waits until the first has cut it to its
// length: interleaved, their writes and cuts would leave neither content.
// Other programs that write the file take no such lock; a file system
// without locks (ENOLCK and the like) saves without one. An edit that gives
// a condition without holding the lock waited for it already, and takes it
// only when it is free at once. False with `reason` when another holder
// keeps it.
bool LockForSaving(int descriptor, const FileReplaceCondition* condition,
                   std::string* reason) {
  const int attempts = condition != nullptr ? 0 : kLockAttempts;
  for (int attempt = 0;; ++attempt) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    if (attempt >= attempts) break;
    usleep(kLockPollMicroseconds);
  }
  *reason = "another program keeps it locked (flock)";
  if (condition != nullptr) {
    *reason +=
        ", and its folder takes no new file to put in its place: close the "
        "program that holds it open, or let the folder take new files";
  }
  return false;
}

constexpr char kChangedSinceRead[] =
    "it no longer holds what was read before the change";

// Whether an edit's file still holds what the edit read (always, for a
// save that is no edit); false with `reason`, told in `report`, otherwise.
bool StillAsRead(const FileReplaceCondition* condition, std::string* reason,
                 FileSaveReport* report) {
  if (condition == nullptr || !condition->still_as_read ||
      condition->still_as_read()) {
    return true;
  }
  *reason = kChangedSinceRead;
  report->changed_since_read = true;
  return false;
}

// The save of an existing file whose folder refused the new file or its
// rename (`why`): under the file's lock (LockForSaving, unless the edit of
// `condition` holds it already) and once the edit's file is found as it
// read it, its new length is reserved (ReserveRoom), then its bytes are
// overwritten where they are and the file is cut to the new length (a shorter
// save would leave the old tail behind), every write, the cut, the flush and
// the close checked. Not atomic: a failure past the first write leaves the file
// damaged, which the log says beforehand. FileWriteError says whether the file
// was touched: a write or a cut changed it.
void WriteInPlace(const std::string& path, const WalkedPath& file,
                  const std::string& bytes, const std::string& why,
                  const FileReplaceCondition* condition,
                  FileSaveReport* report) {
  LOG(WARNING) << "Saving " << path
               << " in place, not as a new file renamed over it, which its "
                  "folder refuses ("
               << why << "). A failure during the save would leave it "
               << "damaged.";
  // The walk saw no link at the name; one put there since would be
  // followed where the walk did not look.
  std::string reason;
  const int descriptor = OpenWalkedFile(file, O_WRONLY, &reason);
  if (descriptor < 0) throw FileWriteError(path, reason, false);
  struct stat status;
  bool touched = false;
  errno = 0;
  const bool lock_held = condition != nullptr && condition->lock_held;
  if ((!lock_held && !LockForSaving(descriptor, condition, &reason)) ||
      !StillAsRead(condition, &reason, report) ||
      fstat(descriptor, &status) != 0 ||
      !ReserveRoom(descriptor, status.st_size, bytes.size(), &touched)) {
    if (reason.empty()) reason = LastSystemError();
    close(descriptor);
    throw FileWriteError(path, reason, touched);
  }
  size_t written = 0;
  const bool all_written = WriteAll(descriptor, bytes, &written);
  const bool cut = all_written &&
                   ftruncate(descriptor, static_cast<off_t>(bytes.size())) == 0;
  bool saved = cut && SyncToDisk(descriptor);
  if (!saved) reason = LastSystemError();
  // Nothing written: at most the reservation lengthened the file.
  touched = written > 0 || cut || !RestoreLength(descriptor, status.st_size);
  CloseChecked(descriptor, &saved, &reason);
  if (!saved) throw FileWriteError(path, reason, touched);
}

// The locks of the edit of `condition` on the new file `new_name` beside
// `file` (FileReplaceCondition::lock_new_file): the descriptor that holds
// them, or -1 where none are asked for. FileWriteError, the file untouched,
// where they cannot be had.
int LockNewFile(const std::string& path, const WalkedPath& file,
                const std::string& new_name,
                const FileReplaceCondition* condition) {
  if (condition == nullptr || !condition->lock_new_file) return -1;
  std::string reason;
  const int held = condition->lock_new_file(file.folder(), new_name, &reason);
  if (held < 0) {
    unlinkat(file.folder(), new_name.c_str(), 0);
    throw FileWriteError(path, reason, false);
  }
  return held;
}

// The error of a rename that did not end with the new file at the path,
// where a file taken out of the path is kept (RenameOutcome::kept): it is
// named, and its name told to the edit of `condition`.
[[noreturn]] void ThrowKeptAside(const std::string& path,
                                 const WalkedPath& file,
                                 ConditionalRename renamed,
                                 const RenameOutcome& outcome,
                                 const FileReplaceCondition* condition) {
  const std::string kept = file.shown_folder() + outcome.kept;
  if (condition != nullptr && condition->on_kept_aside) {
    condition->on_kept_aside(
        kept, renamed == ConditionalRename::kFailed ? outcome.error : 0);
  }
  if (renamed == ConditionalRename::kChangedSinceRead) {
    throw FileWriteError(path,
                         std::string(kChangedSinceRead) +
                             ": another program saved it as this save "
                             "decided, and what this save took out of it "
                             "is kept as " +
                             kept +
                             "; this save's new file was in its place for "
                             "a moment, where that program may have read "
                             "it and saved what it read",
                         true);
  }
  throw FileWriteError(path,
                       "what this save took out of it, not what was read "
                       "before the change, could not be put back (" +
                           std::string(std::strerror(outcome.error)) +
                           "): it may hold this save, and what was taken "
                           "out is kept as " +
                           kept,
                       true);
}

// Writes `bytes` into the new file `new_name` beside `file` (open as
// `descriptor`), gives it what it keeps of the old file (when `replaces`),
// and renames it over `file`, under the edit's `condition` when given
// (RenameIfAsRead), with the edit's locks on the new file from before its
// first write until the rename is decided. The new file is removed again
// when any step fails: false with errno set when the rename failed,
// FileWriteError when a step before it, or the file no longer held what the
// edit read.
bool WriteAndRenameOver(int descriptor, const std::string& new_name,
                        const std::string& path, const WalkedPath& file,
                        const std::string& bytes, bool replaces,
                        const FileReplaceCondition* condition,
                        SaveGoingOn* going_on, FileSaveReport* report) {
  int new_file_locks = -1;
  try {
    new_file_locks = LockNewFile(path, file, new_name, condition);
  } catch (const FileWriteError&) {
    close(descriptor);
    throw;
  }
  bool saved = true;
  std::string reason;
  if (replaces && !KeepOwnerAndPermissions(descriptor, file.status())) {
    saved = false;
    reason = "cannot keep its permissions (" + LastSystemError() + ")";
  }
  if (saved && !(WriteAll(descriptor, bytes) && SyncToDisk(descriptor))) {
    saved = false;
    reason = LastSystemError();
  }
  CloseChecked(descriptor, &saved, &reason);
  // Last, after the slow flush: the less time between the check and the
  // rename, the less room for another program's save to be caught only by
  // the rename, or, where that cannot compare, to be lost.
  if (saved) saved = StillAsRead(condition, &reason, report);
  if (!saved) {
    unlinkat(file.folder(), new_name.c_str(), 0);
    if (new_file_locks >= 0) close(new_file_locks);
    throw FileWriteError(path, reason, false);
  }
  RenameOutcome outcome;
  const ConditionalRename renamed =
      RenameIfAsRead(file.folder(), new_name, file.name(), condition, &outcome);
  // Decided: the next edit may read what is at the path (the flush of the
  // folder after the rename holds off no edit; a save that goes on in place
  // after a failed rename stays marked).
  if (renamed == ConditionalRename::kRenamed) going_on->End();
  if (new_file_locks >= 0) close(new_file_locks);
  if (renamed == ConditionalRename::kRenamed) return true;
  if (renamed == ConditionalRename::kChangedSinceRead) {
    report->changed_since_read = true;
  }
  report->new_file_shown = outcome.shown;
  if (!outcome.kept.empty()) {
    ThrowKeptAside(path, file, renamed, outcome, condition);
  }
  unlinkat(file.folder(), new_name.c_str(), 0);
  if (renamed == ConditionalRename::kChangedSinceRead) {
    throw FileWriteError(path, kChangedSinceRead, false);
  }
  errno = outcome.error != 0 ? outcome.error : EIO;
  return false;
}

}  // namespace

void ReplaceFileContents(const std::string& path, const std::string& bytes,
                         FileSaveReport* report,
                         const FileReplaceCondition* condition) {
  FileSaveReport unasked;
  if (report == nullptr) report = &unasked;
  WalkedPath file;
  std::string reason;
  if (!WalkToFile(path, &file, &reason)) {
    throw FileWriteError(path, reason, false);
  }
  const bool replaces = file.exists();
  // Without this check a file its owner made read-only, or another user's
  // file in a folder everyone may write, would be replaced: root may rename
  // over another user's file in a sticky folder, and a user overwrites it
  // in place where the folder refuses the rename.
  if (!MayReplaceWalkedFile(file, &reason)) {
    throw FileWriteError(path, reason, false);
  }
  // Other edits of the file hold off until this save is decided.
  SaveGoingOn going_on(file.folder(), file.name());
  std::string new_name;
  errno = 0;
  const int descriptor = CreateFileBeside(file, replaces, &new_name, &reason);
  int error = errno;
  if (descriptor >= 0) {
    if (WriteAndRenameOver(descriptor, new_name, path, file, bytes, replaces,
                           condition, &going_on, report)) {
      // The new content is in place by now, but a save that may not outlive
      // a power cut is no save to report.
      errno = 0;
      if (!SyncFolder(file.folder())) {
        throw FileWriteError(path, LastSystemError());
      }
      return;
    }
    error = errno;
    reason = LastSystemError();
  }
  if (!MayWriteInPlace(replaces, file.status(), error)) {
    throw FileWriteError(path, reason, false);
  }
  report->in_place = true;
  report->in_place_reason = reason;
  WriteInPlace(path, file, bytes, reason, condition, report);
}

bool FolderAcceptsNewFiles(const std::string& folder, std::string* reason,
                           const std::size_t probe_bytes, int* error) {
  std::string name = folder;
  if (!name.empty() && name.back() != '/') {
    name += '/';
  }
  name += ".zephal-write-check-XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int descriptor = mkstemp(buffer.data());
  if (descriptor < 0) {
    if (error != nullptr) *error = errno;
    *reason = std::strerror(errno);
    return false;
  }
  errno = 0;
  bool accepted = probe_bytes == 0 ||
                  (WriteAll(descriptor, std::string(probe_bytes, '\0')) &&
                   SyncToDisk(descriptor));
  int failure = accepted ? 0 : errno;
  if (!accepted) *reason = LastSystemError();
  CloseChecked(descriptor, &accepted, reason);
  // A close that failed after good writes left its errno.
  if (!accepted && failure == 0) failure = errno;
  unlink(buffer.data());
  if (error != nullptr) *error = failure;
  return accepted;
}

}  // namespace zephal
