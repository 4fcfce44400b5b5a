#ifndef ZEPHAL_UTIL_TIMER_H_
#define ZEPHAL_UTIL_TIMER_H_

// A stop-watch with pause and resume. Time is read from a monotonic clock in
// ticks of 100 nanoseconds; elapsed values are truncated to whole
// microseconds. Time spent paused does not count.
//
// Not synchronised: an owner that shares a timer between threads guards it.

#include <cstdint>

namespace zephal {

// Ticks of 100 nanoseconds since an arbitrary, fixed origin.
typedef int64_t (*TickSource)();

// The monotonic clock behind every timer that is not given another one.
int64_t MonotonicTicks();

class ElapsedTimer {
 public:
  // Tests pass a clock of their own to avoid sleeping.
  explicit ElapsedTimer(TickSource now = &MonotonicTicks);

  // Start and Restart clear a pause and take the start time now.
  void Start();
  void Restart();
  // A second pause moves the pause time.
  void Pause();
  // The span since the pause moves the start time forward.
  void Resume();
  // Clears both flags; the times stay.
  void Reset();

  // 0 until started. A paused timer reports the same value until resumed.
  double ElapsedMicroseconds() const;
  double ElapsedSeconds() const;
  double ElapsedMinutes() const;
  double ElapsedHours() const;

  // "Elapsed time: ..." lines on standard output.
  void PrintSeconds() const;
  void PrintMinutes() const;
  void PrintHours() const;

 private:
  int64_t WholeMicroseconds() const;

  TickSource now_;
  bool started_ = false;
  bool paused_ = false;
  int64_t start_time_ = 0;
  int64_t pause_time_ = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_TIMER_H_
