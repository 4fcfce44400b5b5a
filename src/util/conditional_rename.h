#ifndef ZEPHAL_UTIL_CONDITIONAL_RENAME_H_
#define ZEPHAL_UTIL_CONDITIONAL_RENAME_H_

// The rename that ends the save of an edit (ReplaceFileContents with a
// FileReplaceCondition): the new file takes the name only while the name
// holds what the edit read, so that a save another program renamed over
// the name after the edit's last look is neither replaced nor lost.
//
// - Where the edit read no file, the new file takes the name only while it
//   is free: renameat2 with RENAME_NOREPLACE, or, where the file system
//   refuses that flag (EINVAL on some NFS, ENOSYS before Linux 3.15), a
//   second link, which never replaces (link(2)); where neither is offered
//   (a file system without hard links), a plain rename.
// - Where it read a file, the new file is exchanged with the one at the
//   name (renameat2 with RENAME_EXCHANGE), and the one taken out is
//   compared with what the edit read (read without waiting: a FIFO swapped
//   in is no file); only then is it removed. When it differs, or is no
//   regular file, it is exchanged back, and what comes out is removed only
//   when it is the new file, told by its inode: a save that another program
//   renamed over the new file meanwhile is newer than what was taken out,
//   and goes back to the name, and what comes out then is kept beside it.
//   So is a file that cannot be put back: a file taken out of the name is
//   removed only as what the edit read, and is otherwise kept under the new
//   file's name, which the caller names (RenameOutcome::kept). Where the
//   file system refuses the exchange, a plain rename, guarded only by the
//   edit's look just before it.
//
// The caller keeps other edits from the new file until the put back is
// decided (FileReplaceCondition::lock_new_file): an edit that read the new
// file and saved on it meanwhile would be put aside by the put back. Each
// file the put back puts at the name takes the same locks before it goes
// there, held until the put back is decided: an edit that read one and
// saved on it between two rounds would be put aside by the next. A file
// whose locks another keeps past the wait is not put back, but kept.

#include <string>

#include "util/file_writing.h"

namespace zephal {

enum class ConditionalRename {
  kRenamed,           // The new file has the name.
  kChangedSinceRead,  // The name held something else than the edit read:
                      // it holds that (or a later save) still, and the new
                      // file is at its own name (or gone).
  kFailed,            // RenameOutcome::error says why. The name as it was,
                      // unless `touched`.
};

// What RenameIfAsRead did besides its result.
struct RenameOutcome {
  // kFailed: the name may no longer hold what it held.
  bool touched = false;
  // kFailed: the system's error, never 0.
  int error = 0;
  // The name in the folder under which a file taken out of the name is
  // kept (neither what the edit read nor its new file); empty: none.
  std::string kept;
  // Not kRenamed: the new file was at the name for a moment (exchanged in,
  // then taken out, or left there by a failure). A program that takes no
  // lock may have read it then, and may save what it read later.
  bool shown = false;
};

// Renames `new_name` to `name`, both in the folder `folder` (a descriptor),
// under `condition` (null: a plain rename, for a save that is no edit).
ConditionalRename RenameIfAsRead(int folder, const std::string& new_name,
                                 const std::string& name,
                                 const FileReplaceCondition* condition,
                                 RenameOutcome* outcome);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_CONDITIONAL_RENAME_H_
