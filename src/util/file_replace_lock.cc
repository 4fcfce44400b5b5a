#include "util/file_replace_lock.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "util/file_opening.h"

namespace zephal {
namespace {

using Clock = FileReplaceLock::Clock;
using Result = FileReplaceLock::Result;
using WaitEnded = FileReplaceLock::WaitEnded;

// Short, so that a holder that lets go is followed within moments, and the
// caller does not wait a whole poll past its deadline.
constexpr useconds_t kLockPollMicroseconds = 1000;

// Replacements on end of a file whose locks are taken, with no editor seen
// in the way, before it is given up.
constexpr int kReplacementsFollowed = 100;

constexpr char kEditorKeepsIt[] = "another editor keeps it locked";

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the open file, whose status is `open_status`, is the one at
// `path` now.
bool StillAtPath(int descriptor, const std::string& path,
                 struct stat* open_status) {
  WalkedPath walked;
  std::string reason;
  return fstat(descriptor, open_status) == 0 &&
         WalkToFile(path, &walked, &reason) && walked.exists() &&
         SameFile(walked.status(), *open_status);
}

bool StillAtPath(int descriptor, const std::string& path) {
  struct stat open_status;
  return StillAtPath(descriptor, path, &open_status);
}

// A wait for holds of the file: one that makes no progress is waited for
// `hold_ms`, and all of them `whole_ms` in all, on the caller's clock.
// Progress is a save: the file at the path replaced, or written in place
// (its change time moved), which the waits tell it of as they follow it.
class Wait {
 public:
  Wait(const std::function<Clock::time_point()>& now, int hold_ms, int whole_ms)
      : now_(now), hold_(std::chrono::milliseconds(hold_ms)) {
    const Clock::time_point start = Now();
    whole_end_ = start + std::chrono::milliseconds(whole_ms);
    hold_end_ = start + hold_;
  }

  // A save ended the hold waited for: the next is waited for anew.
  void Progressed() {
    hold_end_ = Now() + hold_;
    watched_ = false;
  }

  // Whether the open file is still the one at `path`; a write in place of
  // it since it was last looked at is progress.
  bool Follow(int descriptor, const std::string& path) {
    struct stat status;
    if (!StillAtPath(descriptor, path, &status)) return false;
    if (watched_ && SameFile(status, watched_status_) &&
        (status.st_ctim.tv_sec != watched_status_.st_ctim.tv_sec ||
         status.st_ctim.tv_nsec != watched_status_.st_ctim.tv_nsec)) {
      Progressed();
    }
    watched_status_ = status;
    watched_ = true;
    return true;
  }

  // Whether the wait is over; `ended()` then tells by which bound.
  bool Over() {
    const Clock::time_point end = std::min(hold_end_, whole_end_);
    if (Now() < end) return false;
    ended_ =
        end == whole_end_ ? WaitEnded::kTurnsInAll : WaitEnded::kNoProgress;
    return true;
  }
  WaitEnded ended() const { return ended_; }

 private:
  Clock::time_point Now() const { return now_ ? now_() : Clock::now(); }

