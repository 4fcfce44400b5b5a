/*
 * Tests ReconstructLoadedImages and the model export on synthetic scenes, each test in its own
 * temporary folder with the run parameters and run state reset before and after. Map points
 * project_dir at that folder and runs the reconstruction with the fixture's option manager, model
 * list and status sender. MapAndExport also captures the console output and exports only when the
 * reconstruction returned 0. The cases cover too few images, three separate models and their
 * files, one relaxed attempt, a stop request reaching the bundle adjuster, and debug snapshots
 * under switch 14.
 */
#include "engine/mapping_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/reconstruction_io.h"
#include "base/run_state.h"
#include "engine/mapping_results.h"
#include "engine/status_sender.h"
#include "sfm/run_parameters.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using testing::MakeSyntheticScene;
using testing::SyntheticRun;
using testing::SyntheticScene;
using testing::SyntheticSceneOptions;

// Pixel noise and seed are fixed, so only the camera count, point count and baseline differ
// between scenes.
SyntheticScene MakeScene(const int num_cameras, const int num_points,
                         const double baseline) {
  SyntheticSceneOptions options;
  options.num_cameras = num_cameras;
  options.num_points = num_points;
  options.baseline = baseline;
  options.pixel_noise = 0.5;
  options.seed = 5;
  return MakeSyntheticScene(options);
}

// The loaded camera list 0 to n - 1, e.g. Cameras(3) is {0, 1, 2}.
std::vector<int> Cameras(const int num_cameras) {
  std::vector<int> cameras;
  for (int c = 0; c < num_cameras; ++c) cameras.push_back(c);
  return cameras;
}

// Searching again from pos + 1 counts overlapping occurrences too: Count("aaa", "aa") finds
// positions 0 and 1 and gives 2.
int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + 1)) {
    ++count;
  }
  return count;
}

class MappingStageTest : public TempFolderTest {
 protected:
  // Parameters and run state are globals, so they are reset here and in TearDown to keep one
  // test's settings out of the next. The fake clock adds 5000 on every read, the first read giving
  // 5000.
  void SetUp() override {
    TempFolderTest::SetUp();
    ResetRunParameters();
    ResetRunState();
    // Every throttled record goes out.
    status_ = std::make_unique<StatusSender>([this] { return tick_ += 5000; });
  }
  void TearDown() override {
    ResetRunParameters();
    ResetRunState();
    TempFolderTest::TearDown();
  }

  // The reconstruction of `run` as the stage runs it; returns the stage's
  // result.
  int Map(const SyntheticRun& run) {
    // The trailing slash is needed because file names are appended straight to project_dir.
    project_dir = folder_.string() + "/";
    KeypointColours colours;
    return ReconstructLoadedImages(run.Input(), &option_manager_, &colours,
                                   &models_, status_.get());
  }

  // The reconstruction and then the result files, as the stage runs them;
  // returns the console output.
  // `registered_image_counts` receives what the export returns.
  std::string MapAndExport(const SyntheticRun& run, int* map_result,
                           std::vector<int32_t>* registered_image_counts) {
    ::testing::internal::CaptureStdout();
    *map_result = Map(run);
    // On result 2 nothing is exported, so `registered_image_counts` stays untouched and no file is
    // written.
    if (*map_result == 0) {
      *registered_image_counts =
          ExportModels(models_, project_dir, project_number);
    }
    return ::testing::internal::GetCapturedStdout();
  }

  // Sorted, so a comparison with a sorted expected list does not depend on directory order.
  std::vector<std::string> FileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : boost::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  uint32_t tick_ = 0;
  std::unique_ptr<StatusSender> status_;
  OptionManager option_manager_;
  ReconstructionManager models_;
};

// Two images are below the minimum model size: result 2, no reconstruction summary line, no model
// and an empty folder.
TEST_F(MappingStageTest, TwoLoadedImagesAreTooFewToTry) {
  const SyntheticScene scene = MakeScene(2, 100, 1.0);
  SyntheticRun run(scene, {0, 1});
  int map_result = 0;
  std::vector<int32_t> registered_image_counts;
  const std::string output =
      MapAndExport(run, &map_result, &registered_image_counts);
  EXPECT_EQ(map_result, 2);
  EXPECT_EQ(output.find("Reconstructions count:"), std::string::npos);
  EXPECT_EQ(models_.Size(), 0u);
  EXPECT_TRUE(FileNames().empty());
}

