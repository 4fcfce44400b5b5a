/*
 * Tests ApplyRunParameters by setting the global run parameters and `switches`, building options
 * through it, and reading them back. The values are read from the loop record, its Mapper() and
 * Triangulation() views, and the local and global bundle adjustment options derived from it. The
 * fixture resets the run parameters before and after each test, so no value leaks from one test to
 * the next. The cases cover the refinement switches, that each flag switch drives exactly one
 * field, the normalisation digit, that numbers and bounds arrive everywhere, and that an untouched
 * run equals a default-constructed record.
 */
#include "engine/mapping_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sfm/run_parameters.h"

namespace zephal {
namespace {

using Options = IncrementalMapperController::Options;

// The options of a run with the current run parameters.
Options RunOptions() {
  // Starts from a default-constructed record, so any field ApplyRunParameters leaves alone keeps
  // its default.
  Options options;
  ApplyRunParameters(&options);
  return options;
}

class MappingOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunParameters(); }
  void TearDown() override { ResetRunParameters(); }
};

TEST_F(MappingOptionsTest, SwitchesOnlyTurnRefinementOff) {
  struct Case {
    const char* switch_chars;  // characters 11, 12 and 13
    bool refine;               // the record's refine flags
    bool focal;
    bool principal_point;
    bool extra;
  };
  // Each row holds switch characters 11 to 13 (focal, principal point, extra), the record's refine
  // flags, and the expected result. "011" clears only focal, and "" leaves characters 11 to 13 off
  // the string. With the refine flags false nothing is refined even with all three switches on, so
  // the switches can only turn refinement off.
  const Case kCases[] = {
      {"111", true, true, true, true},     {"011", true, false, true, true},
      {"101", true, true, false, true},    {"110", true, true, true, false},
      {"", true, false, false, false},  // characters past the end read as off
      {"111", false, false, false, false},  // never on
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.switch_chars << " " << c.refine);
    // The fixed prefix is 11 characters long, so the case's characters land exactly at positions
    // 11, 12 and 13.
    switches = std::string("10111110019") + c.switch_chars;
    Options options = RunOptions();
    // Set after ApplyRunParameters, which does not touch these flags, so the outcome depends on
    // the switches and the flags together.
    options.ba_refine_focal_length = c.refine;
    options.ba_refine_principal_point = c.refine;
    options.ba_refine_extra_params = c.refine;
    const BundleAdjuster::Options local =
        IncrementalMapperController::LocalBundleAdjustmentOptions(options);
    const BundleAdjuster::Options global =
        IncrementalMapperController::GlobalBundleAdjustmentOptions(options);
    for (const BundleAdjuster::Options* ba : {&local, &global}) {
      EXPECT_EQ(ba->refine_focal_length, c.focal);
      EXPECT_EQ(ba->refine_principal_point, c.principal_point);
      EXPECT_EQ(ba->refine_extra_params, c.extra);
    }
    // The pose refinement of a new image obeys the same switches.
    const IncrementalMapper::Options mapper = options.Mapper();
    // The test takes a parameter as refined for the new image's pose only when both its refine
    // flag and its allow flag are set. The principal point is not checked here.
    EXPECT_EQ(mapper.abs_pose_refine_focal_length &&
                  mapper.abs_pose_allow_refine_focal_length,
              c.focal);
    EXPECT_EQ(mapper.abs_pose_refine_extra_params &&
                  mapper.abs_pose_allow_refine_extra_params,
              c.extra);
  }
}

