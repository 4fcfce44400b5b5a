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
using Result = FileReplaceLock::Result;

// Short, so that a holder that lets go is followed within moments, and the
// caller does not wait a whole poll past its deadline.
constexpr useconds_t kLockPollMicroseconds = 1000;

// Replacements on end of a file whose editors' lock is taken, with no
// editor seen in the way, before it is given up.
constexpr int kReplacementsFollowed = 100;

// Takes the exclusive flock of the open file or folder, polling until
// `deadline`; false where another keeps it, or its file system takes no
// flock.
bool FlockBy(int descriptor, Clock::time_point deadline) {
  for (;;) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || Clock::now() >= deadline) return false;
    usleep(kLockPollMicroseconds);
  }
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
  if (FlockBy(folder, deadline)) return folder;
  close(folder);
  return -1;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the open file is the one at `path` now.
bool StillAtPath(int descriptor, const std::string& path) {
  struct stat open_status;
  WalkedPath walked;
  std::string reason;
  return fstat(descriptor, &open_status) == 0 &&
         WalkToFile(path, &walked, &reason) && walked.exists() &&
         SameFile(walked.status(), open_status);
}

bool FileAt(const std::string& path) {
  WalkedPath walked;
  std::string reason;
  return WalkToFile(path, &walked, &reason) && walked.exists();
}

// The flock of the file at `path`, following the files that replace it,
// for an edit without the editors' lock; -1 where it is not had.
int FlockFile(const std::string& path, Clock::time_point deadline) {
  std::string reason;
  for (int replacements = 0;; ++replacements) {
    const int descriptor = OpenFileToRead(path, &reason);
    if (descriptor < 0) return -1;
    const bool locked = FlockBy(descriptor, deadline);
    if (locked && StillAtPath(descriptor, path)) return descriptor;
    close(descriptor);
    if (!locked) return -1;
    // Finding the lock left behind on a file no longer there is no wait:
    // the file that replaced it is followed once even past the deadline.
    if (replacements > 0 && Clock::now() >= deadline) return -1;
  }
}

// The lock of the editors' byte of the open file that another holds and
// that a lock of `type` meets, if any (l_type F_UNLCK: none).
struct flock LockInTheWay(int descriptor, short type) {
  struct flock holder = {};
  holder.l_type = type;
  holder.l_whence = SEEK_SET;
  holder.l_start = kEditorsLockOffset;
  holder.l_len = 1;
  if (fcntl(descriptor, F_OFD_GETLK, &holder) != 0) holder.l_type = F_RDLCK;
  return holder;
}

bool IsEditorsLock(const struct flock& lock) {
  return lock.l_type == F_WRLCK && lock.l_whence == SEEK_SET &&
         lock.l_start == kEditorsLockOffset && lock.l_len == 1;
}

enum class Holder { kNone, kEditor, kOther };

// Who holds a lock in the way of the editors' lock of the open file: an
// editor holds that byte with a write lock of its own. A lock to read the
// byte meets write locks only, so an editor's is found even where readers
// lock the whole file as well; where none is met, one to write it meets
// the readers' locks, and none at all where the holder has let go.
Holder HolderOf(int descriptor) {
  const struct flock writer = LockInTheWay(descriptor, F_RDLCK);
  if (writer.l_type != F_UNLCK) {
    return IsEditorsLock(writer) ? Holder::kEditor : Holder::kOther;
  }
  const struct flock any = LockInTheWay(descriptor, F_WRLCK);
  if (any.l_type == F_UNLCK) return Holder::kNone;
  return IsEditorsLock(any) ? Holder::kEditor : Holder::kOther;
}

enum class EditorsLocking { kLocked, kEditorKept, kOtherKept, kNone };

// Takes the editors' lock of the open file, waiting for any holder that is
// no editor until `reader_deadline`, and for editors `editor_ms` (a save
// renames a new file over this one, which the caller follows with a new
// wait). `waited_for_editor` is set where an editor held it meanwhile.
EditorsLocking LockForEditorsBy(int descriptor,
                                Clock::time_point reader_deadline,
                                int editor_ms, bool* waited_for_editor,
                                std::string* reason) {
  const Clock::time_point editor_deadline =
      Clock::now() + std::chrono::milliseconds(editor_ms);
  for (;;) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kEditorsLockOffset;
    lock.l_len = 1;
    if (fcntl(descriptor, F_OFD_SETLK, &lock) == 0) {
      return EditorsLocking::kLocked;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) {
      *reason =
          std::string("its file system takes no byte-range lock on it (") +
          std::strerror(errno) + ")";
      return EditorsLocking::kNone;
    }
    const Holder holder = HolderOf(descriptor);
    // Let go since: taken again at once.
    if (holder == Holder::kNone) continue;
    const Clock::time_point now = Clock::now();
    if (holder == Holder::kEditor) {
      *waited_for_editor = true;
      if (now >= editor_deadline) {
        *reason = "another editor keeps it locked";
        return EditorsLocking::kEditorKept;
      }
    } else if (now >= reader_deadline) {
      *reason = "another program keeps it locked (fcntl)";
      return EditorsLocking::kOtherKept;
    }
    usleep(kLockPollMicroseconds);
  }
}

