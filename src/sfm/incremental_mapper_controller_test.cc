/*
 * Runs the incremental mapper controller end to end on small synthetic scenes and checks its
 * outcomes. These are how many models it keeps, which images they register, the text it prints,
 * and the debug snapshots and progress values it reports through callbacks. The fixture builds a
 * controller per call from options_ and a shared manager_, which persist across calls within a
 * test, so tests that reconstruct twice clear the manager first. One test drives
 * ReconstructWithRelaxation directly to trace the sequence of relaxed initialization thresholds.
 * Two tests check the fatal paths for a multi-model resume and a bad mapper option.
 */
#include "sfm/incremental_mapper_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

using testing::MakeSyntheticScene;
using testing::SyntheticRun;
using testing::SyntheticScene;
using testing::SyntheticSceneOptions;

// A fixed seed makes every scene of the same size and baseline identical across runs; each has 200
// points with half a pixel of noise.
SyntheticScene MakeScene(const int num_cameras, const double baseline) {
  SyntheticSceneOptions options;
  options.num_cameras = num_cameras;
  options.num_points = 200;
  options.baseline = baseline;
  options.pixel_noise = 0.5;
  options.seed = 11;
  return MakeSyntheticScene(options);
}

// The pairs among each group of `group_size` consecutive cameras.
std::vector<std::pair<int, int>> GroupPairs(const int num_groups,
                                            const int group_size) {
  // For two groups of three, this gives (0,1), (0,2), (1,2), (3,4), (3,5) and (4,5); no pair joins
  // cameras of different groups.
  std::vector<std::pair<int, int>> pairs;
  for (int g = 0; g < num_groups; ++g) {
    for (int i = 0; i < group_size; ++i) {
      for (int j = i + 1; j < group_size; ++j) {
        pairs.emplace_back(g * group_size + i, g * group_size + j);
      }
    }
  }
  return pairs;
}

// Camera indices 0 to num_cameras - 1, in order.
std::vector<int> Cameras(const int num_cameras) {
  std::vector<int> cameras;
  for (int c = 0; c < num_cameras; ++c) cameras.push_back(c);
  return cameras;
}

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scenes' baseline gives angles of about 7 to 14 degrees.
    options_.mapper.init_min_num_inliers = 50;
    options_.mapper.init_min_tri_angle = 4.0;
    // The synthetic images have no photographs to colour from.
    options_.extract_colors = false;
  }

  // Runs one reconstruction call over `input` and returns what it printed.
  std::string Reconstruct(const MappingInput& input) {
    // The controller is given a pointer to options_. Reconstruct receives options_.Mapper(), so
    // changes a test makes to options_.mapper take effect.
    IncrementalMapperController controller(&options_, "photos", "", input,
                                           &manager_);
    controller.SetDebugSnapshotFunction(
        [this](const Reconstruction&, int sequence, int stage) {
          snapshots_.emplace_back(sequence, stage);
        });
    controller.SetProgressFunction([this](const std::vector<int32_t>& values) {
      progress_.push_back(values);
    });
    ::testing::internal::CaptureStdout();
    // If reconstruction throws, the captured output is written to standard error before
    // rethrowing, so the capture ends and what was printed stays visible.
    try {
      controller.Reconstruct(options_.Mapper());
    } catch (...) {
      std::cerr << ::testing::internal::GetCapturedStdout();
      throw;
    }
    return ::testing::internal::GetCapturedStdout();
  }

  // Counts occurrences, overlapping ones included, since each search resumes one past the previous
  // hit.
  static int Count(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + 1)) {
      ++count;
    }
    return count;
  }

  IncrementalMapperController::Options options_;
  ReconstructionManager manager_;
  // Each snapshot entry is its attempt number and stage; each progress entry is one reported value
  // list.
  std::vector<std::pair<int, int>> snapshots_;
  std::vector<std::vector<int32_t>> progress_;
};

