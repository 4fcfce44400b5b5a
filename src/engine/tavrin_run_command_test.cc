// The run command's way through the engine (scripts/run.sh FOLDER): the
// project that zephal-example writes for a folder of photographs, then the
// engine with the run command's parameters (this test holds the queue lock).

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/reconstruction_io.h"
#include "engine/child_process.h"
#include "engine/tavrin_test_fixture.h"
#include "testing/camera_truth.h"
#include "testing/example_project.h"
#include "testing/truth_check.h"
#include "util/bitmap.h"
#include "util/damaged_picture_test_helpers.h"

namespace zephal {
namespace {

using tavrin_test::Contents;
using tavrin_test::Outcome;
using tavrin_test::TavrinTest;
namespace fs = boost::filesystem;

class TavrinRunCommandTest : public TavrinTest {
 protected:
  // Runs zephal-example with the arguments; its exit code.
  int RunExampleTool(const std::vector<std::string>& arguments) {
    SpawnOptions options;
    options.stdout_path = (folder_ / "project.txt").string();
    options.stderr_path = options.stdout_path;
    std::vector<std::string> argv = {"zephal-example"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string error;
    const std::unique_ptr<ChildProcess> tool =
        ChildProcess::Spawn(ZEPHAL_EXAMPLE, argv, options, &error);
    EXPECT_NE(tool, nullptr) << error;
    if (tool == nullptr || !tool->Wait(-1)) return -1;
    return tool->exit_status().ShellCode();
  }

  // The tokens of parameters.txt, which the project writes for the engine.
  std::vector<std::string> Parameters() {
    std::istringstream line(Contents(folder_ / "parameters.txt"));
    std::vector<std::string> parameters;
    for (std::string token; line >> token;) parameters.push_back(token);
    return parameters;
  }

  // The ring of the run command's example at a smaller size with the same
  // narrow view, for speed, as PNG files without EXIF data in
  // folder_/photographs, with their true cameras in folder_/truth.
  testing::SyntheticPhotoSet RenderSmallRing(
      testing::SyntheticPhotoSetOptions set_options) {
    set_options.width = 480;
    set_options.height = 360;
    set_options.focal_length *= 0.75;
    const testing::SyntheticPhotoSet set =
        testing::MakeSyntheticPhotoSet(set_options);
    const fs::path photos = folder_ / "photographs";
    fs::create_directories(photos);
    fs::create_directories(folder_ / "truth");
    std::string error;
    EXPECT_TRUE(
        testing::RenderExamplePhotos(set, photos.string(), &error, ".png"))
        << error;
    testing::WriteExampleTruth(set, (folder_ / "truth").string() + "/", ".png");
    return set;
  }

  // The project of the photographs in `photos` (by default
  // folder_/photographs) as the run command writes it, and the engine's run
  // with its parameters.
  Outcome RunCommand(const fs::path& photos = {}) {
    const fs::path folder = photos.empty() ? folder_ / "photographs" : photos;
    EXPECT_EQ(RunExampleTool({"project", folder.string(), folder_.string()}), 0)
        << Contents(folder_ / "project.txt");
    const std::string input_file = (folder_ / "工程1.xml").string();
    EXPECT_TRUE(fs::exists(input_file));
    const std::vector<std::string> parameters = Parameters();
    EXPECT_EQ(
        parameters.size(),
        static_cast<size_t>(kEngineLastParameter - kEngineFirstParameter + 1));
    return RunTavrin(EngineTokens(input_file, parameters, "App.exe"));
  }

  // Model 0 of the run in folder_ scored against the true cameras in
  // `truth`; false (with a failure) when it cannot be.
  bool ScoreRun(const fs::path& truth_folder, const Outcome& outcome,
                testing::TruthScore* score) {
    std::vector<testing::TrueCamera> truth;
    std::string error;
    if (!testing::ReadTrueCameraFolder(truth_folder.string(), &truth, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    Reconstruction model;
    ReadText(folder_.string() + "/Cameras1_0.txt",
             folder_.string() + "/Images1_0.txt",
             folder_.string() + "/Points3D1_0.txt", &model);
    if (!testing::ScoreAgainstTruth(model, truth, score, &error)) {
      ADD_FAILURE() << error << "\n" << outcome.output;
      return false;
    }
    return true;
  }

  // The run command's run on the photographs in `photos` (see RunCommand),
  // which must succeed, scored against the true cameras in `truth_folder`;
  // false (with a failure) when there is no model to score.
  bool RunAndScore(const fs::path& photos, const fs::path& truth_folder,
                   testing::TruthScore* score) {
    const Outcome outcome = RunCommand(photos);
    EXPECT_TRUE(outcome.status.exited) << outcome.output;
    EXPECT_EQ(outcome.status.code, 0) << outcome.output;
    return outcome.status.exited && ScoreRun(truth_folder, outcome, score);
  }
};

// Real photographs with true cameras, beside the project's folder as in
// every clone that the test data came with.
const char kFountainFolder[] = ZEPHAL_SOURCE_DIR "/../shared/data/fountain-P11";

TEST_F(TavrinRunCommandTest, PngPhotographsWithoutExifShareOneCamera) {
  const testing::SyntheticPhotoSet set =
      RenderSmallRing(testing::RingPhotoSetOptions());
  const Outcome outcome = RunCommand();
  ASSERT_TRUE(outcome.status.exited);
  EXPECT_EQ(outcome.status.code, 0) << outcome.output;

  const std::string dir = folder_.string() + "/";
  EXPECT_EQ(ReadCamerasText(dir + "Cameras1_0.txt").size(), 1u);
  EXPECT_FALSE(fs::exists(folder_ / "Images1_1.txt"));
  testing::ModelCheck check;
  std::string error;
  ASSERT_TRUE(testing::CheckModel(set.views, dir, 1, 0, &check, &error))
      << error << "\n"
      << outcome.output;
  SCOPED_TRACE(testing::ModelCheckText(check));
  EXPECT_EQ(check.registered, static_cast<int>(set.views.size()));
  EXPECT_LT(check.max_centre_error, 0.01 * check.camera_spread);
}

// A user who gave four photographs is told that the project holds three,
// which one was left out and why; a file that is no photograph by its name
// is none of them.
TEST_F(TavrinRunCommandTest, PhotographsLeftOutOfTheProjectAreNamed) {
  const fs::path photos = folder_ / "photographs";
  fs::create_directories(photos);
  Bitmap picture;
  ASSERT_TRUE(picture.Allocate(64, 48, /*as_rgb=*/true));
  picture.Fill(PixelColour<uint8_t>());
  for (const char* name : {"photo01.png", "photo03.png", "photo04.png"}) {
    ASSERT_TRUE(picture.Write((photos / name).string()));
  }
  std::ofstream((photos / "photo02.jpg").string(), std::ios::binary)
      << PnmWithOverflowingWidth('4');
  std::ofstream((photos / "notes.txt").string()) << "not a photograph";

  ASSERT_EQ(RunExampleTool({"project", photos.string(), folder_.string()}), 0)
      << Contents(folder_ / "project.txt");
  const std::string output = Contents(folder_ / "project.txt");
  EXPECT_NE(output.find("WARNING: Leaving out photograph " +
                        (photos / "photo02.jpg").string() +
                        ": its PNM header is damaged (its width is too "
                        "large).\n3 photographs (1 left out: see the warnings "
                        "above): "),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("notes.txt"), std::string::npos) << output;
  EXPECT_EQ(Contents(folder_ / "工程1.xml").find("photo02"), std::string::npos);
}

// A ring of narrow views is where the principal point and the cameras' tilt
// trade off: refined within bounds as wide as the picture, the principal
// point runs off and takes every rotation degrees off the truth. The run
// command's default keeps them within a degree when the true principal
// point is off the centre, as real lenses put it.
TEST_F(TavrinRunCommandTest, RingWithThePrincipalPointOffTheCentre) {
  const testing::SyntheticPhotoSet set = RenderSmallRing(
      testing::WithOffCentrePrincipalPoint(testing::RingPhotoSetOptions()));
  testing::TruthScore score;
  ASSERT_TRUE(RunAndScore({}, folder_ / "truth", &score));
  SCOPED_TRACE(testing::TruthScoreText(score));
  EXPECT_EQ(score.registered, static_cast<int>(set.views.size()));
  EXPECT_LT(score.max_centre_error, 0.002);
  EXPECT_LT(score.max_rotation_error, 1.0);
}

// The default's gain on real photographs whose principal point lies 23 px
// (0.75% of the width) off the centre: held at the centre, the median
// rotation error lies above the limit on every seed, refined near the
// centre well below it (the figures over the seeds: bench/README.md).
TEST_F(TavrinRunCommandTest, FountainRotationsWithTheDefaultPrincipalPoint) {
  const fs::path fountain(kFountainFolder);
  if (!fs::is_directory(fountain / "photos") ||
      !fs::is_directory(fountain / "truth")) {
    GTEST_SKIP() << "No photographs with true cameras in " << fountain
                 << " (shared/data beside the project's folder)";
  }
  testing::TruthScore score;
  ASSERT_TRUE(RunAndScore(fountain / "photos", fountain / "truth", &score));
  SCOPED_TRACE(testing::TruthScoreText(score));
  EXPECT_EQ(score.registered, score.photographs);
  EXPECT_LT(score.median_centre_error, 0.001);
  EXPECT_LT(score.median_rotation_error, 0.3);
}

// The default's bound on a ring of narrow views, where the principal point
// trades off against the cameras' tilt: refined within bounds as wide as
// the picture it runs off and takes the median rotation error above the
// limit on every seed, while near the centre it stays below it (the
// figures over the seeds: bench/README.md).
TEST_F(TavrinRunCommandTest, CentredRingKeepsThePrincipalPointNearTheCentre) {
  const testing::SyntheticPhotoSet set =
      RenderSmallRing(testing::RingPhotoSetOptions());
  testing::TruthScore score;
  ASSERT_TRUE(RunAndScore({}, folder_ / "truth", &score));
  SCOPED_TRACE(testing::TruthScoreText(score));
  EXPECT_EQ(score.registered, static_cast<int>(set.views.size()));
  EXPECT_LT(score.median_rotation_error, 0.4);
}

}  // namespace
}  // namespace zephal
