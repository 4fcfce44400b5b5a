#ifndef ZEPHAL_GUI_CORE_FILE_SAVE_H_
#define ZEPHAL_GUI_CORE_FILE_SAVE_H_

// How a save of one of the application's files went, as its writers
// (WriteFileBytes and the writers of each file) report it to the window.

#include <QString>

namespace zephal {

// What a save told besides success or failure, for the message to the user.
struct FileSave {
  // The system's reason, when the save failed.
  QString error;
  // The failed save had changed the file that was there already (a save in
  // place stopped midway, a folder not flushed after the rename); false when
  // that file, if any, is as it was.
  bool file_changed = false;
  // The folder took no new file, so the file was overwritten in place (or
  // was being, when the save failed): not atomic. `in_place_reason` is the
  // folder's refusal.
  bool in_place = false;
  QString in_place_reason;
  // The save of an edit stopped because the file no longer held what the
  // edit read, the file as it was then.
  bool changed_since_read = false;
  // The save of an edit failed after its new file was in the file's place
  // for a moment: a program that takes no lock may have saved the change.
  bool new_file_shown = false;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_FILE_SAVE_H_
