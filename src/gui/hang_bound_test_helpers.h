#ifndef ZEPHAL_GUI_HANG_BOUND_TEST_HELPERS_H_
#define ZEPHAL_GUI_HANG_BOUND_TEST_HELPERS_H_

// The bound of the window tests' waits for what the event loop, the display,
// a thread or a program will do: only a hang outlasts it, never a busy
// machine, so that no verdict depends on the machine's speed. Header only:
// for tests.

#include <chrono>

namespace zephal {

constexpr int kHangBoundMs = 60000;

// The end of a loop that waits for another thread or a program (frames
// until the pager has read): kHangBoundMs after it was made.
class HangBound {
 public:
  bool Passed() const { return std::chrono::steady_clock::now() >= end_; }

 private:
  const std::chrono::steady_clock::time_point end_ =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(kHangBoundMs);
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_HANG_BOUND_TEST_HELPERS_H_
