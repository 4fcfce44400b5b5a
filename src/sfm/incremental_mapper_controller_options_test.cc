/*
 * Tests the controller's options record. Check() must report only the first field out of range,
 * with the expected message on the final line of standard error. The mapper and triangulator
 * conversions must overlay the controller-wide fields on the nested records while keeping the
 * rest. The local and global bundle adjustment options must share a common base but differ in
 * loss, tolerance, iteration cap and progress output. A fixture helper captures what Check()
 * writes so each failure text can be matched.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "sfm/incremental_mapper_controller.h"

namespace zephal {
namespace {

using Options = IncrementalMapperController::Options;

class ControllerOptionsTest : public ::testing::Test {
 protected:
  // Check's result, with what it wrote to standard error.
  static bool CheckWithOutput(const Options& options, std::string* output) {
    ::testing::internal::CaptureStderr();
    const bool ok = options.Check();
    *output = ::testing::internal::GetCapturedStderr();
    return ok;
  }
};

TEST_F(ControllerOptionsTest, CheckNamesTheFirstFieldOutOfRange) {
  std::string output;
  // The default record must pass and write nothing, so each failure below comes from the fields
  // the case spoils.
  EXPECT_TRUE(CheckWithOutput(Options(), &output));
  EXPECT_EQ(output, "");

  // Each case sets one field out of range and gives a fragment that the controller's failure line
  // must contain. The cases follow the order of the checks in Check().
  struct Case {
    void (*spoil)(Options*);
    const char* message;
  };
  // The messages print each operand with its own type. A double left side of zero prints as
  // 0.000000, while the integer literal 0 on the right prints as 0 and the literal 1.0 as
  // 1.000000.
  const Case kCases[] = {
      {[](Options* o) { o->min_num_matches = 0; },
       "min_num_matches > 0 (0 vs. 0)"},
      {[](Options* o) { o->max_num_models = 0; }, "max_num_models > 0"},
      {[](Options* o) { o->max_model_overlap = 0; }, "max_model_overlap > 0"},
      {[](Options* o) { o->min_model_size = -1; },
       "min_model_size >= 0 (-1 vs. 0)"},
      {[](Options* o) { o->init_num_trials = 0; }, "init_num_trials > 0"},
      {[](Options* o) { o->min_focal_length_ratio = 0; },
       "min_focal_length_ratio > 0 (0.000000 vs. 0)"},
      {[](Options* o) { o->max_focal_length_ratio = 0; },
       "max_focal_length_ratio > 0"},
      {[](Options* o) { o->max_extra_param = -1; }, "max_extra_param >= 0"},
      {[](Options* o) { o->ba_local_num_images = 1; },
       "ba_local_num_images >= 2 (1 vs. 2)"},
      {[](Options* o) { o->ba_local_max_num_iterations = -1; },
       "ba_local_max_num_iterations >= 0"},
      {[](Options* o) { o->ba_global_images_ratio = 1.0; },
       "ba_global_images_ratio > 1.0 (1.000000 vs. 1.000000)"},
      {[](Options* o) { o->ba_global_points_ratio = 1.0; },
       "ba_global_points_ratio > 1.0"},
      {[](Options* o) { o->ba_global_images_freq = 0; },
       "ba_global_images_freq > 0"},
      {[](Options* o) { o->ba_global_points_freq = 0; },
       "ba_global_points_freq > 0"},
      {[](Options* o) { o->ba_global_max_num_iterations = 0; },
       "ba_global_max_num_iterations > 0"},
      {[](Options* o) { o->ba_local_max_refinements = 0; },
       "ba_local_max_refinements > 0"},
      {[](Options* o) { o->ba_local_max_refinement_change = -1; },
       "ba_local_max_refinement_change >= 0"},
      {[](Options* o) { o->ba_global_max_refinements = 0; },
       "ba_global_max_refinements > 0"},
      {[](Options* o) { o->ba_global_max_refinement_change = -1; },
       "ba_global_max_refinement_change >= 0"},
      {[](Options* o) { o->snapshot_images_freq = -1; },
       "snapshot_images_freq >= 0"},
      {[](Options* o) { o->mapper.init_max_error = 0; },
       "Check failed: Mapper().Check()"},
      {[](Options* o) { o->triangulation.create_max_angle_error = 0; },
       "Check failed: Triangulation().Check()"},
  };
  // The last case spoils a field of the triangulation record, whose check comes after all the
  // others.
  const Case& last = kCases[std::size(kCases) - 1];
  for (const Case& c : kCases) {
    Options options;
    // A fault of the last check is never reached after an earlier one.
    if (&c != &last) last.spoil(&options);
    // The case's own field is spoiled after the last one's; for the last case itself only its own
    // fault is present.
    c.spoil(&options);
    EXPECT_FALSE(CheckWithOutput(options, &output)) << c.message;
    // The nested records write their own line first; the controller's line
    // comes last.
    ASSERT_FALSE(output.empty());
    // Searching back from size() - 2 skips the trailing newline to find the start of the final
    // line. For two one-character lines, size is 4, the search starts at index 2 and finds the
    // newline at 1. With a single line it finds none, and the whole output is taken.
    const size_t line_start = output.rfind('\n', output.size() - 2);
    const std::string line =
        output.substr(line_start == std::string::npos ? 0 : line_start + 1);
    // rfind with position 0 can match only at the start, so this tests that the line begins with
    // the controller's fixed file name rather than this file's.
    EXPECT_EQ(line.rfind("[incremental_mapper.cc:", 0), 0u) << output;
    EXPECT_NE(line.find(c.message), std::string::npos) << output;
    // Direct comparison failures, whose messages do not start with 'C', must leave the spoiled
    // triangulation field silent, so the output is the single controller line. Nested failures add
    // their own line first and are excluded.
    if (&c != &last && c.message[0] != 'C') {
      EXPECT_EQ(line, output) << "one line only: " << output;
    }
  }
}

// Mapper() does not copy ba_local_num_images, so the mapper keeps its own count of 4 even though
// the controller's says 9.
TEST_F(ControllerOptionsTest, MappersLocalImageCountIsTheOneUsed) {
  Options options;
  options.ba_local_num_images = 9;
  options.mapper.local_ba_num_images = 4;
  EXPECT_EQ(options.Mapper().local_ba_num_images, 4);

  std::string output;
  // A mapper count of 1 fails the nested check while the controller's 9 still passes its >= 2
  // check, so the failure is reported through Mapper().Check().
  options.mapper.local_ba_num_images = 1;
  EXPECT_FALSE(CheckWithOutput(options, &output));
  EXPECT_NE(output.find("Check failed: Mapper().Check()"), std::string::npos)
      << output;
}

TEST_F(ControllerOptionsTest, ConversionsLayTheRecordOverTheBaseRecords) {
  Options options;
  // Sets the controller-wide fields that Mapper() and Triangulation() copy, plus unrelated fields
  // of both nested records that must survive the conversion.
  options.ba_refine_focal_length = false;
  options.ba_refine_extra_params = false;
  options.allow_refine_focal_length = false;
  options.allow_refine_extra_params = false;
  options.camera_bounds.focal_length_ratio = 1.05;
  options.min_focal_length_ratio = 0.2;
  options.max_focal_length_ratio = 5.0;
  options.max_extra_param = 0.5;
  options.num_threads = 3;
  options.mapper.init_min_num_inliers = 77;
  options.mapper.abs_pose_max_error = 99.0;
  options.triangulation.min_angle = 9.0;
  options.triangulation.re_min_ratio = 0.4;

  // Each refine flag and permission of the pose estimator follows the controller field it is
  // copied from, one to one.
  const IncrementalMapper::Options mapper = options.Mapper();
  EXPECT_FALSE(mapper.abs_pose_refine_focal_length);
  EXPECT_FALSE(mapper.abs_pose_refine_extra_params);
  EXPECT_FALSE(mapper.abs_pose_allow_refine_focal_length);
  EXPECT_FALSE(mapper.abs_pose_allow_refine_extra_params);
  EXPECT_EQ(mapper.camera_bounds.focal_length_ratio, 1.05);
  EXPECT_EQ(mapper.min_focal_length_ratio, 0.2);
  EXPECT_EQ(mapper.max_focal_length_ratio, 5.0);
  EXPECT_EQ(mapper.max_extra_param, 0.5);
  EXPECT_EQ(mapper.num_threads, 3);
  // Kept from the base.
  EXPECT_EQ(mapper.init_min_num_inliers, 77);
  EXPECT_EQ(mapper.abs_pose_max_error, 99.0);

  const IncrementalTriangulator::Options tri = options.Triangulation();
  EXPECT_EQ(tri.min_angle, 9.0);     // kept from the base
  EXPECT_EQ(tri.re_min_ratio, 0.4);  // kept from the base
  EXPECT_EQ(tri.min_focal_length_ratio, 0.2);
  EXPECT_EQ(tri.max_focal_length_ratio, 5.0);
  EXPECT_EQ(tri.max_extra_param, 0.5);
}

TEST_F(ControllerOptionsTest, LocalAndGlobalBundleAdjustmentOptions) {
  Options options;
  options.ba_refine_principal_point = true;
  options.num_threads = 2;
  options.camera_bounds.principal_point_fraction = 0.25;
  options.hold_principal_point_on_bound = true;
  // A refine flag counts only where its permission allows it too.
  options.allow_refine_extra_params = false;
  const BundleAdjuster::Options local =
      IncrementalMapperController::LocalBundleAdjustmentOptions(options);
  const BundleAdjuster::Options global =
      IncrementalMapperController::GlobalBundleAdjustmentOptions(options);

  // The expected caps of 25 and 50 are the defaults of ba_local_max_num_iterations and
  // ba_global_max_num_iterations, since the test sets neither.
  EXPECT_EQ(local.loss_function_type, kCauchyLoss);
  EXPECT_EQ(global.loss_function_type, kTrivialLoss);
  EXPECT_EQ(local.solver_options.function_tolerance, 0.0);
  EXPECT_EQ(global.solver_options.function_tolerance, 1e-6);
  EXPECT_EQ(local.solver_options.max_num_iterations, 25);
  EXPECT_EQ(global.solver_options.max_num_iterations, 50);
  EXPECT_FALSE(local.solver_options.minimizer_progress_to_stdout);
  EXPECT_TRUE(global.solver_options.minimizer_progress_to_stdout);
  // Both records come from the common base. refine_extra_params is false because its permission
  // was cleared, while focal length and principal point refinement stay on with their permissions
  // left at default.
  for (const BundleAdjuster::Options* ba : {&local, &global}) {
    EXPECT_EQ(ba->loss_function_scale, 1.0);
    EXPECT_TRUE(ba->refine_focal_length);
    EXPECT_TRUE(ba->refine_principal_point);
    EXPECT_FALSE(ba->refine_extra_params);
    EXPECT_TRUE(ba->print_summary);
    EXPECT_EQ(ba->solver_options.gradient_tolerance, 1.0);
    EXPECT_EQ(ba->solver_options.parameter_tolerance, 0.0);
    EXPECT_EQ(ba->solver_options.max_linear_solver_iterations, 100);
    EXPECT_EQ(ba->solver_options.num_threads, 2);
    EXPECT_EQ(ba->camera_bounds.principal_point_fraction, 0.25);
    EXPECT_TRUE(ba->hold_principal_point_on_bound);
    // Untouched settings of the adjuster's defaults.
    EXPECT_EQ(ba->solver_options.max_num_consecutive_invalid_steps, 10);
  }
}

}  // namespace
}  // namespace zephal