  std::function<Clock::time_point()> now_;
  Clock::duration hold_;
  Clock::time_point hold_end_;
  Clock::time_point whole_end_;
  bool watched_ = false;
  struct stat watched_status_ = {};
  WaitEnded ended_ = WaitEnded::kNoProgress;
};

bool FileAt(const std::string& path) {
  WalkedPath walked;
  std::string reason;
  return WalkToFile(path, &walked, &reason) && walked.exists();
}

// How a wait for a flock ended.
enum class Waited {
  kHad,
  kKept,        // another kept it past the wait
  kReplaced,    // the file locked for was replaced meanwhile
  kUnlockable,  // its file system takes no flock (of this open file)
};

// Takes the flock of the open file or folder, exclusive, or where
// `shared` is given shared where only shared holders are in the way of an
// exclusive one (`*shared` tells which was had), polling until `wait` is
// over, and no longer than the open file `file` is at `path`, where given.
Waited FlockBy(int descriptor, bool* shared, Wait* wait, int file = -1,
               const std::string& path = std::string()) {
  if (shared != nullptr) *shared = false;
  for (;;) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return Waited::kHad;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Waited::kUnlockable;
    if (shared != nullptr) {
      *shared = flock(descriptor, LOCK_SH | LOCK_NB) == 0;
      if (*shared) return Waited::kHad;
      if (errno != EWOULDBLOCK && errno != EINTR) return Waited::kUnlockable;
    }
    if (file >= 0 && !wait->Follow(file, path)) return Waited::kReplaced;
    if (wait->Over()) return Waited::kKept;
    usleep(kLockPollMicroseconds);
  }
}

// The editors' byte, for a lock of `type`.
struct flock EditorsByte(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kEditorsLockOffset;
  lock.l_len = 1;
  return lock;
}

// The lock of the editors' byte of the open file that another holds and
// that a lock of `type` meets, if any (l_type F_UNLCK: none).
struct flock LockInTheWay(int descriptor, short type) {
  struct flock holder = EditorsByte(type);
  if (fcntl(descriptor, F_OFD_GETLK, &holder) != 0) holder.l_type = F_RDLCK;
  return holder;
}

// Only editors lock the editors' byte alone: to write it (the editors'
// lock), or to read it (one that went on past a reader's lock in the way
// of the editors' lock).
bool IsEditorsLock(const struct flock& lock) {
  return lock.l_whence == SEEK_SET && lock.l_start == kEditorsLockOffset &&
         lock.l_len == 1;
}

enum class Holder { kNone, kEditor, kOther };

// Who holds a lock in the way of a lock of `type` of the editors' byte of
// the open file. A lock to read the byte meets write locks only, so an
// editor's is found even where readers lock the whole file as well; where
// none is met, a lock to write it meets the readers' locks, and none at
// all where the holder has let go.
Holder HolderOf(int descriptor, short type) {
  const struct flock writer = LockInTheWay(descriptor, F_RDLCK);
  if (writer.l_type != F_UNLCK) {
    return IsEditorsLock(writer) ? Holder::kEditor : Holder::kOther;
  }
  if (type == F_RDLCK) return Holder::kNone;
  const struct flock any = LockInTheWay(descriptor, F_WRLCK);
  if (any.l_type == F_UNLCK) return Holder::kNone;
  return IsEditorsLock(any) ? Holder::kEditor : Holder::kOther;
}

enum class ByteLocking {
  kLocked,
  kEditorKept,
  kOtherInTheWay,
  kNone,
  kReplaced,  // the file was replaced while an editor held it: look again
};

// Takes a lock of `type` of the editors' byte of the open file, waiting
// for editors until `wait` is over, and for no other holder. A save
// renames a new file over this one, and a program that takes no lock may
// too: the wait ends as the file at `path` is another, which the caller
// locks in turn. `waited_for_editor` is set where an editor held it
// meanwhile.
ByteLocking LockEditorsByte(int descriptor, const std::string& path, short type,
                            Wait* wait, bool* waited_for_editor,
                            std::string* reason) {
  for (;;) {
    struct flock lock = EditorsByte(type);
    if (fcntl(descriptor, F_OFD_SETLK, &lock) == 0) {
      return ByteLocking::kLocked;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) {
      *reason = std::string(
                    "its file system takes no lock of an open file "
                    "description on it (") +
                std::strerror(errno) + ")";
      return ByteLocking::kNone;
    }
    const Holder holder = HolderOf(descriptor, type);
    // Let go since: taken again at once.
    if (holder == Holder::kNone) continue;
    if (holder == Holder::kOther) {
      *reason = "another program keeps it locked (fcntl)";
      return ByteLocking::kOtherInTheWay;
    }
    *waited_for_editor = true;
    if (!wait->Follow(descriptor, path)) return ByteLocking::kReplaced;
    if (wait->Over()) {
      *reason = kEditorKeepsIt;
      return ByteLocking::kEditorKept;
    }
    usleep(kLockPollMicroseconds);
  }
}

// Opens the file that `editors` is open on again, with `flags`; -1 where
// another file is at the path now.
int OpenSameFile(int editors, const std::string& path, int flags) {
  WalkedPath walked;
  std::string reason;
  if (!WalkToFile(path, &walked, &reason) || !walked.exists()) return -1;
  const int file = OpenWalkedFile(walked, flags, &reason);
  if (file < 0) return -1;
  struct stat editors_status, file_status;
  if (fstat(editors, &editors_status) == 0 && fstat(file, &file_status) == 0 &&
      SameFile(editors_status, file_status)) {
    return file;
  }
  close(file);
  return -1;
}

// The exclusive flock of the folder that holds the file at `path` (after
// its links), waited for until `wait` is over, and no longer than the open
// file `file` (-1: none) is at `path`.
Waited LockFolderOf(const std::string& path, Wait* wait, int file,
                    int* folder) {
  *folder = -1;
  WalkedPath walked;
  std::string reason;
  if (!WalkToFile(path, &walked, &reason)) return Waited::kUnlockable;
  const int opened =
      openat(walked.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return Waited::kUnlockable;
  const Waited waited = FlockBy(opened, nullptr, wait, file, path);
  if (waited == Waited::kHad) {
    *folder = opened;
  } else {
    close(opened);
  }
  return waited;
}

struct HeldLocks {
  int editors = -1;  // the file locked, with a lock of the editors' byte,
                     // or none
  bool editors_lock = false;
  bool byte_read = false;  // the editors' byte locked to read, in its place
  int file = -1;           // its flock
  bool file_shared = false;
  int folder = -1;  // the folder's flock
  void Close() {
    for (int* descriptor : {&folder, &file, &editors}) {
      if (*descriptor >= 0) close(*descriptor);
      *descriptor = -1;
    }
    editors_lock = byte_read = file_shared = false;
  }
};

// How one look at the file at the path ended.
struct Look {
  Result result = Result::kNotLocked;
  FileReplaceLock::KeptBy kept_by = FileReplaceLock::KeptBy::kEditorsLock;
  bool replaced = false;           // look again: the file was replaced
  bool waited_for_editor = false;  // an editor was in the way meanwhile
};

// Takes the flock of the file beside the editors' byte: exclusive, or
// shared past readers' shared flocks (which keeps editors that take the
// exclusive one out too), or, where `exclusive`, only exclusive. An
// exclusive holder is an editor (one without the editors' lock, or a save
// in place): waited for until `wait` is over, and `look` told where the
// file was replaced meanwhile.
Waited FlockFileOf(HeldLocks* held, const std::string& path, bool exclusive,
                   Wait* wait, Look* look) {
  // Over NFS, where a flock is a lock of the whole file, an exclusive one
  // is had only on a file open for writing, and refused at once (EBADF) on
  // one open for reading: beside the editors' lock, which such a lock would
  // meet, the edit goes on without it there.
  held->file =
      OpenSameFile(held->editors, path, exclusive ? O_WRONLY : O_RDONLY);
  if (held->file < 0) {
    look->replaced = !StillAtPath(held->editors, path);
    return look->replaced ? Waited::kReplaced : Waited::kUnlockable;
  }
  const Waited waited =
      FlockBy(held->file, exclusive ? nullptr : &held->file_shared, wait,
              held->editors, path);
  if (waited == Waited::kReplaced) {
    look->replaced = look->waited_for_editor = true;
  }
  if (waited != Waited::kHad) {
    close(held->file);
    held->file = -1;
  }
  return waited;
}

// An editor's locks where the editors' lock is not had: the folder's flock,
// which every such editor takes, and the editors' byte held to read, which
// keeps the editors' lock from every editor that would take it; where
// either is not had, the file's exclusive flock, which every editor takes
// or keeps from others.
void LockWithoutEditorsLock(HeldLocks* held, const std::string& path,
                            Wait* wait, Look* look) {
  const Waited folder = LockFolderOf(path, wait, held->editors, &held->folder);
  if (folder == Waited::kReplaced) {
    look->replaced = look->waited_for_editor = true;
    return;
  }
  if (folder == Waited::kKept) {
    look->result = Result::kHeldByEditor;
    look->kept_by = FileReplaceLock::KeptBy::kFolderFlock;
    return;
  }
  const bool exclusive = !held->byte_read || held->folder < 0;
  if (FlockFileOf(held, path, exclusive, wait, look) == Waited::kKept) {
    look->result = Result::kHeldByEditor;
    look->kept_by = FileReplaceLock::KeptBy::kFileFlock;
  }
}

// Takes the locks of the file at `path` and, where the editors' lock is not
// had, its folder's, waiting for editors until `wait` is over.
Look LockFileAt(const std::string& path, Wait* wait, HeldLocks* held,
                std::string* reason) {
  Look look;
  WalkedPath walked;
  if (!WalkToFile(path, &walked, reason)) return look;
  if (!walked.exists()) {
    look.result = Result::kNoFile;
    return look;
  }
  // One who may not write the file does not replace it either; its lock to
  // read the editors' byte needs it open for reading.
  held->editors = OpenWalkedFile(walked, O_RDWR, reason);
  if (held->editors < 0) {
    if (errno == ENOENT) look.result = Result::kNoFile;
    return look;
  }
  ByteLocking locking = LockEditorsByte(held->editors, path, F_WRLCK, wait,
                                        &look.waited_for_editor, reason);
  if (locking == ByteLocking::kOtherInTheWay) {
    std::string ignored;
    const ByteLocking reading = LockEditorsByte(
        held->editors, path, F_RDLCK, wait, &look.waited_for_editor, &ignored);
    if (reading == ByteLocking::kEditorKept ||
        reading == ByteLocking::kReplaced) {
      locking = reading;
    }
    held->byte_read = reading == ByteLocking::kLocked;
  }
  if (locking == ByteLocking::kEditorKept) {
    *reason = kEditorKeepsIt;
    look.result = Result::kHeldByEditor;
    return look;
  }
  if (locking == ByteLocking::kReplaced || !StillAtPath(held->editors, path)) {
    look.replaced = true;
    return look;
  }
  held->editors_lock = locking == ByteLocking::kLocked;
  if (held->editors_lock) {
    if (FlockFileOf(held, path, false, wait, &look) == Waited::kKept) {
      look.result = Result::kHeldByEditor;
      look.kept_by = FileReplaceLock::KeptBy::kFileFlock;
    }
  } else {
    LockWithoutEditorsLock(held, path, wait, &look);
  }
  if (look.result == Result::kHeldByEditor) {
    *reason = kEditorKeepsIt;
    return look;
  }
  if (look.replaced || !StillAtPath(held->editors, path)) {
    look.replaced = true;
    return look;
  }
  look.result = held->editors_lock ? Result::kLocked
                : locking == ByteLocking::kOtherInTheWay
                    ? Result::kHeldElsewhere
                    : Result::kNotLocked;
  return look;
}

}  // namespace

FileReplaceLock::Result FileReplaceLock::Take(
    const std::string& path, const Waits& waits,
    std::unique_ptr<FileReplaceLock>* lock, std::string* reason,
    KeptOut* kept_out) {
  CHECK_NOTNULL(lock);
  CHECK_NOTNULL(reason);
  lock->reset();
  // A hold that makes no progress is waited for the editors' wait, and the
  // holds of editors that save in turn the editors' turns in all: a file
  // replaced while it was waited for is a save, which starts the first
  // again, never the second, so that neither a queue of live editors nor a
  // stream of replacements (a program that saves now and then beside a
  // hung editor) lengthens the wait past the whole.
  Wait wait(waits.now, waits.editor_ms, waits.editors_in_turn_ms);
  // Replacements of the file on end with no editor seen in the way.
  int unexplained = 0;
  bool looked_again = false;
  for (;;) {
    HeldLocks held;
    const Look look = LockFileAt(path, &wait, &held, reason);
    if (look.replaced) {
      held.Close();
      wait.Progressed();
      // The editor waited for saved, and the file that replaced it is
      // locked in turn. So is one replaced with no editor seen in the way,
      // which is an editor that saved while this one was held up between
      // its open and its lock, or a program that takes no lock: followed a
      // hundred times on end, not without end, and never by going on beside
      // an editor that may hold the file there now.
      unexplained = look.waited_for_editor ? 0 : unexplained + 1;
      if (unexplained >= kReplacementsFollowed) {
        *reason = "it kept being replaced while its lock was taken";
        return Result::kKeptBeingReplaced;
      }
      continue;
    }
    if (look.result == Result::kHeldByEditor) {
      held.Close();
      if (kept_out != nullptr) *kept_out = {look.kept_by, wait.ended()};
      return look.result;
    }
    if (held.editors < 0) {
      // No file to lock (or none that can be opened): a first save takes
      // the name only while it is free, which keeps every other's; the
      // folder's flock, where it is had within the readers' wait, keeps the
      // editors that make it in turn.
      held.Close();
      Wait readers(waits.now, waits.reader_ms, waits.reader_ms);
      LockFolderOf(path, &readers, -1, &held.folder);
      // A file made while the folder's lock was waited for has the editors'
      // lock to take: looked at once more.
      if (look.result == Result::kNoFile && !looked_again && FileAt(path)) {
        held.Close();
        looked_again = true;
        continue;
      }
    }
    if (held.editors >= 0 || held.folder >= 0) {
      lock->reset(new FileReplaceLock(held.editors, held.editors_lock,
                                      held.byte_read, held.file,
                                      held.file_shared, held.folder));
    }
    return look.result;
  }
}

namespace {

// Opens `name` in `folder` to lock it: to read and write, or, for a file
// the edit may not write (another user's save taken out of the path), to
// read, `writable` telling which; -1 with errno set.
int OpenToLock(int folder, const std::string& name, bool* writable) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  *writable = true;
  const int file = openat(folder, name.c_str(), O_RDWR | kFlags);
  if (file >= 0 || (errno != EACCES && errno != EROFS)) return file;
  *writable = false;
  return openat(folder, name.c_str(), O_RDONLY | kFlags);
}

// Whether the open file is the one at `name` in `folder` (no link
// followed).
bool IsAt(int descriptor, int folder, const std::string& name) {
  struct stat open_status, named;
  return fstat(descriptor, &open_status) == 0 &&
         fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(open_status, named);
}

// How a try of one lock of a file to be put at the path went.
enum class Try { kHad, kWait, kRefused };

// One try of the editors' byte of the open file, locked with `*type`,
// which becomes F_RDLCK where a reader's lock keeps the write lock out;
// F_UNLCK once had (or given up for another program's write lock of it,
// as Take gives it up).
Try TryEditorsByte(int file, short* type) {
  for (;;) {
    struct flock byte = EditorsByte(*type);
    if (fcntl(file, F_OFD_SETLK, &byte) == 0) {
      *type = F_UNLCK;
      return Try::kHad;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return Try::kRefused;
    const Holder holder = HolderOf(file, *type);
    if (holder == Holder::kNone) continue;
    if (holder == Holder::kEditor) return Try::kWait;
    if (*type == F_RDLCK) {
      *type = F_UNLCK;
      return Try::kHad;
    }
    *type = F_RDLCK;
  }
}

// One try of the flock of the open file: exclusive unless `shared`, or
// shared where only shared holders keep the exclusive one out.
Try TryFlock(int file, bool shared) {
  for (;;) {
    if (flock(file, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) {
      return Try::kHad;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Try::kRefused;
    if (shared) return Try::kWait;
    shared = true;
  }
}

}  // namespace

int FileReplaceLock::LockNewFile(int folder, const std::string& name,
                                 std::string* reason, int wait_ms) const {
  CHECK_NOTNULL(reason);
  bool writable = true;
  const int file = OpenToLock(folder, name, &writable);
  if (file < 0) {
    const int error = errno;
    *reason = std::string("cannot open the file to lock it (") +
              std::strerror(error) + ")";
    errno = error;
    return -1;
  }
  // The file read, which a put back may put at the path again: its locks
  // are held already, and another open file description's would meet them.
  struct stat status, held;
  if (editors_ >= 0 && fstat(file, &status) == 0 &&
      fstat(editors_, &held) == 0 && SameFile(status, held)) {
    close(file);
    const int again = fcntl(editors_, F_DUPFD_CLOEXEC, 0);
    if (again < 0) {
      *reason = std::string("cannot hold the file read once more (") +
                std::strerror(errno) + ")";
    }
    return again;
  }
  short byte = editors_lock_ ? F_WRLCK : byte_read_ ? F_RDLCK : F_UNLCK;
  if (byte == F_WRLCK && !writable) byte = F_RDLCK;
  bool flock_had = file_ < 0;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const Try byte_try =
        byte == F_UNLCK ? Try::kHad : TryEditorsByte(file, &byte);
    const Try flock_try = flock_had ? Try::kHad : TryFlock(file, file_shared_);
    flock_had = flock_try == Try::kHad;
    if (byte_try == Try::kRefused || flock_try == Try::kRefused) {
      const int error = errno;
      *reason =
          std::string("cannot lock the file as it locks the file read (") +
          std::strerror(error) + ")";
      close(file);
      errno = error;
      return -1;
    }
    if (byte_try == Try::kHad && flock_had) break;
    if (Clock::now() >= deadline) {
      *reason = kEditorKeepsIt;
      close(file);
      errno = EWOULDBLOCK;
      return -1;
    }
    usleep(kLockPollMicroseconds);
  }
  // Removed meanwhile (as a copy of what the path holds): not the file.
  if (!IsAt(file, folder, name)) {
    *reason = "the file is no longer there";
    close(file);
    errno = ENOENT;
    return -1;
  }
  return file;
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
