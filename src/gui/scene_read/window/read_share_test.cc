// The reads' share of the machine: half of what it can spare, shared by the
// reads in flight, and looked at anew only while none goes on.

#include "gui/scene_read/window/read_share.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace zephal {
namespace {

constexpr int64_t kMegabyte = 1 << 20;

TEST(SceneReadShareTest, TheReadsInFlightShareHalfOfWhatTheMachineCanSpare) {
  int64_t spare = 1000 * kMegabyte;
  SceneReadShare share([&spare] { return spare; });
  std::unique_ptr<SceneReadShare::Part> first = share.Begin();
  EXPECT_EQ(first->share_bytes(), 500 * kMegabyte);
  EXPECT_EQ(first->Bound(), 500 * kMegabyte);
  first->Hold(300 * kMegabyte);
  // What the machine can spare changes while a read goes on (the read
  // itself takes of it): the share's figure holds.
  spare = 100 * kMegabyte;
  std::unique_ptr<SceneReadShare::Part> second = share.Begin();
  EXPECT_EQ(second->share_bytes(), 500 * kMegabyte);
  // Each may hold what the others leave.
  EXPECT_EQ(second->Bound(), 200 * kMegabyte);
  second->Hold(150 * kMegabyte);
  EXPECT_EQ(first->Bound(), 350 * kMegabyte);
  // More than the share held at once leaves nothing to any: never below
  // nothing.
  first->Hold(600 * kMegabyte);
  EXPECT_EQ(second->Bound(), 0);
  // A read over gives back what it held.
  first.reset();
  EXPECT_EQ(second->Bound(), 500 * kMegabyte);
}

TEST(SceneReadShareTest, AMachineThatCannotTellLeavesTheLastFigure) {
  int64_t spare = -1;
  SceneReadShare share([&spare] { return spare; });
  // Never told: no bound of the share's.
  EXPECT_GE(share.Begin()->Bound(), int64_t{1} << 50);
  SceneReadShare known([] { return 64 * kMegabyte; });
  EXPECT_EQ(known.Begin()->share_bytes(), 32 * kMegabyte);
}

}  // namespace
}  // namespace zephal