// Only points with index below 30 are kept: 30 correspondences against the 50 inliers SetUp
// requires. No initial pair qualifies, so nothing is added to the manager.
TEST_F(ControllerTest, TooFewCorrespondencesGiveNoInitialPair) {
  const SyntheticScene scene = MakeScene(2, 1.0);
  // 30 correspondences, fewer than the initial pair needs.
  SyntheticRun run(scene, {0, 1}, {}, [](int, int k) { return k < 30; });
  const std::string output = Reconstruct(run.Input());
  EXPECT_NE(output.find("  => No good initial image pair found.\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(manager_.Size(), 0u);
}

TEST_F(ControllerTest, DisconnectedGroupsGiveTwoModels) {
  const SyntheticScene scene = MakeScene(6, 1.0);
  // Six cameras in two groups of three, with pairs only inside a group, must give two separate
  // models of three images each.
  SyntheticRun run(scene, Cameras(6), GroupPairs(2, 3));
  const std::string output = Reconstruct(run.Input());
  ASSERT_EQ(manager_.Size(), 2u) << output;
  EXPECT_EQ(manager_.Get(0).NumRegImages(), 3u);
  EXPECT_EQ(manager_.Get(1).NumRegImages(), 3u);
  // The attempt numbers of the debug snapshots: 2 for the initial pair (two
  // stages), then one per registration attempt.
  ASSERT_GE(snapshots_.size(), 2u);
  EXPECT_EQ(snapshots_[0], std::make_pair(2, 0));
  EXPECT_EQ(snapshots_[1], std::make_pair(2, 1));
  EXPECT_EQ(snapshots_[2], std::make_pair(3, 0));

  // Each round reports the loaded images, the models so far and the
  // registered images of each: the first round of each model and the last.
  const std::vector<std::vector<int32_t>> kReported[] = {
      {{6, 1, 2}, {6, 1, 3}}, {{6, 2, 3, 2}, {6, 2, 3, 3}}};
  for (const auto& reported : kReported) {
    EXPECT_NE(std::find(progress_.begin(), progress_.end(), reported.front()),
              progress_.end());
    EXPECT_NE(std::find(progress_.begin(), progress_.end(), reported.back()),
              progress_.end());
  }
  // The first report is of the first model holding two images; the last is after the second model
  // reached three.
  EXPECT_EQ(progress_.front(), kReported[0].front());
  EXPECT_EQ(progress_.back(), kReported[1].back());
  // The list size is the model count plus two; for {6, 2, 3, 3}, values[1] is 2 and the size is 4.
  for (const std::vector<int32_t>& values : progress_) {
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values.size(), static_cast<size_t>(values[1]) + 2);
  }
}

TEST_F(ControllerTest, NoFifthModelIsMade) {
  // Five disconnected groups could each form a model; the expected four shows the controller stops
  // before a fifth.
  const SyntheticScene scene = MakeScene(15, 1.0);
  SyntheticRun run(scene, Cameras(15), GroupPairs(5, 3));
  const std::string output = Reconstruct(run.Input());
  EXPECT_EQ(manager_.Size(), 4u) << output;
}

TEST_F(ControllerTest, TwoImageModelIsKeptWithoutMultipleModelsOrImages) {
  const SyntheticScene scene = MakeScene(3, 1.0);
  // Camera 2 has no correspondences; the model can only hold cameras 0, 1.
  // With multiple models a model needs min(3, extracted images) images.
  struct Case {
    bool multiple_models;
    size_t num_extracted_images;
    bool kept;
  };
  // With multiple models and three extracted images, a model needs min(3, 3) = 3 images, more than
  // the two available, so it is dropped. With two extracted images it needs min(3, 2) = 2, so the
  // model is kept.
  for (const Case c :
       {Case{true, 3, false}, Case{false, 3, true}, Case{true, 2, true}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.multiple_models << " " << c.num_extracted_images);
    SyntheticRun run(scene, {0, 1, 2}, {{0, 1}});
    MappingInput input = run.Input();
    input.num_extracted_images = c.num_extracted_images;
    // options_ and manager_ carry over between cases, so the manager is emptied and the flag set
    // anew each time.
    manager_.Clear();
    options_.multiple_models = c.multiple_models;
    const std::string output = Reconstruct(input);
    if (!c.kept) {
      EXPECT_EQ(manager_.Size(), 0u) << output;
    } else {
      ASSERT_EQ(manager_.Size(), 1u) << output;
      EXPECT_EQ(manager_.Get(0).NumRegImages(), 2u);
      // Exactly one initialization line, so the kept model came from the first attempt and no
      // further pair was tried.
      EXPECT_EQ(Count(output, "Initializing with image pair"), 1);
    }
  }
}

TEST_F(ControllerTest, WeakBaselineRelaxesAndStillReconstructs) {
  // A baseline of 0.4 gives smaller angles than the scenes of baseline 1.0, and the minimum of 16
  // degrees lies above those. The first initialization must therefore fail and relaxation is
  // needed.
  const SyntheticScene scene = MakeScene(3, 0.4);
  SyntheticRun run(scene, {0, 1, 2});
  options_.mapper.init_min_tri_angle = 16.0;
  IncrementalMapperController controller(&options_, "photos", "", run.Input(),
                                         &manager_);
  ::testing::internal::CaptureStdout();
  // Start and Wait run the controller through its threaded entry point instead of calling
  // Reconstruct directly; that path also prints the elapsed time.
  controller.Start();
  controller.Wait();
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("  => Relaxing the initialization constraints.\n"),
            std::string::npos);
  EXPECT_GE(manager_.Size(), 1u) << output;
  EXPECT_NE(output.find("Elapsed time"), std::string::npos) << output;
}

