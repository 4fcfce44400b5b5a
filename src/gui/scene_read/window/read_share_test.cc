// The reads' share of the machine: half of what it can spare, shared by the
// reads in flight and looked at anew only while none goes on; and a floor
// of the machine's memory below which no read goes on, whatever the windows
// that read.

#include "gui/scene_read/window/read_share.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

namespace zephal {
namespace {

constexpr int64_t kMegabyte = 1 << 20;

// A machine that tells only what it can spare: no floor.
SceneReadShare::MachineLook Spare(const int64_t* spare) {
  return [spare] { return MachineMemory{*spare, -1}; };
}

TEST(SceneReadShareTest, TheReadsInFlightShareHalfOfWhatTheMachineCanSpare) {
  int64_t spare = 1000 * kMegabyte;
  SceneReadShare share(Spare(&spare));
  std::unique_ptr<SceneReadShare::Part> first = share.Begin();
  EXPECT_EQ(first->share_bytes(), 500 * kMegabyte);
  EXPECT_TRUE(first->MayHold(300 * kMegabyte));
  // What the machine can spare changes while a read goes on (the read
  // itself takes of it): the share's figure holds.
  spare = 100 * kMegabyte;
  std::unique_ptr<SceneReadShare::Part> second = share.Begin();
  EXPECT_EQ(second->share_bytes(), 500 * kMegabyte);
  // Each may hold what the others leave.
  EXPECT_TRUE(second->MayHold(200 * kMegabyte));
  EXPECT_TRUE(second->MayHold(150 * kMegabyte));
  EXPECT_TRUE(first->MayHold(350 * kMegabyte));
  // A read over gives back what it held.
  first.reset();
  EXPECT_TRUE(second->MayHold(500 * kMegabyte));
  EXPECT_FALSE(second->MayHold(500 * kMegabyte + 1));
  EXPECT_EQ(second->left_to_reads(), 500 * kMegabyte);
  // Stopped for good.
  EXPECT_FALSE(second->MayHold(0));
}

TEST(SceneReadShareTest, AMachineThatCannotTellLeavesTheLastFigure) {
  int64_t spare = -1;
  SceneReadShare share(Spare(&spare));
  // Never told: no bound of the share's.
  EXPECT_GE(share.Begin()->share_bytes(), int64_t{1} << 50);
  EXPECT_TRUE(share.Begin()->MayHold(int64_t{1} << 49));
  int64_t known_spare = 64 * kMegabyte;
  SceneReadShare known(Spare(&known_spare));
  EXPECT_EQ(known.Begin()->share_bytes(), 32 * kMegabyte);
}

TEST(SceneReadShareTest, OfTwoReadsThatCrossTheShareTogetherOneGoesOn) {
  // Two reads that each fit the share alone both grow past what they fit
  // together, told in turn: the first told is stopped, and what it holds
  // is no longer the other's to leave.
  int64_t spare = 2000 * kMegabyte;
  SceneReadShare share(Spare(&spare));
  const std::unique_ptr<SceneReadShare::Part> first = share.Begin();
  const std::unique_ptr<SceneReadShare::Part> second = share.Begin();
  ASSERT_TRUE(first->MayHold(400 * kMegabyte));
  ASSERT_TRUE(second->MayHold(400 * kMegabyte));
  EXPECT_FALSE(first->MayHold(700 * kMegabyte));
  EXPECT_EQ(first->left_to_reads(), 1000 * kMegabyte);
  EXPECT_TRUE(second->MayHold(700 * kMegabyte));
  // Its process gone, it holds nothing; the other may take the share.
  first->Hold(0);
  EXPECT_TRUE(second->MayHold(1000 * kMegabyte));
}

TEST(SceneReadShareTest, NoReadGoesOnWhileTheMachineLiesBelowItsFloor) {
  // A machine of 8000 MB, whose floor is 1000 MB, and of which another
  // window's reads take while these go on.
  MachineMemory machine{6000 * kMegabyte, 8000 * kMegabyte};
  SceneReadShare share([&machine] { return machine; });
  const std::unique_ptr<SceneReadShare::Part> first = share.Begin();
  const std::unique_ptr<SceneReadShare::Part> second = share.Begin();
  EXPECT_EQ(first->share_bytes(), 3000 * kMegabyte);
  ASSERT_TRUE(first->MayHold(500 * kMegabyte));
  ASSERT_TRUE(second->MayHold(300 * kMegabyte));
  machine.spare = 1000 * kMegabyte;
  EXPECT_TRUE(first->MayHold(500 * kMegabyte));
  // Well within the share, below the floor: the first told is stopped,
  // named with what the reads held and the machine spared above its floor.
  machine.spare = 800 * kMegabyte;
  EXPECT_FALSE(first->MayHold(500 * kMegabyte));
  EXPECT_EQ(first->left_to_reads(), 600 * kMegabyte);
  // What it holds is on its way back: the other goes on.
  EXPECT_TRUE(second->MayHold(300 * kMegabyte));
  // Given back.
  first->Hold(0);
  machine.spare = 1300 * kMegabyte;
  EXPECT_TRUE(second->MayHold(300 * kMegabyte));
  machine.spare = 1000 * kMegabyte - 1;
  EXPECT_FALSE(second->MayHold(300 * kMegabyte));
  // Far below it, what the reads were left is nothing, never below.
  machine.spare = 0;
  const std::unique_ptr<SceneReadShare::Part> third = share.Begin();
  EXPECT_FALSE(third->MayHold(kMegabyte));
  EXPECT_EQ(third->left_to_reads(), 0);
}

TEST(SceneReadShareTest, TheReadsOfAnyNumberOfWindowsLeaveTheMachineItsFloor) {
  // Three windows, each with its share of a machine of 24000 MB of which
  // 22000 are spare, read at once files that each need 11000 MB, growing
  // by 100 MB in turn; a read stopped gives back what it held. Each
  // window's share is 11000 MB, the three together 150% of what was spare.
  constexpr int64_t kWhole = 24000 * kMegabyte;
  constexpr int64_t kSpare = 22000 * kMegabyte;
  constexpr int64_t kFloor = kWhole / 8;
  constexpr int64_t kStep = 100 * kMegabyte;
  constexpr int64_t kNeed = 11000 * kMegabyte;
  constexpr int kWindows = 3;
  std::vector<int64_t> held(kWindows, 0);
  const auto machine = [&held] {
    return MachineMemory{
        kSpare - std::accumulate(held.begin(), held.end(), int64_t{0}), kWhole};
  };
  std::vector<std::unique_ptr<SceneReadShare>> windows;
  std::vector<std::unique_ptr<SceneReadShare::Part>> reads;
  for (int window = 0; window < kWindows; ++window) {
    windows.push_back(std::make_unique<SceneReadShare>(machine));
    reads.push_back(windows.back()->Begin());
    EXPECT_EQ(reads.back()->share_bytes(), kSpare / 2);
  }
  std::vector<bool> going_on(kWindows, true);
  int64_t most_held = 0;
  int read_whole = 0;
  while (std::count(going_on.begin(), going_on.end(), true) > 0) {
    for (int window = 0; window < kWindows; ++window) {
      if (!going_on[window]) continue;
      held[window] += kStep;
      most_held = std::max(
          most_held, std::accumulate(held.begin(), held.end(), int64_t{0}));
      if (!reads[window]->MayHold(held[window])) {
        // Stopped: killed, its process gives back what it held.
        going_on[window] = false;
        held[window] = 0;
        reads[window]->Hold(0);
      } else if (held[window] >= kNeed) {
        going_on[window] = false;
        held[window] = 0;
        ++read_whole;
      }
    }
  }
  // Never past what the machine spares above its floor, but by the step
  // that a read is seen to take past it.
  EXPECT_LE(most_held, kSpare - kFloor + kStep);
  EXPECT_GE(read_whole, 1);
}

}  // namespace
}  // namespace zephal
