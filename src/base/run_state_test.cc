/*
 * Checks that ThrowIfUserInterrupted does nothing while user_interrupted is 0, throws a
 * VornException reading "User Interrupt" once it is set, and that ResetRunState clears both the
 * flag and active_scene_graph.
 */
#include "base/run_state.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

TEST(RunState, StopFlagThrowsUserInterrupt) {
  ResetRunState();
  EXPECT_NO_THROW(ThrowIfUserInterrupted());
  user_interrupted = 1;
  try {
    ThrowIfUserInterrupted();
    FAIL() << "no exception";
  } catch (const std::exception& exception) {
    EXPECT_NE(dynamic_cast<const VornException*>(&exception), nullptr);
    EXPECT_STREQ(exception.what(), "User Interrupt");
  }
  ResetRunState();
  EXPECT_EQ(user_interrupted, 0);
  EXPECT_EQ(active_scene_graph, nullptr);
}

}  // namespace
}  // namespace zephal
