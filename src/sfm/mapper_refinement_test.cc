/*
 * Tests the refinement helpers: the small-model tolerances, the stop rules of the local and global
 * rounds driven by stub callbacks that return fixed counts, track merging on a small synthetic
 * scene, and the snapshot folder. The expected values also pin default options. These are a local
 * threshold of 0.001 with two local rounds, and global solver defaults of function tolerance 1e-6,
 * gradient tolerance 1.0, parameter tolerance 0, 50 iterations and 100 linear-solver iterations.
 * Console output is captured to check the printed lines.
 */
#include "sfm/mapper_refinement.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

TEST(MapperRefinement, SmallModelsTightenTheGlobalTolerances) {
  struct Case {
    int small_model_iterations;
    size_t num_reg_images;
    double function_tolerance;
    double gradient_tolerance;
    int max_num_iterations;
    int max_linear_solver_iterations;
  };
  // The first two cases straddle the strictly-above-50 rule for the function tolerance. The third
  // shows a two-image model taking a 100-iteration limit above the global 50.
  const Case kCases[] = {
      {50, 9, 1e-6, 0.1, 50, 200},
      {51, 9, 1e-7, 0.1, 51, 200},
      {100, 2, 1e-7, 0.1, 100, 200},
      // From 10 images on the global options stay as they are.
      {100, 10, 1e-6, 1.0, 50, 100},
  };
  for (const Case& c : kCases) {
    ControllerOptions options;
    options.small_model_ba_max_num_iterations = c.small_model_iterations;
    const ceres::Solver::Options solver =
        GlobalBundleAdjustmentOptionsForModel(options, c.num_reg_images)
            .solver_options;
    SCOPED_TRACE(::testing::Message()
                 << c.small_model_iterations << " " << c.num_reg_images);
    EXPECT_DOUBLE_EQ(solver.function_tolerance, c.function_tolerance);
    EXPECT_DOUBLE_EQ(solver.gradient_tolerance, c.gradient_tolerance);
    // The global default is 0, so the tenfold shrink leaves it at 0 in every case.
    EXPECT_EQ(solver.parameter_tolerance, 0.0);
    EXPECT_EQ(solver.max_num_iterations, c.max_num_iterations);
    EXPECT_EQ(solver.max_linear_solver_iterations,
              c.max_linear_solver_iterations);
  }
}

TEST(MapperRefinement, LocalRoundsStopOnlyBelowTheThreshold) {
  // With the default threshold 0.001: 1 changed of 1000 adjusted equals it.
  struct Case {
    const char* name;
    LocalRoundCounts counts;
    int rounds;
    const char* changed_line;
  };
  // Worked shares: 1/1000 equals the threshold and goes on; 0/1001 is 0 and stops after one round;
  // 9/9 is 1; 0/0 is undefined, so both rounds run.
  const Case kCases[] = {
      {"equal goes on",
       {1, 0, 0, 1000},
       2,
       "  => Changed observations: 0.001000\n"},
      {"smaller stops",
       {0, 0, 0, 1001},
       1,
       "  => Changed observations: 0.000000\n"},
      {"sum of the three",
       {2, 3, 4, 9},
       2,
       "  => Changed observations: 1.000000\n"},
      {"nothing adjusted", {0, 0, 0, 0}, 2, "  => Changed observations: "},
  };
  for (const Case& c : kCases) {
    std::vector<int> loss_types;
    ::testing::internal::CaptureStdout();
    const int rounds = RunLocalRefinementRounds(
        ControllerOptions(), [&](const BundleAdjuster::Options& ba_options) {
          loss_types.push_back(ba_options.loss_function_type);
          return c.counts;
        });
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rounds, c.rounds) << c.name;
    // For the undefined case only the prefix is matched, since the printed text of that value
    // depends on the C library.
    EXPECT_NE(output.find(c.changed_line), std::string::npos)
        << c.name << ": " << output;
    // The first round alone uses the Cauchy loss.
    EXPECT_EQ(loss_types[0], kCauchyLoss) << c.name;
    // The second round's loss is checked only when the share did not stop the loop after the first
    // round.
    if (loss_types.size() > 1) {
      EXPECT_EQ(loss_types[1], kTrivialLoss);
    }
  }

  ::testing::internal::CaptureStdout();
  // 6 of 6000 is exactly 0.001, so both default rounds run and print the same four lines in the
  // order merged, completed, filtered, changed.
  RunLocalRefinementRounds(ControllerOptions(),
                           [](const BundleAdjuster::Options&) {
                             return LocalRoundCounts{1, 2, 3, 6000};
                           });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "  => Merged observations: 1\n"
            "  => Completed observations: 2\n"
            "  => Filtered observations: 3\n"
            "  => Changed observations: 0.001000\n"
            "  => Merged observations: 1\n"
            "  => Completed observations: 2\n"
            "  => Filtered observations: 3\n"
            "  => Changed observations: 0.001000\n");
}

