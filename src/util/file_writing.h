#ifndef ZEPHAL_UTIL_FILE_WRITING_H_
#define ZEPHAL_UTIL_FILE_WRITING_H_

// Writing files so that a failure is never silent: a full disk, a file-size
// limit or a folder that refuses new files raise FileWriteError naming the
// file and the system's reason, instead of leaving a short or empty file
// behind a run that looks successful.
//
// A writer opens its file with OpenFileForWriting, writes, and ends with
// FinishFileWriting, which checks the stream after the last write and again
// after closing (buffered data reaches the disk only then).

#include <fstream>
#include <stdexcept>
#include <string>

namespace zephal {

class FileWriteError : public std::runtime_error {
 public:
  // "could not write <path>: <reason>".
  FileWriteError(const std::string& path, const std::string& reason);

  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// The system's text for the last failed call (errno), or a general one when
// the failure left no code.
std::string LastSystemError();

// Opens `path` for writing in binary mode, truncating it. FileWriteError
// when it cannot be opened.
std::ofstream OpenFileForWriting(const std::string& path);

// Flushes and closes a file opened by OpenFileForWriting; FileWriteError
// when any write to it failed or the close did.
void FinishFileWriting(std::ofstream* file, const std::string& path);

// Writes `bytes` as the whole content of `path` (truncating it), checked as
// above.
void WriteFileContents(const std::string& path, const std::string& bytes);

// Replaces the content of `path` with `bytes` so that a failed save leaves
// the old file as it was: writes a new file beside it (same folder, so the
// same file system), checks every write, the flush to the disk and the
// close, and only then renames it over `path`, which keeps the old file's
// permissions. A symbolic link at `path` stays and its target is replaced.
// FileWriteError naming `path` when any step fails; the new file is then
// removed again.
void ReplaceFileContents(const std::string& path, const std::string& bytes);

// Whether a new file can be made in `folder` (a path that ends with its
// separator or names the folder): makes one with a unique name and removes
// it again. False with the system's reason otherwise.
bool FolderAcceptsNewFiles(const std::string& folder, std::string* reason);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_FILE_WRITING_H_
