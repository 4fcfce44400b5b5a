#ifndef ZEPHAL_GUI_CORE_SHOWN_AFTER_EDIT_H_
#define ZEPHAL_GUI_CORE_SHOWN_AFTER_EDIT_H_

// What a window shows of a file after an edit of it (gui/core/file_edit.h):
// what the edit wrote, what it read, the file read again, or what the
// window showed before; never a state that the edit did not fill. An edit
// may return with nothing read that still holds (the file kept changing
// under its reads), or after a save that failed and changed the file: its
// states are
// then empty, or stale, and a view that took them would show a project
// without photographs or boxes, on which the next action would be refused
// or made wrongly.

#include <functional>

#include "gui/core/file_edit.h"

namespace zephal {

enum class ShownAfterEdit {
  kChanged,   // The state the edit wrote.
  kRead,      // The state the edit read, which the file still holds.
  kFileNow,   // The file read again: what the edit read is not what it
              // holds now, or the edit read nothing.
  kAsBefore,  // What the window showed: the file cannot be read.
};

// What a view keeps after a save that failed: what the file holds (a run
// takes the photographs and boxes of the file), or its own picture, which
// is what the window means to save the next time (a run's steps).
enum class AfterFailedSave { kShowFile, kKeepShown };

ShownAfterEdit ShownAfterEditOf(const FileEditReport& report,
                                AfterFailedSave after_failed_save);

// How one view of a file shows it.
template <typename State>
struct FileView {
  // Shows a state of the file.
  std::function<void(const State&)> show;
  // Shows the file as it is now, read again; where it cannot be read, what
  // the window showed stays (or is shown again). Null: as kAsBefore.
  std::function<void()> show_file_now;
  // Shows again what the window showed before the edit, where the user's
  // entry is on show but was not saved. Null: nothing changes.
  std::function<void()> show_as_before;
  AfterFailedSave after_failed_save = AfterFailedSave::kShowFile;
};

// Shows in `view`, after the edit that `report` tells of and whose states
// are `states`, what ShownAfterEditOf decides.
template <typename State>
void ShowAfterEdit(const FileEditReport& report,
                   const ChangedStates<State>& states,
                   const FileView<State>& view) {
  switch (ShownAfterEditOf(report, view.after_failed_save)) {
    case ShownAfterEdit::kChanged:
      view.show(states.changed);
      return;
    case ShownAfterEdit::kRead:
      view.show(states.read);
      return;
    case ShownAfterEdit::kFileNow:
      if (view.show_file_now) {
        view.show_file_now();
        return;
      }
      break;
    case ShownAfterEdit::kAsBefore:
      break;
  }
  if (view.show_as_before) view.show_as_before();
}

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_SHOWN_AFTER_EDIT_H_
