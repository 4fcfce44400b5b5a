#ifndef ZEPHAL_GUI_CORE_FILE_EDIT_HOLDER_H_
#define ZEPHAL_GUI_CORE_FILE_EDIT_HOLDER_H_

// The words of an edit refused because a lock of its file was kept past
// the editors' wait (FileReplaceLock::Result::kHeldByEditor), naming who
// keeps it where the system's table of locks tells, as the engine's lock
// files do (engine/lock_holder.h). Only editors take the editors' lock,
// which the table names no process of (it belongs to an open file, not to
// a process): another window keeps it. The exclusive flock of the file or
// of its folder is taken by editors and may be by any program (a reader's
// flock -x, a save in place): its holder is named where the table tells,
// and "another window or program" otherwise, never another window alone.
// A holder that the system does not show (another user's, under /proc
// mounted with hidepid) is named as such, not as one that has ended.

#include <QString>

#include "util/file_replace_lock.h"

namespace zephal {

// Why an edit of the file at `path` is not saved when `kept_out` kept it
// out: a hold that made no progress for the editors' wait, or holds that
// saved in turn for the editors' turns in all, `waited_ms` (that wait).
QString KeptOutText(const QString& path,
                    const FileReplaceLock::KeptOut& kept_out, int waited_ms);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_FILE_EDIT_HOLDER_H_
