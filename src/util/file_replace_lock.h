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
// (F_OFD_SETLK) of the file at the path, opened for writing: only editors
// take it. Anyone who may read the file may lock it as well, for as long as
// they like: a shared flock (flock -s), which meets no byte-range lock on a
// local file system; over NFS, where flock is emulated as a lock of the
// whole file, that lock; or a lock of the whole file by fcntl. The lock in
// the way is looked at (F_OFD_GETLK): an editor's is this one byte, written;
// any other is another program's. So an edit waits for another edit for as
// long as an edit may take (the editors' wait) and gives up past it, never
// going on beside it; for any other holder it waits a moment (the readers'
// wait), then goes on without the lock. A lock of the open file description
// outlives the closes of other descriptors of the file, which the edit's
// reads make, and keeps two windows of one process apart too; a process's
// fcntl lock would do neither.
//
// A save renames a new file over the path, so one who waited for the lock
// of the file it replaced holds a lock of a file no longer there, and takes
// the new one's instead, with a new editors' wait: the edit it waited for
// has ended, and the next is waited for in turn.
//
// The file's own exclusive flock, which a save in place takes, is held too,
// waited for within the readers' wait, so that saves in place and programs
// that take only it stay apart from the edit (over NFS an exclusive flock
// needs the file open for writing, and the file, opened for reading here,
// is not flocked there).
//
// Where the editors' lock cannot be had for another reason than an editor
// (no file is there yet, the editor may not write the file, its file system
// takes no byte-range lock, another program keeps it past the readers'
// wait), the edit goes on without it, as before it existed: it holds the
// file's flock, and the exclusive flock of the file's folder, which no
// reader of the file meets and which keeps such editors in turn while a
// reader holds the file's flock, each where it is had within the readers'
// wait; the check at the replace then keeps others' saves. A folder that
// cannot be read or locked (NFS) is not locked.

#include <sys/types.h>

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
                         // takes no such lock): `reason` says why.
    kHeldElsewhere,      // A program that is no editor kept the editors' lock
                         // past the readers' wait: `reason` says which lock.
    kHeldByEditor,       // Another editor kept it past the editors' wait:
                         // `lock` is null, and the edit must not go on.
    kKeptBeingReplaced,  // The file was replaced again and again as its
                         // lock was taken, by a program that takes no lock:
                         // `lock` is null, and the edit must not go on.
  };

  struct Waits {
    // How long in all to wait for holders that are not editors, for the
    // editors' lock and the file's flock together, and again for the
    // folder's flock, before going on without them.
    int reader_ms = 250;
    // How long to wait for another editor's hold of one file.
    int editor_ms = 10000;
  };

  // Takes the editors' lock of the file at `path` and its flock, or, where
  // it is not had for another reason than an editor, the file's and its
  // folder's flock; `lock` is set where any is held.
  static Result Take(const std::string& path, const Waits& waits,
                     std::unique_ptr<FileReplaceLock>* lock,
                     std::string* reason);

  // Whether it holds the file's flock.
  bool holds_file() const { return file_ >= 0; }
  // Whether it holds the editors' lock of the file.
  bool holds_editors_lock() const { return editors_ >= 0; }
  // Whether it holds the editors' lock of the file that is at `path` now,
  // not of one that a program that takes no lock renamed a file over.
  bool HoldsFileAt(const std::string& path) const;

  // The locks end with it.
  ~FileReplaceLock();
  FileReplaceLock(const FileReplaceLock&) = delete;
  FileReplaceLock& operator=(const FileReplaceLock&) = delete;

 private:
  FileReplaceLock(int editors, int file, int folder)
      : editors_(editors), file_(file), folder_(folder) {}
  int editors_;  // -1: not held
  int file_;     // -1: not held
  int folder_;   // -1: not held
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_FILE_REPLACE_LOCK_H_