TEST_F(MappingOptionsTest, EachSwitchSetsItsOwnField) {
  using Field = std::function<bool(const Options&)>;
  // Pairs each flag switch with a reader of the one field it should set. Where the field lives in
  // a nested record, the reader goes through Mapper() or Triangulation().
  const std::vector<std::pair<Switch, Field>> kFields = {
      {kSwitchPoseRefinementBounds,
       [](const Options& o) {
         return o.Mapper().abs_pose_bound_camera_parameters;
       }},
      {kSwitchPoseRefinementHoldFocal,
       [](const Options& o) {
         return o.Mapper().abs_pose_hold_camera_parameters;
       }},
      {kSwitchRetriangulateCreate,
       [](const Options& o) { return o.Triangulation().retriangulate_create; }},
      {kSwitchRetriangulateContinue,
       [](const Options& o) {
         return o.Triangulation().retriangulate_continue;
       }},
      {kSwitchMergeAllTracks,
       [](const Options& o) { return o.merge_all_tracks; }},
      {kSwitchLocalBAMergeTracks,
       [](const Options& o) { return o.Mapper().local_ba_merge_tracks; }},
      {kSwitchLocalBACompleteImageTracks,
       [](const Options& o) {
         return o.Mapper().local_ba_complete_image_tracks;
       }},
      {kSwitchPrintRandomSamples,
       [](const Options& o) { return o.Mapper().print_ransac_samples; }},
      {kSwitchPrintTriangulation,
       [](const Options& o) { return o.Triangulation().print_tracks; }},
      {kSwitchHoldPrincipalPointOnBound,
       [](const Options& o) { return o.hold_principal_point_on_bound; }},
  };
  for (size_t on = 0; on < kFields.size(); ++on) {
    // All 16 characters start off, then only the switch under test is turned on; the normalisation
    // and refinement switches stay off throughout.
    switches = std::string(16, '0');
    switches[kFields[on].first] = '1';
    SCOPED_TRACE(switches);
    const Options options = RunOptions();
    for (size_t field = 0; field < kFields.size(); ++field) {
      // Each field must be true for its own switch and false for every other, which catches a
      // field wired to the wrong switch or two fields sharing one.
      EXPECT_EQ(kFields[field].second(options), field == on) << field;
    }
  }
}

TEST_F(MappingOptionsTest, NormalisationExtentIsTheDigitUnderSwitchNine) {
  struct Case {
    const char* switches;
    double extent;
  };
  // Traced: "101111100191110" has switch 9 on and '9' at character 10, so the extent is 9.
  // "101111100101110" has '0' there, giving 0, and "1011111001x1110" has a letter, giving 0.
  // "101111100091110" has the digit 9 but switch 9 off, giving 0. "1011111001" ends before
  // character 10, giving 0.
  const Case kCases[] = {
      {"101111100191110", 9}, {"101111100151110", 5}, {"101111100101110", 0},
      {"1011111001x1110", 0}, {"101111100091110", 0}, {"1011111001", 0},
  };
  for (const Case& c : kCases) {
    switches = c.switches;
    EXPECT_EQ(RunOptions().Mapper().global_ba_normalize_extent, c.extent)
        << c.switches;
  }
}

TEST_F(MappingOptionsTest, NumbersAndBoundsComeFromTheRunParameters) {
  arg_mapper_abs_pose_max_error = 7.5;
  arg_mapper_abs_pose_min_num_inliers = 44;
  arg_mapper_ba_local_num_images = 4;
  arg_mapper_filter_max_reproj_error = 2.5;
  arg_mapper_filter_min_tri_angle = 3.5;
  arg_mapper_tri_min_angle = 0.75;
  arg_mapper_max_extra_param = 0.5;
  arg_mapper_ba_global_max_refinement_change = 0.002;
  arg_mapper_max_points_per_image = 300;
  // A negative count, expected back unchanged, so the value is copied as it stands.
  arg_mapper_refine_principal_point_min_images = -1;
  arg_mapper_small_model_ba_max_num_iterations = 40;
  arg_bundle_bounds_focal_length_ratio = 1.05;
  arg_bundle_bounds_principal_point_fraction = 0.25;
  const Options options = RunOptions();

  const IncrementalMapper::Options mapper = options.Mapper();
  EXPECT_EQ(mapper.abs_pose_max_error, 7.5);
  EXPECT_EQ(mapper.abs_pose_min_num_inliers, 44);
  EXPECT_EQ(mapper.local_ba_num_images, 4);
  EXPECT_EQ(mapper.filter_max_reproj_error, 2.5);
  EXPECT_EQ(mapper.filter_min_tri_angle, 3.5);
  // ApplyRunParameters sets the largest extra parameter only on the loop record, so these two
  // checks expect Mapper() and Triangulation() to pass it on.
  EXPECT_EQ(mapper.max_extra_param, 0.5);
  EXPECT_EQ(options.Triangulation().min_angle, 0.75);
  EXPECT_EQ(options.Triangulation().max_extra_param, 0.5);
  EXPECT_EQ(options.ba_global_max_refinement_change, 0.002);
  EXPECT_EQ(options.max_points_per_image, 300);
  EXPECT_EQ(options.refine_principal_point_min_images, -1);
  EXPECT_EQ(options.small_model_ba_max_num_iterations, 40);

  // Every bundle adjustment and pose refinement has the run's bounds.
  const BundleAdjuster::Options local =
      IncrementalMapperController::LocalBundleAdjustmentOptions(options);
  const BundleAdjuster::Options global =
      IncrementalMapperController::GlobalBundleAdjustmentOptions(options);
  // The bounds must reach the new image's pose refinement and both bundle adjustments, all from
  // the loop's single camera_bounds.
  for (const CameraParameterBoundsOptions* bounds :
       {&mapper.camera_bounds, &local.camera_bounds, &global.camera_bounds}) {
    EXPECT_EQ(bounds->focal_length_ratio, 1.05);
    EXPECT_EQ(bounds->principal_point_fraction, 0.25);
    EXPECT_EQ(bounds->max_extra_param, 0.5);
  }
}