TEST(MapperRefinement, GlobalRoundsStopBelowTheThresholdAndFilterImages) {
  ControllerOptions options;
  // Five allowed rounds, more than the three the changes need, so the stop must come from the
  // share.
  options.ba_global_max_refinements = 5;
  // Changes of 10, 5 and then 0 observations of 1000.
  const std::vector<size_t> changes = {10, 5, 0, 7, 7};
  size_t round = 0;
  int adjustments = 0;
  GlobalRefinementSteps steps;
  steps.count_observations = [] { return size_t{1000}; };
  steps.adjust = [&adjustments] { ++adjustments; };
  steps.merge_and_complete = [&] { return changes[round]; };
  // filter_points adds nothing and moves the round index on, so each round's share is the merge
  // count over 1000; the two 7s are never reached.
  steps.filter_points = [&] { return changes[round++] * 0; };
  steps.filter_images = [] { return size_t{2}; };

  ::testing::internal::CaptureStdout();
  // filter_images runs once after the loop, and its 2 is the return value.
  EXPECT_EQ(RunGlobalRefinementRounds(options, steps), 2u);
  const std::string output = ::testing::internal::GetCapturedStdout();
  // Only three rounds ran: 0.000000 is below the default global threshold, while 0.005000 is not.
  EXPECT_EQ(adjustments, 3);
  EXPECT_EQ(output,
            "  => Changed observations: 0.010000 1000\n"
            "  => Changed observations: 0.005000 1000\n"
            "  => Changed observations: 0.000000 1000\n");
}

TEST(MapperRefinement, TrackMergingWaitsForItsOption) {
  testing::SyntheticSceneOptions scene_options;
  scene_options.num_cameras = 3;
  scene_options.num_points = 200;
  scene_options.pixel_noise = 0.5;
  scene_options.seed = 11;
  const testing::SyntheticScene scene =
      testing::MakeSyntheticScene(scene_options);
  testing::SyntheticRun run(scene, {0, 1, 2});
  Reconstruction reconstruction;
  IncrementalMapper mapper(run.Input());
  mapper.BeginReconstruction(&reconstruction);
  ControllerOptions options;
  options.mapper.init_min_num_inliers = 50;
  options.mapper.init_min_tri_angle = 4.0;
  // Registers images 1 and 2 as the initial pair, so the mapper holds a model with tracks for
  // MergeAndCompleteTracks.
  ASSERT_TRUE(mapper.RegisterInitialImagePair(options.mapper, 1, 2));

  options.merge_all_tracks = false;
  ::testing::internal::CaptureStdout();
  MergeAndCompleteTracks(options, &mapper);
  const std::string output = ::testing::internal::GetCapturedStdout();
  // Only the presence of the completed line is checked, since its count depends on the scene.
  EXPECT_NE(output.find("  => Completed observations: "), std::string::npos);
  EXPECT_NE(output.find("  => Merged observations: 0\n"), std::string::npos)
      << output;
  // Ends the reconstruction begun above without discarding it.
  mapper.EndReconstruction(/*discard=*/false);
}

class SnapshotTest : public TempFolderTest {};

TEST_F(SnapshotTest, SnapshotIsATimeNamedFolderWithTheModel) {
  Reconstruction reconstruction;
  ::testing::internal::CaptureStdout();
  // Even an empty model gets a folder with all three text files.
  WriteSnapshot(reconstruction, folder_.string());
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("Creating snapshot"), std::string::npos);

  std::vector<boost::filesystem::path> folders;
  for (boost::filesystem::directory_iterator it(folder_), end; it != end;
       ++it) {
    folders.push_back(it->path());
  }
  // One call makes exactly one folder under folder_.
  ASSERT_EQ(folders.size(), 1u);
  const std::string name = folders[0].filename().string();
  // Ten characters, the zero-padded width of the millisecond name.
  EXPECT_EQ(name.size(), 10u) << name;
  EXPECT_NE(output.find("  => Writing to " + folders[0].string()),
            std::string::npos)
      << output;
  for (const char* file : {"cameras.txt", "images.txt", "points3D.txt"}) {
    EXPECT_TRUE(boost::filesystem::exists(folders[0] / file)) << file;
  }
}

}  // namespace
}  // namespace zephal
