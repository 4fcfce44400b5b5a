#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_READ_SHARE_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_READ_SHARE_H_

// What the reads of scene files apart from the window may take of the
// machine. The reading processes of every view and of every pager's later
// reads draw from one share of the window's process, half of the memory the
// machine can spare (gui/scene_read/shared/machine_memory.h: what the system
// holds available, or what the process's memory group leaves under its
// limit when less), which leaves the rest to the user's other programs. Each
// window's process takes its share of what it finds spare, so the reads of
// several windows would take more than the machine has: every read is also
// stopped while what the machine can spare falls below a floor, a fixed part
// of all its memory kept for the user's other programs, so that the reads of
// any number of windows together leave it that much. No file's claim raises
// either: what a file claims raises only what its read may take before it
// counts as gone astray (gui/scene_read/shared/read_budget.h), never past
// them. Each read in flight may hold what the share leaves it beside what the
// others hold; a read that takes more, or goes on while the machine lies
// below its floor, is stopped (gui/scene_read/window/read_watch.h), as is one
// whose process asks at once for more than any read may take (its limit on
// its data, gui/scene_read/window/reader_process.h), and named with what the
// reads were left, which says nothing of the file. Of reads found past the
// share or the floor together, the first one found stops, and what it holds
// counts for the others as given back: they go on where they fit without it.
//
// The share is looked at when it is first needed, and again when a read
// begins while none goes on, at most once a minute: what the machine can
// spare changes with what the user runs, not with what one read takes. The
// floor is looked at each time a read tells what it holds.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "gui/scene_read/shared/machine_memory.h"

namespace zephal {

class SceneReadShare {
 public:
  // The machine's memory now.
  using MachineLook = std::function<MachineMemory()>;

  // A share of the machine as `look` tells it (a MachineMemoryLook, by
  // default).
  explicit SceneReadShare(MachineLook look = nullptr);
  SceneReadShare(const SceneReadShare&) = delete;
  SceneReadShare& operator=(const SceneReadShare&) = delete;

  // The share of this process, which every read draws from unless its
  // options name another; safe to use from any thread.
  static SceneReadShare& OfThisProcess();

  // What one read in flight holds of the share.
  class Part {
   public:
    ~Part();
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;

    // The share's figure as the read began: the most all reads may hold.
    int64_t share_bytes() const { return share_bytes_; }

    // This read holds `bytes` now. Whether it may go on: not when the reads
    // going on, it with them, hold more than the share, nor while what the
    // machine can spare, with what reads stopped give back, lies below the
    // floor kept for the user's other programs. A read that may not is
    // stopped for good: from then on what it holds counts as on its way
    // back, against no other read.
    bool MayHold(int64_t bytes);
    // This read holds `bytes` now, whether or not it may: a read stopped
    // holds nothing once its process has gone.
    void Hold(int64_t bytes);
    // What the reads going on could hold together when this one was
    // stopped: the share's figure, or what the machine spared above its
    // floor beside what they held, when less. The figure its words name.
    int64_t left_to_reads() const;

   private:
    friend class SceneReadShare;
    Part(SceneReadShare* share, int64_t share_bytes)
        : share_(share), share_bytes_(share_bytes) {}

    SceneReadShare* const share_;
    const int64_t share_bytes_;
    // Under the share's mutex:
    int64_t held_ = 0;
    bool stopped_ = false;
    int64_t left_to_reads_ = 0;
  };

  // A read begins; it holds its part until the part goes.
  std::unique_ptr<Part> Begin();

 private:
  const MachineLook look_;
  mutable std::mutex mutex_;
  int64_t bytes_;
  bool looked_ = false;
  std::chrono::steady_clock::time_point looked_at_;
  std::vector<Part*> parts_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_READ_SHARE_H_