TEST_F(MappingOptionsTest, DefaultRunKeepsTheLibraryDefaults) {
  // A run with the application's parameters behaves like the options'
  // defaults, so the mapping library's tests see the run's behaviour. The
  // record's own largest extra parameter and global refinement change are
  // the option keys' and differ.
  const Options run = RunOptions();
  // Not passed through ApplyRunParameters, so these are the record's built-in defaults, compared
  // field by field with a run whose parameters were just reset.
  const Options defaults;
  const IncrementalMapper::Options& m = run.mapper;
  const IncrementalMapper::Options& d = defaults.mapper;
  EXPECT_EQ(m.abs_pose_max_error, d.abs_pose_max_error);
  EXPECT_EQ(m.abs_pose_min_num_inliers, d.abs_pose_min_num_inliers);
  EXPECT_EQ(m.local_ba_num_images, d.local_ba_num_images);
  EXPECT_EQ(m.filter_max_reproj_error, d.filter_max_reproj_error);
  EXPECT_EQ(m.filter_min_tri_angle, d.filter_min_tri_angle);
  EXPECT_EQ(m.abs_pose_bound_camera_parameters,
            d.abs_pose_bound_camera_parameters);
  EXPECT_EQ(m.abs_pose_hold_camera_parameters,
            d.abs_pose_hold_camera_parameters);
  EXPECT_EQ(m.print_ransac_samples, d.print_ransac_samples);
  EXPECT_EQ(m.local_ba_merge_tracks, d.local_ba_merge_tracks);
  EXPECT_EQ(m.local_ba_complete_image_tracks, d.local_ba_complete_image_tracks);
  EXPECT_EQ(m.global_ba_normalize_extent, d.global_ba_normalize_extent);
  EXPECT_EQ(run.triangulation.min_angle, defaults.triangulation.min_angle);
  EXPECT_EQ(run.triangulation.retriangulate_create,
            defaults.triangulation.retriangulate_create);
  EXPECT_EQ(run.triangulation.retriangulate_continue,
            defaults.triangulation.retriangulate_continue);
  EXPECT_EQ(run.triangulation.print_tracks,
            defaults.triangulation.print_tracks);
  EXPECT_EQ(run.max_points_per_image, defaults.max_points_per_image);
  EXPECT_EQ(run.refine_principal_point_min_images,
            defaults.refine_principal_point_min_images);
  EXPECT_EQ(run.small_model_ba_max_num_iterations,
            defaults.small_model_ba_max_num_iterations);
  EXPECT_EQ(run.merge_all_tracks, defaults.merge_all_tracks);
  EXPECT_EQ(run.allow_refine_focal_length, defaults.allow_refine_focal_length);
  EXPECT_EQ(run.allow_refine_principal_point,
            defaults.allow_refine_principal_point);
  EXPECT_EQ(run.allow_refine_extra_params, defaults.allow_refine_extra_params);
  EXPECT_EQ(run.camera_bounds.focal_length_ratio,
            defaults.camera_bounds.focal_length_ratio);
  EXPECT_EQ(run.camera_bounds.principal_point_fraction,
            defaults.camera_bounds.principal_point_fraction);
  EXPECT_EQ(run.camera_bounds.max_extra_param,
            defaults.camera_bounds.max_extra_param);
  // The application's 15 switches leave the principal point's holds to
  // Ceres's own bounds, as the desktop application's runs always had them.
  EXPECT_FALSE(run.hold_principal_point_on_bound);
  EXPECT_EQ(run.hold_principal_point_on_bound,
            defaults.hold_principal_point_on_bound);
}

}  // namespace
}  // namespace zephal
