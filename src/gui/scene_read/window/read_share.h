#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_READ_SHARE_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_READ_SHARE_H_

// What the reads of scene files apart from the window may take of the
// machine, all of them at once: the reading processes of every view and of
// every pager's later reads draw from one share of the window's process,
// half of the memory the machine can spare, which leaves the rest to the
// user's other programs. No file's claim raises it: what a file claims
// raises only what its read may take before it counts as gone astray
// (gui/scene_read/shared/read_budget.h), never past the share. Each read in
// flight may hold what the share leaves it beside what the others hold; a
// read that takes more is stopped (gui/scene_read/window/read_watch.h), as
// is one whose process asks at once for more than any read may take (its
// limit on its data, gui/scene_read/window/reader_process.h), and named with
// the share's figure, which says nothing of the file.
//
// The share is looked at when it is first needed, and again when a read
// begins while none goes on, at most once a minute: what the machine can
// spare changes with what the user runs, not with what one read takes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zephal {

class SceneReadShare {
 public:
  // What the machine can spare now, in bytes; -1 when it cannot be told.
  using MachineSpare = std::function<int64_t()>;

  // A share of what `spare` tells (what the system holds available, by
  // default).
  explicit SceneReadShare(MachineSpare spare = nullptr);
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
    // What this read may hold now: the share less what the other reads in
    // flight hold.
    int64_t Bound() const;
    // This read holds `bytes` now.
    void Hold(int64_t bytes);

   private:
    friend class SceneReadShare;
    Part(SceneReadShare* share, int64_t share_bytes)
        : share_(share), share_bytes_(share_bytes) {}

    SceneReadShare* const share_;
    const int64_t share_bytes_;
    int64_t held_ = 0;  // under the share's mutex
  };

  // A read begins; it holds its part until the part goes.
  std::unique_ptr<Part> Begin();

 private:
  const MachineSpare spare_;
  mutable std::mutex mutex_;
  int64_t bytes_;
  bool looked_ = false;
  std::chrono::steady_clock::time_point looked_at_;
  std::vector<Part*> parts_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_READ_SHARE_H_
