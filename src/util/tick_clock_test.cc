#include "util/tick_clock.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

TEST(TickClock, IntervalsSurviveAWrapOfTheCount) {
  struct Case {
    uint32_t since;
    uint32_t now;
    uint32_t elapsed;
  };
  const Case kCases[] = {
      {1000, 4000, 3000},
      {0xFFFFFC18u, 2000, 3000},  // 1000 ms before the wrap, 2000 ms after.
      {0xFFFFFFFFu, 0, 1},
      {5, 5, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(TicksSince(c.since, c.now), c.elapsed)
        << c.since << " -> " << c.now;
  }
}

TEST(TickClock, SystemClockNeverRunsBackwards) {
  const TickClock clock = SystemTickClock();
  const uint32_t first = clock();
  const uint32_t second = MonotonicTickCount();
  // Both read the same monotonic source, so the later reading is not behind
  // the earlier one (short of a wrap, which the difference absorbs).
  EXPECT_LT(TicksSince(first, second), 60u * 1000u);
}

}  // namespace
}  // namespace zephal
