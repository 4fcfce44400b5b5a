#include "sfm/run_parameters.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

TEST(RunParameters, DefaultsAreTheApplicationsAndMissingSwitchesReadOff) {
  ResetRunParameters();
  EXPECT_EQ(switches, "101111100191110");
  EXPECT_DOUBLE_EQ(arg_two_view_geometry_max_error, 4);
  EXPECT_EQ(project_number, 1);
  EXPECT_TRUE(SwitchIsOn(kSwitchPoseRefinementBounds));
  EXPECT_FALSE(SwitchIsOn(kSwitchPoseRefinementHoldFocal));
  EXPECT_FALSE(SwitchIsOn(kSwitchDebugSnapshots));
  EXPECT_FALSE(SwitchIsOn(kSwitchDebugSnapshots + 1));
  switches = "1";
  EXPECT_TRUE(SwitchIsOn(0));
  EXPECT_FALSE(SwitchIsOn(7));
  ResetRunParameters();
}

}  // namespace
}  // namespace zephal
