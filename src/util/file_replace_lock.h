#ifndef ZEPHAL_UTIL_FILE_REPLACE_LOCK_H_
#define ZEPHAL_UTIL_FILE_REPLACE_LOCK_H_

// The locks that an edit of a file (read it, change what it read, replace
// it with ReplaceFileContents) holds from its read to its replace, so that
// two edits of one file (two windows of the desktop application, of one
// user or of two) follow each other: the second reads what the first wrote.
// Without them, two edits that read the same file at once would each write
// their own change alone, and the first would be lost. The check of the file
// at its replace (FileReplaceCondition) keeps the save of one other program,
// not those of several editors that each put back what they took out.
//
// The editors' lock is a write lock of one byte far past the end of any such
// file (kEditorsLockOffset), taken on the open file description
// (F_OFD_SETLK) of the file at the path, opened to read and write: only
// editors take it. Anyone who may read the file may lock it as well, for as
// long as they like: a shared flock (flock -s), which meets no byte-range lock
// on a local file system; over NFS, where flock is emulated as a lock of the
// whole file, that lock; or a lock of the whole file by fcntl. The lock in
// the way is looked at (F_OFD_GETLK): an editor's is this one byte alone;
// any other is another program's. An edit waits for another edit for as
// long as an edit may take (the editors' wait) and is refused past it,
// never going on beside it. A lock of the open file description outlives
// the closes of other descriptors of the file, which the edit's reads make,
// and keeps two windows of one process apart too; a process's fcntl lock
// would do neither.
//
// A save renames a new file over the path, so one who waited for the lock
// of the file it replaced holds a lock of a file no longer there, and takes
// the new one's instead: the edit it waited for has ended, and the next is
// waited for in turn. The wait follows the file at the path: one that a
// program that takes no lock put there is locked at once, not after the
// wait for the file it replaced. Two bounds end it. A hold that makes no
// progress (the same hold, the file at the path neither replaced nor
// written meanwhile) is waited for as long as one edit may take (the
// editors' wait); each save (a file that replaces it, or a write in place)
// starts that wait again, so that a queue of live editors that save in
// turn is waited through. And all the holds of one edit, however many save
// in turn and however often the file is replaced, are waited for no longer
// than a whole wait (the editors' turns): a stream of replacements beside
// an editor that has stopped (past a reader's lock, where the folder's
// flock is what keeps it out) does not lengthen the wait past it. The
// refusal says which of the two ended it.
//
// An edit's save puts its new file at the path before it has decided
// whether it stays (ConditionalRename): it takes the locks it holds here on
// the new file first (LockNewFile), and keeps them until then, so that no
// other edit reads a file that may yet be put aside.
//
// The file's flock is held too: exclusive, or shared where readers hold it
// shared, so that saves in place and programs that take only its exclusive
// flock (older editors, and editors without the editors' lock) stay apart
// from the edit. Only an editor or a save holds it exclusive: waited for as
// an editor is.
//
// Where the editors' lock cannot be had (a reader's lock of the whole file
// is in the way, or the file system takes no lock of an open file
// description), the edit holds locks that keep it apart from every other
// editor, each waited for as an editor is, then refused, never passed:
// - the exclusive flock of the file's folder, which every such editor
//   takes, as older ones did, and which no reader of the file meets;
// - the editors' byte locked to read, which a reader's lock of the whole
//   file does not keep out and which keeps every editor from the editors'
//   lock while it is held (an editor that meets it waits);
// - where either is not had (no such lock, or a folder that cannot be read
//   or flocked, as over NFS), the file's exclusive flock, which the editors
//   that hold the editors' lock keep from others too.
// So a reader that keeps every lock an editor can take (over NFS, a reader's
// flock -s) delays edits, and gets them refused, but never lets one go on
// beside another. Only where a file system takes no lock at all does an
// edit go on without one, as before the locks existed; the check at the
// replace then keeps others' saves. Where there is no file yet, its first
// save takes the name only while it is free, and the folder's flock is
// waited for no longer than the readers' wait.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zephal {

// The byte of a file that its editors lock: no program writes there, and it
// lies within the offsets that local file systems and NFS lock.
constexpr off_t kEditorsLockOffset = off_t{1} << 62;

class FileReplaceLock {
 public:
  enum class Result {
    kLocked,             // `lock` holds the editors' lock of the file that is
                         // at the path.
    kNoFile,             // Nothing is at the path: no file to lock.
    kNotLocked,          // The editors' lock cannot be had on the file (it
                         // cannot be opened to write, or its file system
                         // takes no such lock): `reason` says why; `lock`
                         // holds the locks in its place, where any are had.
    kHeldElsewhere,      // A program that is no editor keeps the editors'
                         // lock: `lock` holds the locks in its place.
    kHeldByEditor,       // Another editor kept a lock past the editors'
                         // wait without progress, or editors kept it past
                         // their turns in all: `lock` is null, and the edit
                         // must not go on.
    kKeptBeingReplaced,  // The file was replaced again and again as its
                         // lock was taken, by a program that takes no lock:
                         // `lock` is null, and the edit must not go on.
  };

