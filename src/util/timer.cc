/*
 * Implements a pausable stop-watch over an injected tick clock of 100-nanosecond ticks. A pause
 * records the time it began, and Resume moves the start time forward by the paused span, so
 * elapsed time is the end reading minus the start time. The end reading is the pause time while
 * paused, and the clock otherwise. The result is truncated to whole microseconds, from which every
 * other unit and printout is derived.
 */
#include "util/timer.h"

#include <chrono>
#include <iostream>

#include "util/string.h"

namespace zephal {

// Converts the steady clock to nanoseconds and divides by 100, giving the 100-nanosecond ticks the
// timer expects.
int64_t MonotonicTicks() {
  const auto since_origin = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since_origin)
             .count() /
         100;
}

ElapsedTimer::ElapsedTimer(TickSource now) : now_(now) {}

void ElapsedTimer::Start() {
  started_ = true;
  paused_ = false;
  start_time_ = now_();
}

void ElapsedTimer::Restart() { Start(); }

void ElapsedTimer::Pause() {
  paused_ = true;
  pause_time_ = now_();
}

void ElapsedTimer::Resume() {
  paused_ = false;
  // Example: started at tick 0, paused at 1000 and resumed at 11000, the start moves to 10000, so
  // the paused 10000 ticks drop out.
  start_time_ += now_() - pause_time_;
}

void ElapsedTimer::Reset() {
  started_ = false;
  paused_ = false;
}

int64_t ElapsedTimer::WholeMicroseconds() const {
  if (!started_) {
    return 0;
  }
  const int64_t end_time = paused_ ? pause_time_ : now_();
  // Integer division truncates: 19 ticks (1.9 µs) gives 1 µs.
  return (end_time - start_time_) / 10;
}

double ElapsedTimer::ElapsedMicroseconds() const {
  return static_cast<double>(WholeMicroseconds());
}

double ElapsedTimer::ElapsedSeconds() const {
  return WholeMicroseconds() / 1000000.0;
}

double ElapsedTimer::ElapsedMinutes() const { return ElapsedSeconds() / 60; }

double ElapsedTimer::ElapsedHours() const { return ElapsedMinutes() / 60; }

void ElapsedTimer::PrintSeconds() const {
  std::cout << FormatString("Elapsed time: %.5f [seconds]", ElapsedSeconds())
            << std::endl;
}

void ElapsedTimer::PrintMinutes() const {
  std::cout << FormatString("Elapsed time: %.3f [minutes]", ElapsedMinutes())
            << std::endl;
}

void ElapsedTimer::PrintHours() const {
  std::cout << FormatString("Elapsed time: %.3f [hours]", ElapsedHours())
            << std::endl;
}

}  // namespace zephal
