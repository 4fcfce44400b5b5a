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
// instead. The file is opened for reading under the rule of
// util/file_opening.h. Where flock does not lock (a file system without
// locks, NFS for a file opened only for reading) the edit goes on without
// the lock: a check of the file's bytes just before the replace
// (FileReplaceCondition) is what keeps others' saves then, as it is
// against programs that take no lock at all.

#include <memory>
#include <string>

namespace zephal {

class FileReplaceLock {
 public:
  enum class Result {
    kLocked,         // `lock` holds the file that is at the path.
    kNoFile,         // Nothing is at the path: nothing to lock.
    kNotLocked,      // The file cannot be opened for reading, its file
                     // system takes no lock, or it kept being replaced:
                     // `reason` says which.
    kHeldElsewhere,  // Another holder kept it past the wait.
  };

  // Takes the lock of the file at `path`, waiting at most `wait_ms` for
  // another holder (a save takes moments; a program that keeps the file
  // locked for longer must not hold the caller for good).
  static Result Take(const std::string& path, int wait_ms,
                     std::unique_ptr<FileReplaceLock>* lock,
                     std::string* reason);

  // The lock ends with it.
  ~FileReplaceLock();
  FileReplaceLock(const FileReplaceLock&) = delete;
  FileReplaceLock& operator=(const FileReplaceLock&) = delete;

 private:
  explicit FileReplaceLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_FILE_REPLACE_LOCK_H_
