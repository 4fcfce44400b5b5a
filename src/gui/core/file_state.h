#ifndef ZEPHAL_GUI_CORE_FILE_STATE_H_
#define ZEPHAL_GUI_CORE_FILE_STATE_H_

// Whether a save that failed left the file it was to replace as it was.
// A failed save is meant to, but one that had to overwrite the file in place
// (a folder that takes no new files) can fail midway, and one whose folder
// could not be flushed after the rename has replaced it already: the save
// itself says whether it touched the file (FileSave::file_changed), which no
// comparison of file times could tell within the clock's tick.

#include <QString>

namespace zephal {

// Whether a regular file is at `path` (a link followed, as a save replaces
// its target).
bool RegularFileAt(const QString& path);

// What a failed save left of the file that was there.
enum class OldFileAfterSave {
  kNone,     // no file was there
  kKept,     // it is there as it was
  kChanged,  // it was changed, perhaps halfway
};

// `was_there`: a file was at the path before the failed save (RegularFileAt);
// `touched`: the save reported it changed.
OldFileAfterSave OldFileAfterFailedSave(bool was_there, bool touched);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_FILE_STATE_H_
