#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_READER_PROCESS_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_READER_PROCESS_H_

// The window's side of one reading process
// (gui/scene_read/reader/lumeth_scene_check_main.cc): started with its end of a
// socket pair (gui/scene_read/shared/reader_protocol.h), it reads one scene
// file after another for as long as the window keeps it, and ends when the
// window closes its end (when the window's process ends, say). During each read
// the window watches it (gui/scene_read/window/read_watch.h) and stops it,
// killed, when it takes more memory than the reads' share of the machine
// leaves it (gui/scene_read/window/read_share.h), when it takes memory past
// what the read may without reading any more of its files, when it gets no
// further, or when the read is cancelled; a read never waits for it by the
// clock. Before each read its limit on its data is set past the most any
// read may take (twice the share's figure, for memory reserved and not
// used), so that a reader asking for what no read may take at once fails
// at once (it then ends with kSceneReaderOverMemoryExitCode).

#include <cstdint>
#include <memory>
#include <string>

#include "engine/child_process.h"
#include "gui/scene_read/shared/read_cancel.h"
#include "gui/scene_read/shared/reader_protocol.h"
#include "gui/scene_read/window/read_share.h"

namespace zephal {

class SceneReadWatch;

// What the read of one request came to.
struct SceneReaderOutcome {
  enum class Kind {
    // The process answered: `code`.
    kAnswered,
    // It ended before it answered: `status`.
    kEnded,
    // Stopped: it took more than `memory_cap` bytes, or than the share
    // left it (`memory_left`), or went on while the machine lay below the
    // share's floor.
    kPastShare,
    // Stopped: past its `memory_allowed` bytes, it took memory without
    // reading any more of its files.
    kRunaway,
    // Stopped: it went `stall_cpu_ms` of its processor time without
    // progress.
    kNoProgress,
    // Stopped: the read was cancelled.
    kCancelled,
    // Stopped: it said what no reading process says.
    kFault,
    // The request could not be sent: the process had ended already
    // (`status`), or `error`.
    kNotSent,
  };
  Kind kind = Kind::kFault;
  int64_t code = 0;
  ExitStatus status;
  // What the read was allowed, with the files it named, when it was
  // stopped for it, answered or ended.
  int64_t memory_allowed = 0;
  int64_t memory_cap = 0;
  int64_t stall_cpu_ms = 0;
  // What the reads could take when it was stopped past the cap or the
  // share.
  int64_t memory_left = 0;
  std::string error;
  // What the process took beyond what it held at the read's start, and
  // the longest processor time it went without progress, as sampled.
  int64_t memory_taken = 0;
  int64_t longest_quiet_cpu_ms = 0;
  // How often the window looked at the process, and the processor time of
  // its looks, in nanoseconds.
  int64_t samples = 0;
  int64_t sampling_cpu_ns = 0;
};

// What a read may take.
struct SceneReaderLimits {
  // Bytes beyond what the process holds at the read's start
  // (gui/scene_read/shared/read_budget.h), before the files the scene names.
  int64_t memory = 0;
  // The scene file's size.
  int64_t file_bytes = 0;
  // The processor time it may spend without progress.
  int64_t stall_cpu_ms = 0;
  // The most it may take beyond what it holds at the read's start,
  // whatever the file (no cap by default).
  int64_t memory_cap = int64_t{1} << 60;
  // The read's part of the reads' share of the machine, which bounds it
  // too; null for none.
  SceneReadShare::Part* share = nullptr;
};

class SceneReaderProcess {
 public:
  // Starts `program`; null, with the reason in `error`, when it cannot be
  // started.
  static std::unique_ptr<SceneReaderProcess> Start(const std::string& program,
                                                   std::string* error);

  // Kills the process if it still runs and waits for its end.
  ~SceneReaderProcess();
  SceneReaderProcess(const SceneReaderProcess&) = delete;
  SceneReaderProcess& operator=(const SceneReaderProcess&) = delete;

  // Reads `request` within `limits`, watching the process until it
  // answers, ends or is stopped (`cancel` asked, when given, is seen within
  // a hundredth of a second). A process stopped is killed, and not waited
  // for (its end is its destructor's), but for one stopped for the memory
  // it takes, whose end gives it back to the other reads: up to a second.
  SceneReaderOutcome Read(const SceneReadRequest& request,
                          const SceneReaderLimits& limits,
                          const SceneReadCancel* cancel);

  // Whether the process has ended, or was stopped.
  bool HasEnded();
  // The reads it answered.
  int answered() const { return answered_; }

 private:
  SceneReaderProcess(std::unique_ptr<ChildProcess> child, int socket);
  // What the process said.
  enum class Heard { kNote, kOver, kHangUp };
  // Takes what the process said: kOver when the read is over (`outcome`),
  // kHangUp when it has closed its end.
  Heard TakeNote(SceneReadWatch* watch, SceneReaderOutcome* outcome);
  // Watches the process through a read sent.
  SceneReaderOutcome Watch(SceneReadWatch* watch,
                           const SceneReadCancel* cancel);
  // The outcome of a process that has ended.
  SceneReaderOutcome Ended(SceneReadWatch* watch);
  SceneReaderOutcome Stop(SceneReaderOutcome::Kind kind);

  std::unique_ptr<ChildProcess> child_;
  int socket_ = -1;
  bool stopped_ = false;
  int answered_ = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_READER_PROCESS_H_
