/*
 * Checks the parameters' defaults before and after ResetRunParameters, and how SwitchIsOn reads
 * positions, including positions past the string's end.
 */
#include "sfm/run_parameters.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

// Runs without a fixture, so it relies on no earlier test in the binary having left the globals
// changed; it resets them itself at the end.
TEST(RunParameters, DefaultsAreTheApplicationsAndMissingSwitchesReadOff) {
  // The values before any reset are the static initialisers'.
  EXPECT_EQ(switches, "101111100191110");
  EXPECT_DOUBLE_EQ(arg_bundle_bounds_focal_length_ratio, 1.3);
  EXPECT_FLOAT_EQ(arg_epipolar_matching_max_distance, 0.7f);
  EXPECT_EQ(arg_sift_extraction_max_num_features, 4096);

  arg_bundle_bounds_focal_length_ratio = 2;
  arg_sift_extraction_max_num_features = 1;
  ResetRunParameters();
  EXPECT_DOUBLE_EQ(arg_bundle_bounds_focal_length_ratio, 1.3);
  EXPECT_EQ(arg_sift_extraction_max_num_features, 4096);
  EXPECT_EQ(switches, "101111100191110");
  EXPECT_DOUBLE_EQ(arg_two_view_geometry_max_error, 4);
  EXPECT_EQ(project_number, 1);
  EXPECT_TRUE(SwitchIsOn(kSwitchPoseRefinementBounds));
  EXPECT_FALSE(SwitchIsOn(kSwitchPoseRefinementHoldFocal));
  EXPECT_FALSE(SwitchIsOn(kSwitchDebugSnapshots));
  // Position 15, one past the 15 default characters.
  EXPECT_FALSE(SwitchIsOn(kSwitchDebugSnapshots + 1));
  switches = "1";
  EXPECT_TRUE(SwitchIsOn(0));
  EXPECT_FALSE(SwitchIsOn(7));
  // Undoes the one-character switch string for later tests.
  ResetRunParameters();
}

}  // namespace
}  // namespace zephal
