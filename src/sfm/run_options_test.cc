/*
 * Checks how ApplyRunParameters turns the global run parameters into pose refinement and
 * triangulation options. Each test sets globals, applies them to fresh option structs and compares
 * fields. The fixture restores every parameter before and after each test, so one test's changes
 * never reach the next. The last test ties the run's defaults to the option structs' own defaults.
 */
#include "sfm/run_options.h"

#include <gtest/gtest.h>

#include <string>

#include "sfm/run_parameters.h"

namespace zephal {
namespace {

class RunOptionsTest : public ::testing::Test {
 protected:
  // Resetting in SetUp as well covers any earlier test in the binary that changed the globals
  // without this fixture.
  void SetUp() override { ResetRunParameters(); }
  void TearDown() override { ResetRunParameters(); }
};

TEST_F(RunOptionsTest, SwitchesSetTheFieldsTheyControl) {
  struct Case {
    const char* switches;
    bool option_refine_focal;
    bool option_refine_extra;
    bool refine_focal;
    bool refine_extra;
    bool bound;
    bool hold;
    bool print_samples;
    bool print_input;
  };
  // Positions read: 0 bounds, 1 hold, 7 print samples, 8 print input, 11 refine focal and 13
  // refine extra. The expected refine flags are on only when both the option field and its switch
  // are on. For example, the second case keeps them off although their switches are '1'.
  const Case kCases[] = {
      // The application's default switches.
      {"101111100191110", true, true, true, true, true, false, false, false},
      {"101111100191110", false, false, false, false, true, false, false,
       false},
      {"010000011090100", true, true, false, false, false, true, true, true},
      // Characters past the end of the string read as off.
      {"1", true, true, false, false, true, false, false, false},
  };
  for (const Case& c : kCases) {
    switches = c.switches;
    // A fresh struct per case, so no value carries over from the previous case.
    PoseRefinementOptions pose;
    pose.refine_focal_length = c.option_refine_focal;
    pose.refine_extra_params = c.option_refine_extra;
    ApplyRunParameters(&pose);
    EXPECT_EQ(pose.refine_focal_length, c.refine_focal) << c.switches;
    EXPECT_EQ(pose.refine_extra_params, c.refine_extra) << c.switches;
    EXPECT_EQ(pose.bound_camera_parameters, c.bound) << c.switches;
    EXPECT_EQ(pose.hold_camera_parameters, c.hold) << c.switches;

    TriangulationOptions triangulation;
    ApplyRunParameters(&triangulation);
    EXPECT_EQ(triangulation.print_input, c.print_input) << c.switches;
    EXPECT_EQ(triangulation.ransac_options.print_samples, c.print_samples)
        << c.switches;
  }
}

TEST_F(RunOptionsTest, BoundsComeFromTheRunParameters) {
  arg_bundle_bounds_focal_length_ratio = 1.05;
  arg_bundle_bounds_principal_point_fraction = 0.25;
  arg_mapper_max_extra_param = 0.5;
  PoseRefinementOptions options;
  ApplyRunParameters(&options);
  EXPECT_EQ(options.bounds.focal_length_ratio, 1.05);
  EXPECT_EQ(options.bounds.principal_point_fraction, 0.25);
  EXPECT_EQ(options.bounds.max_extra_param, 0.5);
}

TEST_F(RunOptionsTest, DefaultRunMatchesTheOptionDefaults) {
  // A run with the application's parameters behaves like the lower layers'
  // defaults, so tests of those layers see the run's behaviour.
  PoseRefinementOptions run;
  ApplyRunParameters(&run);
  const PoseRefinementOptions defaults;
  EXPECT_EQ(run.refine_focal_length, defaults.refine_focal_length);
  EXPECT_EQ(run.refine_extra_params, defaults.refine_extra_params);
  EXPECT_EQ(run.bound_camera_parameters, defaults.bound_camera_parameters);
  EXPECT_EQ(run.hold_camera_parameters, defaults.hold_camera_parameters);
  EXPECT_EQ(run.bounds.focal_length_ratio, defaults.bounds.focal_length_ratio);
  EXPECT_EQ(run.bounds.principal_point_fraction,
            defaults.bounds.principal_point_fraction);
  EXPECT_EQ(run.bounds.max_extra_param, defaults.bounds.max_extra_param);
}

}  // namespace
}  // namespace zephal