TEST(ReconstructWithRelaxationTest, HalvesInliersThenAngleUntilDone) {
  // Attempts while no model results: the default minima, then inliers and
  // angle halved in turn; a model after attempt k ends the relaxation there.
  const std::vector<std::pair<int, double>> kAllAttempts = {
      {100, 16.0}, {50, 16.0}, {50, 8.0}, {25, 8.0}, {25, 4.0}};
  // model_after runs one past the list, so the last iteration covers a model that never appears:
  // all five attempts are made and relaxation stops there.
  for (size_t model_after = 1; model_after <= kAllAttempts.size() + 1;
       ++model_after) {
    SCOPED_TRACE(model_after);
    std::vector<std::pair<int, double>> attempts;
    ::testing::internal::CaptureStdout();
    // The done predicate turns true once model_after attempts were made. For example, with 3 the
    // attempts are (100, 16), (50, 16) and (50, 8), and two relaxation lines are printed.
    ReconstructWithRelaxation(
        IncrementalMapperController::Options().Mapper(),
        [&] { return attempts.size() >= model_after; },
        [&](const IncrementalMapper::Options& options) {
          attempts.emplace_back(options.init_min_num_inliers,
                                options.init_min_tri_angle);
        });
    const std::string output = ::testing::internal::GetCapturedStdout();
    const size_t expected = std::min(model_after, kAllAttempts.size());
    const std::vector<std::pair<int, double>> expected_attempts(
        kAllAttempts.begin(), kAllAttempts.begin() + expected);
    EXPECT_EQ(attempts, expected_attempts);
    std::string lines;
    // The message precedes each attempt after the first, so k attempts print k - 1 lines.
    for (size_t i = 1; i < expected; ++i) {
      lines += "  => Relaxing the initialization constraints.\n";
    }
    EXPECT_EQ(output, lines);
  }
}

TEST_F(ControllerTest, AGivenInitialPairIsUsedOrReportedMissing) {
  const SyntheticScene scene = MakeScene(3, 1.0);
  SyntheticRun run(scene, Cameras(3));
  // Ids 1 and 3 both exist among the three images, so the given pair is used once and no other
  // initialization is tried.
  options_.init_image_id1 = 1;
  options_.init_image_id2 = 3;
  std::string output = Reconstruct(run.Input());
  EXPECT_NE(output.find("Initializing with image pair #1 and #3"),
            std::string::npos)
      << output;
  EXPECT_EQ(Count(output, "Initializing with image pair"), 1);
  ASSERT_EQ(manager_.Size(), 1u) << output;
  EXPECT_EQ(manager_.Get(0).NumRegImages(), 3u);

  manager_.Clear();
  // Id 9 is beyond the three images, so the controller reports the pair missing and makes no
  // model.
  options_.init_image_id2 = 9;
  output = Reconstruct(run.Input());
  EXPECT_NE(output.find("  => Initial image pair #1 and #9 do not exist.\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(Count(output, "Initializing with image pair"), 0);
  EXPECT_EQ(manager_.Size(), 0u);
}

TEST_F(ControllerTest, ResumingFromTwoModelsIsFatal) {
  // Two reconstructions are already in the manager, but resuming accepts only one, so the
  // controller aborts.
  manager_.Add();
  manager_.Add();
  EXPECT_DEATH(Reconstruct(MappingInput()),
               "Can only resume from a single reconstruction, but multiple "
               "are given.");
}

TEST_F(ControllerTest, MappersLocalImageCountBelowTwoIsFatal) {
  // The constructor checks the options, so a mapper local image count of 1 aborts. The death
  // pattern escapes the parentheses of Mapper().Check().
  options_.mapper.local_ba_num_images = 1;
  EXPECT_DEATH(
      IncrementalMapperController(&options_, "", "", MappingInput(), &manager_),
      "Mapper\\(\\).Check\\(\\)");
}

}  // namespace
}  // namespace zephal
