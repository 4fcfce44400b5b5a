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

#include <cstddef>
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
// close, renames it over `path` and flushes the folder, so that the rename
// outlives a power cut. FileWriteError naming `path` and the reason when any
// step fails; the new file is then removed again.
//
// - An existing file the saver may not write is refused ("Permission
//   denied"), as writing it would be, although the rename would need only
//   the folder's permission.
// - A writable file whose folder refuses the new file or its rename for want
//   of permission (a shared folder of mode 0555; another user's file in a
//   sticky folder of mode 1777) is overwritten in place, every write, the
//   flush and the close checked, with a warning in the log: such a save is
//   not atomic, and a failure midway leaves the file damaged.
// - A symbolic link stays, and the end of its chain of links is replaced; a
//   link to a missing file makes that file, and a loop of links is refused
//   ("Too many levels of symbolic links").
// - The new file gets the old one's permissions, and its owner and group
//   where the saver may give them (root; a user only a group of theirs):
//   saved by another user, the file becomes that user's. Not kept: other
//   hard links to the old file (they keep the old content), its access
//   control lists and extended attributes, its inode number. A save in
//   place keeps all of these.
void ReplaceFileContents(const std::string& path, const std::string& bytes);

// Whether a new file can be made in `folder` (a path that ends with its
// separator or names the folder): makes one with a unique name, writes
// `probe_bytes` into it and makes them reach the disk (so that a full disk
// or a file-size limit is met too), and removes it again. False with the
// system's reason otherwise, and its errno in `error` when given, for a
// caller whose advice depends on the kind of failure.
bool FolderAcceptsNewFiles(const std::string& folder, std::string* reason,
                           std::size_t probe_bytes = 0, int* error = nullptr);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_FILE_WRITING_H_
