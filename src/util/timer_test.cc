/*
 * Tests the stop-watch with a clock the tests move by hand, so each elapsed value is exact. Each
 * fixture test starts the clock at tick 1000000 and advances it in whole microseconds, or by raw
 * ticks to check truncation. The cases cover a timer never started, each reporting unit and its
 * printed line, pausing and resuming, and Restart and Reset. A last test uses the real monotonic
 * clock.
 */
#include "util/timer.h"

#include <gtest/gtest.h>

#include "util/string.h"

namespace zephal {
namespace {

// A clock the tests move by hand, in ticks of 100 nanoseconds.
int64_t fake_now = 0;
int64_t FakeTicks() { return fake_now; }

class ElapsedTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_now = 1000000; }
  // One microsecond is 10 ticks of 100 ns.
  static void Advance(int64_t microseconds) { fake_now += microseconds * 10; }
};

TEST_F(ElapsedTimerTest, NeverStartedReportsZero) {
  ElapsedTimer timer(&FakeTicks);
  Advance(5);
  EXPECT_EQ(timer.ElapsedMicroseconds(), 0);
  testing::internal::CaptureStdout();
  timer.PrintSeconds();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Elapsed time: 0.00000 [seconds]\n");
}

TEST_F(ElapsedTimerTest, ReportsInEveryUnit) {
  ElapsedTimer timer(&FakeTicks);
  timer.Start();
  // Two hours is 7.2e9 µs, or 7.2e10 ticks, well inside int64_t.
  Advance(2 * 3600 * 1000000LL);
  EXPECT_EQ(timer.ElapsedMicroseconds(), 7.2e9);
  EXPECT_EQ(timer.ElapsedSeconds(), 7200);
  EXPECT_EQ(timer.ElapsedMinutes(), 120);
  EXPECT_EQ(timer.ElapsedHours(), 2);

  testing::internal::CaptureStdout();
  timer.PrintSeconds();
  timer.PrintMinutes();
  timer.PrintHours();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Elapsed time: 7200.00000 [seconds]\n"
            "Elapsed time: 120.000 [minutes]\n"
            "Elapsed time: 2.000 [hours]\n");
}

TEST_F(ElapsedTimerTest, TruncatesToWholeMicroseconds) {
  ElapsedTimer timer(&FakeTicks);
  timer.Start();
  // 19 raw ticks are 1.9 µs, and the timer keeps only the whole 1.
  fake_now += 19;  // 1.9 microseconds
  EXPECT_EQ(timer.ElapsedMicroseconds(), 1);
}

TEST_F(ElapsedTimerTest, PausedSpanDoesNotCount) {
  ElapsedTimer timer(&FakeTicks);
  timer.Start();
  Advance(100);
  timer.Pause();
  Advance(1000);
  EXPECT_EQ(timer.ElapsedMicroseconds(), 100);
  Advance(1000);
  EXPECT_EQ(timer.ElapsedMicroseconds(), 100);
  timer.Resume();
  Advance(10);
  EXPECT_EQ(timer.ElapsedMicroseconds(), 110);
}

// The 50 µs passed while paused before Restart are dropped, because Restart takes a fresh start
// time and clears the pause.
TEST_F(ElapsedTimerTest, StartClearsPauseAndResetStops) {
  ElapsedTimer timer(&FakeTicks);
  timer.Start();
  timer.Pause();
  Advance(50);
  timer.Restart();
  Advance(20);
  EXPECT_EQ(timer.ElapsedMicroseconds(), 20);
  timer.Reset();
  EXPECT_EQ(timer.ElapsedMicroseconds(), 0);
}

TEST(ElapsedTimer, MonotonicClockAdvances) {
  ElapsedTimer timer;
  timer.Start();
  const int64_t start = MonotonicTicks();
  // Spins until 20 ticks (2 µs) of the real clock have passed since after Start, so at least 1
  // whole µs must be reported.
  while (MonotonicTicks() - start < 20) {
  }
  EXPECT_GE(timer.ElapsedMicroseconds(), 1);
}

}  // namespace
}  // namespace zephal
