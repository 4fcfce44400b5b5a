#ifndef ZEPHAL_GUI_CORE_FILE_EDIT_THREAD_H_
#define ZEPHAL_GUI_CORE_FILE_EDIT_THREAD_H_

// An edit of a file (gui/core/file_edit.h) made off the window's thread. An
// edit waits for other editors of its file, up to a minute while they save
// in turn, and the window's thread must keep answering meanwhile: the edit
// runs on a thread of its own, which the window's thread waits for in its
// event loop. Only the edit's step, which builds the new bytes from what
// was read and may read what the window holds, runs on the window's thread:
// the edit hands it there and waits for its answer (a moment, under the
// file's locks), so that nothing of the window is read from another thread.
// The window's thread may cancel the edit's waits at any moment
// (FileEditOptions::cancelled): an edit whose save has not begun then
// writes nothing, and one whose save has begun is decided as it ends.

#include <condition_variable>
#include <functional>
#include <memory>
#include <thread>

#include "gui/core/file_edit.h"

namespace zephal {

class FileEditThread {
 public:
  // Makes the edit with the step and the options it is given: EditFile of
  // the file, or a test's stand-in.
  using Edit = std::function<FileEditReport(const EditStepOf& step,
                                            const FileEditOptions& options)>;
  // Hands `call` to the window's thread, whose event loop makes it; called
  // on the edit's thread, and never once the FileEditThread is gone.
  using Post = std::function<void(std::function<void()> call)>;

  // Starts `edit` of `step` with `options` on a thread of its own. Each
  // call of the step is handed to this thread by `post`, and `on_end` (may
  // be null) once the edit has ended, which also wakes a loop that waits
  // for ended(). The cancel of `options`, if any, is asked beside Cancel.
  FileEditThread(Edit edit, EditStepOf step, FileEditOptions options, Post post,
                 std::function<void()> on_end = nullptr);
  // Cancels an edit that goes on and waits for its end, making on this
  // thread a call of its step that it waits for meanwhile.
  ~FileEditThread();
  FileEditThread(const FileEditThread&) = delete;
  FileEditThread& operator=(const FileEditThread&) = delete;

  // Ends the edit's waits (FileEditOptions::cancelled).
  void Cancel();
  bool cancel_asked() const;
  // Whether the edit has ended, and then how.
  bool ended() const;
  FileEditReport report() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_FILE_EDIT_THREAD_H_