TEST_F(MappingStageTest, ThreeModelsGiveNineTextFilesOneSceneAndThreeBoxes) {
  // Run number 7 appears in every result file name checked below.
  project_number = 7;
  // Three groups of three cameras, matched only within their group.
  const SyntheticScene scene = MakeScene(9, 200, 1.0);
  // Group g matches cameras 3g, 3g + 1 and 3g + 2 pairwise; g = 1 gives {3, 4}, {3, 5} and {4, 5}.
  // With no pair across groups, each group can only become a model of its own.
  std::vector<std::pair<int, int>> pairs;
  for (int g = 0; g < 3; ++g) {
    pairs.insert(
        pairs.end(),
        {{3 * g, 3 * g + 1}, {3 * g, 3 * g + 2}, {3 * g + 1, 3 * g + 2}});
  }
  SyntheticRun run(scene, Cameras(9), pairs);
  // The scene's angles (about 7 to 14 degrees) need the relaxed angle.
  option_manager_.mapper->mapper.init_min_tri_angle = 4.0;
  int map_result = 0;
  std::vector<int32_t> registered_image_counts;
  const std::string output =
      MapAndExport(run, &map_result, &registered_image_counts);
  ASSERT_EQ(map_result, 0) << output;
  ASSERT_EQ(models_.Size(), 3u) << output;
  // Relaxing happens only while no model results, and the first attempt already gives three, so
  // the message never appears.
  EXPECT_EQ(Count(output, "Relaxing"), 0) << output;
  EXPECT_NE(output.find("Reconstructions count:3\n"), std::string::npos);
  EXPECT_NE(output.find("Reconstructions End:3\n"), std::string::npos);

  // One bounding-box file and one scene file, plus Cameras, Images and Points3D files for each of
  // the model indices 0 to 2: eleven names in all.
  std::vector<std::string> expected = {"AABB7.txt", "sfm7.osgb"};
  for (const char* kind : {"Cameras", "Images", "Points3D"}) {
    for (int k = 0; k < 3; ++k) {
      expected.push_back(kind + std::string("7_") + std::to_string(k) + ".txt");
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FileNames(), expected);
  // The export returns each model's registered image count in model order: three images per group.
  EXPECT_EQ(registered_image_counts, std::vector<int32_t>({3, 3, 3}));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ReadImagesText(ModelFilePath(project_dir, "Images", 7, k)).size(),
              3u);
    EXPECT_EQ(
        ReadPoints3DText(ModelFilePath(project_dir, "Points3D", 7, k)).size(),
        models_.Get(k).NumPoints3D());
  }
  // Three CR LF line ends in the bounding-box file, one per model.
  EXPECT_EQ(Count(Contents(Path("AABB7.txt")), "\r\n"), 3);

  // The last progress record: 9 images loaded, three models of three.
  const StatusMessage last = status_->message();
  EXPECT_EQ(last.code, kStatusMapProgress);
  EXPECT_EQ(std::vector<int32_t>(last.values, last.values + last.count),
            std::vector<int32_t>({9, 3, 3, 3, 3}));
}

TEST_F(MappingStageTest, TooFewInliersForTheFirstAttemptRelaxOnce) {
  // 80 points: fewer than the 100 inliers of the first attempt, more than
  // the 50 of the second.
  const SyntheticScene scene = MakeScene(3, 80, 2.0);
  // Baseline 2.0 is wider than the three-group test's 1.0, and there the default initial angle is
  // left as it is.
  SyntheticRun run(scene, Cameras(3));
  int map_result = 0;
  std::vector<int32_t> registered_image_counts;
  const std::string output =
      MapAndExport(run, &map_result, &registered_image_counts);
  EXPECT_EQ(map_result, 0);
  ASSERT_EQ(models_.Size(), 1u) << output;
  EXPECT_EQ(models_.Get(0).NumRegImages(), 3u);
  EXPECT_EQ(Count(output, "  => Relaxing the initialization constraints.\n"), 1)
      << output;
}

TEST_F(MappingStageTest, TheMapperOptionsStopPollReachesTheBundleAdjuster) {
  const SyntheticScene scene = MakeScene(3, 150, 2.0);
  SyntheticRun run(scene, Cameras(3));
  int num_reads = 0;
  // Every read of the poll asks for a stop, and interval 0 makes the first bundle adjustment read
  // it at once.
  option_manager_.mapper->stop_poll = std::make_shared<StopPoll>(
      [&num_reads] {
        ++num_reads;
        return kStopPollStopRequest;
      },
      [] { return uint32_t{0}; }, /*interval_ms=*/0);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(Map(run), VornException);
  const std::string output = ::testing::internal::GetCapturedStdout();
  // One read only: the first stop request throws, after the initial pair was announced, and
  // user_interrupted is set to 1.
  EXPECT_EQ(num_reads, 1);
  EXPECT_EQ(user_interrupted, 1);
  EXPECT_NE(output.find("Initializing with image pair"), std::string::npos)
      << output;
}

TEST_F(MappingStageTest, DebugSnapshotsOnlyWithSwitch14) {
  const SyntheticScene scene = MakeScene(3, 150, 2.0);
  // Off first, then on; the folder is empty after the first pass.
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    switches[kSwitchDebugSnapshots] = on ? '1' : '0';
    SyntheticRun run(scene, Cameras(3));
    // Clearing the models lets the second pass produce one model of its own instead of adding to
    // the first.
    models_.Clear();
    ::testing::internal::CaptureStdout();
    const int map_result = Map(run);
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(map_result, 0);
    ASSERT_EQ(models_.Size(), 1u) << output;
    const std::vector<std::string> names = FileNames();
    if (!on) {
      EXPECT_TRUE(names.empty());
      continue;
    }
    // The initial pair: attempt 2, two registered images, stages A and B.
    for (const char* name :
         {"geometryA2_2.osgt", "geometryB2_2.osgt", "Cameras2_2A.txt",
          "Images2_2A.txt", "Points3D2_2A.txt", "Cameras2_2B.txt",
          "Images2_2B.txt", "Points3D2_2B.txt", "geometryD3_3.osgt"}) {
      // Only presence is checked; other snapshot files may also be in the folder.
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end())
          << name;
    }
  }
}

}  // namespace
}  // namespace zephal