// Opens the file `editors` is open on, for reading, and takes its flock
// within `deadline`; -1 where it is not had (the file kept by a reader, or
// replaced meanwhile: the caller looks again).
int FlockSameFile(int editors, const std::string& path,
                  Clock::time_point deadline) {
  std::string reason;
  const int file = OpenFileToRead(path, &reason);
  if (file < 0) return -1;
  struct stat editors_status, file_status;
  if (fstat(editors, &editors_status) == 0 && fstat(file, &file_status) == 0 &&
      SameFile(editors_status, file_status) && FlockBy(file, deadline)) {
    return file;
  }
  close(file);
  return -1;
}

struct HeldLocks {
  int editors = -1;
  int file = -1;
  void Close() {
    if (file >= 0) close(file);
    if (editors >= 0) close(editors);
    file = editors = -1;
  }
};

// Takes the editors' lock of the file at `path`, then its flock, following
// every file that replaces it.
Result LockForEditors(const std::string& path,
                      Clock::time_point reader_deadline, int editor_ms,
                      HeldLocks* held, std::string* reason) {
  // Replacements of the file on end with no editor seen in the way.
  int unexplained = 0;
  for (;;) {
    WalkedPath walked;
    if (!WalkToFile(path, &walked, reason)) return Result::kNotLocked;
    if (!walked.exists()) return Result::kNoFile;
    held->editors = OpenWalkedFile(walked, O_WRONLY, reason);
    if (held->editors < 0) {
      return errno == ENOENT ? Result::kNoFile : Result::kNotLocked;
    }
    bool waited_for_editor = false;
    const EditorsLocking locking = LockForEditorsBy(
        held->editors, reader_deadline, editor_ms, &waited_for_editor, reason);
    if (locking != EditorsLocking::kLocked) {
      held->Close();
      switch (locking) {
        case EditorsLocking::kEditorKept:
          return Result::kHeldByEditor;
        case EditorsLocking::kOtherKept:
          return Result::kHeldElsewhere;
        default:
          return Result::kNotLocked;
      }
    }
    if (StillAtPath(held->editors, path)) {
      held->file = FlockSameFile(held->editors, path, reader_deadline);
      if (StillAtPath(held->editors, path)) return Result::kLocked;
    }
    held->Close();
    // The editor waited for saved, and the file that replaced it is locked
    // in turn. So is one replaced with no editor seen in the way, which is
    // an editor that saved while this one was held up between its open and
    // its lock, or a program that takes no lock: followed a hundred times
    // on end, not without end, and never by going on beside an editor that
    // may hold the file there now.
    unexplained = waited_for_editor ? 0 : unexplained + 1;
    if (unexplained >= kReplacementsFollowed) {
      *reason = "it kept being replaced while its lock was taken";
      return Result::kKeptBeingReplaced;
    }
  }
}

}  // namespace

FileReplaceLock::Result FileReplaceLock::Take(
    const std::string& path, const Waits& waits,
    std::unique_ptr<FileReplaceLock>* lock, std::string* reason) {
  CHECK_NOTNULL(lock);
  CHECK_NOTNULL(reason);
  lock->reset();
  const Clock::time_point reader_deadline =
      Clock::now() + std::chrono::milliseconds(waits.reader_ms);
  for (int looks = 0;; ++looks) {
    HeldLocks held;
    const Result result =
        LockForEditors(path, reader_deadline, waits.editor_ms, &held, reason);
    if (result == Result::kHeldByEditor ||
        result == Result::kKeptBeingReplaced) {
      return result;
    }
    if (result == Result::kLocked) {
      lock->reset(new FileReplaceLock(held.editors, held.file, -1));
      return result;
    }
    // Without the editors' lock, as before there was one.
    const int file =
        result != Result::kNoFile ? FlockFile(path, reader_deadline) : -1;
    const int folder = LockFolderOf(
        path, Clock::now() + std::chrono::milliseconds(waits.reader_ms));
    // A file made while the folder's lock was waited for has the editors'
    // lock to take: looked at once more.
    if (result == Result::kNoFile && looks == 0 && FileAt(path)) {
      if (folder >= 0) close(folder);
      continue;
    }
    if (folder >= 0 || file >= 0) {
      lock->reset(new FileReplaceLock(-1, file, folder));
    }
    return result;
  }
}

bool FileReplaceLock::HoldsFileAt(const std::string& path) const {
  return editors_ >= 0 && StillAtPath(editors_, path);
}

FileReplaceLock::~FileReplaceLock() {
  if (editors_ >= 0) close(editors_);
  if (file_ >= 0) close(file_);
  if (folder_ >= 0) close(folder_);
}

}  // namespace zephal
