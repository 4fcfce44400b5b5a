#ifndef ZEPHAL_GUI_CORE_FILE_STATE_H_
#define ZEPHAL_GUI_CORE_FILE_STATE_H_

// Whether a save that failed left the file it was to replace as it was.
// A failed save is meant to, but one that had to overwrite the file in place
// (a folder that takes no new files) can fail midway, and one whose folder
// could not be flushed after the rename has replaced it already: the state
// of the file before the save, compared after it, tells the message which.

#include <sys/types.h>

#include <QString>

namespace zephal {

// The file at a path (a link followed, as a save replaces its target).
struct FileState {
  // A regular file is there.
  bool is_file = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  // The time of its last change (content, name or permissions), in
  // nanoseconds.
  long long change_ns = 0;
};

FileState FileStateAt(const QString& path);

// What a failed save left of the file that was there.
enum class OldFileAfterSave {
  kNone,     // no file was there
  kKept,     // it is there as it was
  kChanged,  // it was changed, perhaps halfway
};

// `before` and `after` are the states around the failed save.
OldFileAfterSave OldFileAfterFailedSave(const FileState& before,
                                        const FileState& after);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_FILE_STATE_H_
