#ifndef ZEPHAL_UTIL_FILE_WRITING_H_
#define ZEPHAL_UTIL_FILE_WRITING_H_

// Writing files so that a failure is never silent: a full disk, a file-size
// limit or a folder that refuses new files raise FileWriteError naming the
// file and the system's reason, instead of leaving a short or empty file
// behind a run that looks successful.
//
// A writer opens its file with OpenFileForWriting, writes, and ends with
// FinishFileWriting, which checks the stream after the last write and again
// after closing (buffered data reaches the disk only then). Every writer
// here walks its path and opens its file under the rule of
// util/file_opening.h.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

#include "util/file_opening.h"

namespace zephal {

class FileWriteError : public std::runtime_error {
 public:
  // "could not write <path>: <reason>". `target_touched`: whether the file
  // at `path` may have changed; a writer that truncates the file has
  // touched it once it opened it.
  FileWriteError(const std::string& path, const std::string& reason,
                 bool target_touched = true);

  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }
  // False when the file that was at the path, if any, is as it was: a
  // failed ReplaceFileContents before its rename, or in place before a
  // write or a cut changed the file.
  bool target_touched() const { return target_touched_; }

 private:
  std::string path_;
  std::string reason_;
  bool target_touched_;
};

// The system's text for the last failed call (errno), or a general one when
// the failure left no code.
std::string LastSystemError();

// Opens `path` for writing in binary mode, cut to nothing, or made, under
// the rule of util/file_opening.h: no link another user planted in a
// shared folder is followed, and no FIFO, device or folder is opened.
// FileWriteError when it cannot be opened, the file untouched.
FileOutputStream OpenFileForWriting(const std::string& path);

// Flushes and closes a file opened by OpenFileForWriting; FileWriteError
// when any write to it failed or the close did.
void FinishFileWriting(FileOutputStream* file, const std::string& path);

// Writes `bytes` as the whole content of `path` (cut to nothing first,
// opened as OpenFileForWriting opens it), checked as above.
void WriteFileContents(const std::string& path, const std::string& bytes);

// What ReplaceFileContents tells its caller besides success or failure.
struct FileSaveReport {
  // The folder refused a new file or its rename, so the file was
  // overwritten in place (or was being, when the save failed);
  // `in_place_reason` is the folder's refusal.
  bool in_place = false;
  std::string in_place_reason;
  // The save of an edit stopped because the file no longer held what the
  // edit read (FileReplaceCondition), the file as it was then.
  bool changed_since_read = false;
  // The save of an edit failed after its new file was in the file's place
  // for a moment (exchanged in, then taken out again, or left there by a
  // failure): a program that takes no lock may have read it then, and may
  // save what it read, the edit's change with it.
  bool new_file_shown = false;
};

// What an edit asks of ReplaceFileContents, so that it replaces only the
// file it read: another program may have saved the file since.
struct FileReplaceCondition {
  // Asked just before the new content takes the file's place (before the
  // rename, or before a save in place reserves room or writes): false
  // stops the save, the file untouched, with FileWriteError
  // (target_touched() false) and the new file removed.
  std::function<bool()> still_as_read;
  // The edit read no file at the path: the new file takes the name only
  // while it is still free (renameat2 with RENAME_NOREPLACE, or link(2)
  // where the file system refuses that flag); a file found there stops the
  // save as above.
  bool read_no_file = false;
  // Given the bytes of the file that the new one took the place of: whether
  // they are what the edit read. Where given and a file was read, the new
  // file is exchanged with the one at the path (renameat2 with
  // RENAME_EXCHANGE) and the one taken out is looked at, so that a save
  // renamed over the path after still_as_read is caught too: when it
  // differs, it is put back and the save stops as above. Where the file
  // system refuses the exchange, the new file is renamed over the path
  // once still_as_read allowed it, the one moment unguarded.
  std::function<bool(const std::string& bytes)> taken_out_as_read;
  // Where given, takes on the new file, `new_name` in the folder `folder`
  // (a descriptor), as soon as it is made, the locks the edit holds on the
  // file it read (FileReplaceLock::LockNewFile), so that once the new file
  // is at the path no other edit reads it before this save has decided
  // whether it stays: the descriptor that holds them, which the save
  // closes once that is decided, or -1 with `reason` (and errno), which
  // stops the save, the file untouched. Asked too for each file that the
  // exchange took out and that goes back to the path (ConditionalRename),
  // before it goes there: one whose locks are not had is kept instead.
  std::function<int(int folder, const std::string& new_name,
                    std::string* reason)>
      lock_new_file;
  // Where given, told the path under which a file that the save took out
  // of the path is kept, neither what the edit read nor the new file (a
  // save of another program, newer than what the edit read), and `error`,
  // the system's reason why it could not be put back (0: it was, and
  // another program's later save came out in its place): the save removes
  // no such file, and stops as above, FileWriteError naming it.
  std::function<void(const std::string& kept, int error)> on_kept_aside;
  // The caller holds the file's exclusive lock (FileReplaceLock) on a
  // descriptor of its own: a save in place does not take it a second time,
  // which would wait for the caller's own lock. A caller that gives a
  // condition without holding the lock waited for it already: a save in
  // place takes it only when it is free at once.
  bool lock_held = false;
};

