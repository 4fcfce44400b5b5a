#ifndef ZEPHAL_UTIL_CLOCK_TEST_HELPERS_H_
#define ZEPHAL_UTIL_CLOCK_TEST_HELPERS_H_

// A clock for the tests of waits, which take the clock they count on: it
// moves by a step at each read, and never past a limit that the test sets,
// so that what a wait decides is decided in the clock's time, whatever the
// machine's speed, and a wait of seconds takes moments. Header only: for
// tests.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>

namespace zephal {

class SteppingClock {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SteppingClock(int64_t step_ms) : step_ms_(step_ms) {}

  // The clock for a wait: each read moves it by the step, up to the limit.
  std::function<Clock::time_point()> Reads() {
    return
        [this] { return Clock::time_point(std::chrono::milliseconds(Read())); };
  }

  // The time now, in milliseconds, without moving it.
  int64_t ms() const { return now_ms_; }

  // The clock stands at `limit_ms` once it has reached it, until the limit
  // is moved on.
  void SetLimit(int64_t limit_ms) { limit_ms_ = limit_ms; }
  void Unlimit() { SetLimit(std::numeric_limits<int64_t>::max()); }

  // Moves the clock on by `ms` at once (not past the limit).
  void Move(int64_t ms) {
    int64_t now = now_ms_;
    while (!now_ms_.compare_exchange_weak(
        now, std::min(now + ms, limit_ms_.load()))) {
    }
  }

  // Waits (in the machine's time, polling) until the clock stands at its
  // limit, as a bound against a hang only: false past a minute.
  bool AwaitLimit() const {
    for (int k = 0; k < 60000; ++k) {
      if (now_ms_ >= limit_ms_) return true;
      usleep(1000);
    }
    return false;
  }

 private:
  int64_t Read() {
    int64_t now = now_ms_;
    int64_t next;
    do {
      next = std::max(now, std::min(now + step_ms_, limit_ms_.load()));
    } while (!now_ms_.compare_exchange_weak(now, next));
    return next;
  }

  const int64_t step_ms_;
  std::atomic<int64_t> now_ms_{0};
  std::atomic<int64_t> limit_ms_{std::numeric_limits<int64_t>::max()};
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_CLOCK_TEST_HELPERS_H_
