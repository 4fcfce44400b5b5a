#ifndef ZEPHAL_GUI_CORE_FILE_EDIT_WAIT_H_
#define ZEPHAL_GUI_CORE_FILE_EDIT_WAIT_H_

// The window's wait for an edit of a file that it makes off its thread
// (gui/core/file_edit_thread.h). The window's thread waits in a local event
// loop, so that the window keeps drawing and its timers fire; the edit's
// step is made there. For the first moment, in which an edit that nobody
// holds up ends, the user's input is held back (it reaches the window once
// the wait is over); an edit that goes on longer is shown to be waiting
// (FileEditWaitOptions::show_waiting: a modal dialog that blocks the input
// and offers to cancel). Everything else that fires inside the wait is the
// window's to guard: a second edit inside a waiting one is refused
// (waiting(), EditRefusedWhileAnotherWaits), and a close cancels the edit.

#include <QString>
#include <functional>

#include "gui/core/file_edit.h"
#include "gui/core/file_edit_thread.h"

namespace zephal {

struct FileEditWaitOptions {
  // How long an edit goes on before it is shown to be waiting.
  int show_after_ms = 500;
  // Shows that the edit waits, with a cancel that calls
  // FileEditWait::Cancel; called once at most, inside the wait. Null:
  // nothing is shown, and the input stays held back.
  std::function<void()> show_waiting;
};

class FileEditWait {
 public:
  FileEditWait() = default;
  FileEditWait(const FileEditWait&) = delete;
  FileEditWait& operator=(const FileEditWait&) = delete;

  // Makes `edit` of `step` with `options` on a thread of its own, and
  // returns its report once it ended. An event loop that is ended from
  // outside (the application quits) cancels the edit and waits for its end
  // here. Not inside a wait of the same FileEditWait (waiting()).
  FileEditReport Run(FileEditThread::Edit edit, EditStepOf step,
                     FileEditOptions options, const FileEditWaitOptions& wait);
  // Ends the waits of the edit that goes on (FileEditOptions::cancelled);
  // nothing when none does.
  void Cancel();
  // Whether an edit goes on, and whether its cancel was asked.
  bool waiting() const { return thread_ != nullptr; }
  bool cancel_asked() const { return cancelAsked_; }

 private:
  FileEditThread* thread_ = nullptr;
  bool cancelAsked_ = false;
};

// The words of the dialog of an edit of the file at `path` that waits for
// another editor, and its cancel button.
QString FileEditWaitingText(const QString& path);
QString CancelFileEditText();

// The report of an edit of the file at `path` that was not made because
// another edit of the window waits: nothing was read or written.
FileEditReport EditRefusedWhileAnotherWaits(const QString& path);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_FILE_EDIT_WAIT_H_