  using Clock = std::chrono::steady_clock;

  struct Waits {
    // How long to wait for the folder's flock where there is no file yet.
    int reader_ms = 250;
    // How long to wait for an editor's hold of the file (or a lock that an
    // editor may hold) that makes no progress: the file at the path neither
    // replaced nor written meanwhile. Each save starts it again.
    int editor_ms = 10000;
    // How long to wait in all for editors' holds of the file, however many
    // save in turn and however often it is replaced.
    int editors_in_turn_ms = 60000;
    // The clock the waits are counted on; null: the steady clock.
    std::function<Clock::time_point()> now;
  };

  // The lock in the way of an edit that was refused (kHeldByEditor), for
  // words that name its holder: the editors' lock of the file (only
  // editors take it), or the exclusive flock of the file or of its folder,
  // which editors take, and any program may.
  enum class KeptBy { kEditorsLock, kFileFlock, kFolderFlock };
  // Which wait ended: a hold that made no progress for the editors' wait,
  // or the editors' turns in all, holds that saved in turn.
  enum class WaitEnded { kNoProgress, kTurnsInAll };
  struct KeptOut {
    KeptBy by = KeptBy::kEditorsLock;
    WaitEnded ended = WaitEnded::kNoProgress;
  };

  // Takes the editors' lock of the file at `path` and its flock, or, where
  // it is not had for another reason than an editor, the locks in its
  // place; `lock` is set where any is held. `kept_out`, where given, tells
  // what kept a refused edit out, and which wait ended.
  static Result Take(const std::string& path, const Waits& waits,
                     std::unique_ptr<FileReplaceLock>* lock,
                     std::string* reason, KeptOut* kept_out = nullptr);

  // Whether it holds the file's flock.
  bool holds_file() const { return file_ >= 0; }
  // Whether it holds the file's flock exclusive, as a save in place needs
  // it, not only shared beside readers.
  bool holds_file_exclusively() const { return file_ >= 0 && !file_shared_; }
  // Whether it holds the editors' lock of the file.
  bool holds_editors_lock() const { return editors_lock_; }
  // Whether it holds the editors' byte locked to read, in place of the
  // editors' lock.
  bool holds_editors_byte_to_read() const { return byte_read_; }
  // Whether it holds a lock of a file (the editors' lock, or those in its
  // place), not only of its folder.
  bool locks_a_file() const { return editors_ >= 0; }
  // Whether the file it locks is the one at `path` now, not one that a
  // program that takes no lock renamed a file over.
  bool HoldsFileAt(const std::string& path) const;

  // Takes on a file that the edit's save puts at the path, `name` in the
  // folder `folder` (a descriptor; the file the lock is on lies in it), the
  // locks it holds on the file it read (the folder's flock covers both): on
  // its new file, and on each file that its put back puts at the path again
  // (a save of another program that the exchange took out), so that no
  // other edit reads any of them before the save has decided which stays.
  // Another holder of a lock in the way is waited for up to `wait_ms`: an
  // edit that locked the file while it was at the path lets go once it
  // finds the file gone from there. Where a reader's lock keeps the
  // editors' lock out, the editors' byte is locked to read (which keeps
  // every editor out of the editors' lock), and where shared flocks keep
  // the exclusive one out, the shared one is taken. The file the lock holds
  // already is held as it is. The descriptor that holds them, to be closed
  // once that is decided, or -1 with `reason` and errno set: EWOULDBLOCK
  // where another kept a lock past the wait, ENOENT where the file is no
  // longer at `name`.
  int LockNewFile(int folder, const std::string& name, std::string* reason,
                  int wait_ms = 0) const;

  // The locks end with it.
  ~FileReplaceLock();
  FileReplaceLock(const FileReplaceLock&) = delete;
  FileReplaceLock& operator=(const FileReplaceLock&) = delete;

 private:
  FileReplaceLock(int editors, bool editors_lock, bool byte_read, int file,
                  bool file_shared, int folder)
      : editors_(editors),
        editors_lock_(editors_lock),
        byte_read_(byte_read),
        file_(file),
        file_shared_(file_shared),
        folder_(folder) {}
  int editors_;  // the file locked; -1: none
  bool editors_lock_;
  bool byte_read_;
  int file_;  // -1: not held
  bool file_shared_;
  int folder_;  // -1: not held
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_FILE_REPLACE_LOCK_H_
