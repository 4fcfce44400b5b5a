#ifndef ZEPHAL_UTIL_FILE_REPLACE_LOCK_H_
#define ZEPHAL_UTIL_FILE_REPLACE_LOCK_H_

// The lock that an edit of a file (read it, change what it read, replace
// it with ReplaceFileContents) holds from its read to its replace, so that
// two edits of one file by programs that take it (two windows of the
// desktop application, of one user or of two) follow each other: the
// second reads what the first wrote. Without it, two edits that read the
// same file at once would each write their own change alone, and the
// first would be lost.
//
// The lock is the file's own exclusive flock, as a save in place takes it,
// on the file that is at the path once the lock is held: a save renames a
// new file over the path, so one who waited for the lock of the file it
// replaced holds a lock of a file no longer there, and takes the new one's
// instead, within the one wait it was given. The file is opened for
// reading under the rule of util/file_opening.h.
//
// Anyone who may read the file may hold its lock too (flock -s), for as
// long as they like; an editor holds it for moments. So the wait is short,
// and a caller that did not get the lock goes on without it: where flock
// does not lock (a file system without locks, NFS for a file opened only
// for reading), where a reader keeps it, or where it kept being replaced.
// The check of the file at its replace (FileReplaceCondition) is what keeps
// others' saves then, as it is against programs that take no lock at all.
// That check holds against one other saver at a time, not against several
// that each put back what they took out: so the editors also take, once
// they have the file's lock or gave up on it, the exclusive flock of the
// folder that holds the file, which no reader of the file meets, and which
// keeps them in turn while a reader holds the file's own lock. A folder
// that cannot be read or locked (NFS) is not locked.

#include <memory>
#include <string>

namespace zephal {

class FileReplaceLock {
 public:
  enum class Result {
    kLocked,         // `lock` holds the file that is at the path.
    kNoFile,         // Nothing is at the path: no file to lock.
    kNotLocked,      // The file cannot be opened for reading, or its file
                     // system takes no lock: `reason` says which.
    kHeldElsewhere,  // Another holder kept it, or it kept being replaced,
                     // past the wait: `reason` says which.
  };

  // Takes the lock of the file at `path`, waiting at most `wait_ms` in all
  // for other holders and for the replacements they make, then the lock of
  // its folder, waiting at most `wait_ms` again. The result tells of the
  // file's lock; `lock` is set where either lock is held.
  static Result Take(const std::string& path, int wait_ms,
                     std::unique_ptr<FileReplaceLock>* lock,
                     std::string* reason);

  // Whether it holds the lock of the file, not only its folder's.
  bool holds_file() const { return file_ >= 0; }

  // The locks end with it.
  ~FileReplaceLock();
  FileReplaceLock(const FileReplaceLock&) = delete;
  FileReplaceLock& operator=(const FileReplaceLock&) = delete;

 private:
  FileReplaceLock(int folder, int file) : folder_(folder), file_(file) {}
  int folder_;  // -1: not held
  int file_;    // -1: not held
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_FILE_REPLACE_LOCK_H_