// Replaces the content of `path` with `bytes` so that a failed save leaves
// the old file as it was: writes a new file beside it (same folder, so the
// same file system) under a hidden name no one can guess and take in advance
// (".<name>.saving-" and random letters), checks every write, the flush to
// the disk and the close, renames it over `path` and flushes the folder, so
// that the rename outlives a power cut. FileWriteError naming `path` and the
// reason when any step fails, saying whether the old file was touched; the
// new file is then removed again.
//
// - The path is walked as util/path_walk.h walks it, and every file of the
//   save is opened, made, renamed and flushed from the folder the walk
//   ended in. Something other than a regular file at the name (a FIFO, a
//   device, a folder) is refused ("it is a FIFO (named pipe), not a file").
// - An existing file the saver may not write is refused ("Permission
//   denied"), as writing it would be, although the rename would need only
//   the folder's permission. So is another user's file in a sticky folder
//   that everyone may write, which util/file_opening.h does not write
//   either ("Permission denied (<file> is a file of uid 4321 in a folder
//   everyone may write, ...)"): saved in place, or renamed over by root
//   (the new file keeps the old one's owner), it would stay its owner's,
//   who could change what was saved.
// - A writable file whose folder refuses the new file or its rename for want
//   of permission (a shared folder of mode 0555; the folder owner's file in
//   its sticky folder of mode 1777) is overwritten in place, with a warning in
//   the log and `report->in_place` set: such a save is not atomic. It holds
//   the file's exclusive lock (flock) while it reserves, writes and cuts,
//   so that of two saves in place at once one wins whole. Its new
//   length is reserved on the disk first, so that a full disk or a
//   file-size limit beyond the old length fails the save before a byte
//   changes; then every write, the cut to the new length, the flush and the
//   close are checked. Where the file system cannot reserve room, and where
//   a file-size limit lies below the new length but not beyond the old one,
//   a failure midway leaves the file damaged. The file counts as touched
//   once a write or a cut has changed it.
// - A symbolic link stays, and the end of its chain of links is replaced; a
//   link to a missing file makes that file, and a loop of links is refused
//   ("Too many levels of symbolic links"). A link in a sticky folder that
//   everyone may write is followed only when the saver or the folder's
//   owner made it, the kernel's rule for such folders, whatever the
//   machine's fs.protected_symlinks says: another user's link planted there
//   is refused ("Permission denied").
// - The new file is never more open than the file it ends as: one that
//   replaces a file is made readable by the saver alone (0600), then gets
//   the old one's owner and group where the saver may give them (root; a
//   user only a group of theirs), then its permissions; saved by another
//   user, the file becomes that user's. A file that did not exist is made
//   with mode 0666, which the umask and the folder's default access control
//   list narrow. Permissions that cannot be given fail the save, unless
//   the new file has them already (a file system of fixed permissions).
//   Not kept: other hard links to the old file (they keep the old content),
//   its access control lists and extended attributes, its inode number. A
//   save in place keeps all of these.
//
// An edit (a caller that read the file, changed what it read and now saves
// the result) gives `condition`; see FileReplaceCondition.
//
// From its walk until it is decided, the save marks itself as going on
// beside the file (SaveGoingOn, util/save_leftovers.h), for the edits of the
// file, which hold off meanwhile.
void ReplaceFileContents(const std::string& path, const std::string& bytes,
                         FileSaveReport* report = nullptr,
                         const FileReplaceCondition* condition = nullptr);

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
