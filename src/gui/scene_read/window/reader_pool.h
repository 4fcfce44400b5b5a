#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_READER_POOL_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_READER_POOL_H_

// The reading processes of the window's process
// (gui/scene_read/window/reader_process.h), kept from one read to the next for
// as long as it runs: a process started anew for each read would pay its start,
// its plugins' loads and a cold allocator every time. Several reads at once
// (the AT view, the dense view, the pager's threads) each get a process of
// their own, so that no read waits for another. Once a program has answered a
// read, one process of it stands ready between reads, started while the last
// one reads (again after a process was stopped), and at most two are kept idle.
//
// Processes are started on a thread of the pool's own, which lives as long
// as the window's process: a reading process asks to be killed when the
// thread that started it ends (PR_SET_PDEATHSIG follows a thread, not a
// process), and a pager's thread ends with its view. Processes stopped are
// ended and waited for on threads of their own, so that no read and no
// window waits for a killed process to go.

#include <memory>
#include <string>

#include "gui/scene_read/window/reader_process.h"

namespace zephal {

class SceneReaderPool {
 public:
  // The pool of this process; safe to use from any thread.
  static SceneReaderPool& Instance();

  // A process of `program` for one read: an idle one (one that has never
  // read, when `fresh`), or a new one when there is none; null, with the
  // reason in `error`, when none can be started.
  std::unique_ptr<SceneReaderProcess> Take(const std::string& program,
                                           bool fresh, std::string* error);

  // Keeps `process`, which has answered its reads, for a later read of
  // `program`, or ends it when enough are kept.
  void GiveBack(const std::string& program,
                std::unique_ptr<SceneReaderProcess> process);

  // Ends `process` (killed if it still runs) off the caller's thread.
  static void Discard(std::unique_ptr<SceneReaderProcess> process);

 private:
  class Impl;
  SceneReaderPool();
  Impl* impl_;  // lives as long as the process, as the pool's thread does
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_READER_POOL_H_
