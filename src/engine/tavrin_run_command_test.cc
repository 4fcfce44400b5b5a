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

  // The project of folder_/photographs as the run command writes it, and
  // the engine's run with its parameters.
  Outcome RunCommand() {
    EXPECT_EQ(RunExampleTool({"project", (folder_ / "photographs").string(),
                              folder_.string()}),
              0)
        << Contents(folder_ / "project.txt");
    const std::string input_file = (folder_ / "工程1.xml").string();
    EXPECT_TRUE(fs::exists(input_file));
    const std::vector<std::string> parameters = Parameters();
    EXPECT_EQ(
        parameters.size(),
        static_cast<size_t>(kEngineLastParameter - kEngineFirstParameter + 1));
    return RunTavrin(EngineTokens(input_file, parameters, "App.exe"));
  }
};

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

// A ring of narrow views is where the principal point and the cameras' tilt
// trade off: refined within bounds as wide as the picture, the principal
// point runs off and takes every rotation degrees off the truth. The run
// command's default keeps them within a degree when the true principal
// point is off the centre, as real lenses put it.
TEST_F(TavrinRunCommandTest, RingWithThePrincipalPointOffTheCentre) {
  const testing::SyntheticPhotoSet set = RenderSmallRing(
      testing::WithOffCentrePrincipalPoint(testing::RingPhotoSetOptions()));
  const Outcome outcome = RunCommand();
  ASSERT_TRUE(outcome.status.exited);
  EXPECT_EQ(outcome.status.code, 0) << outcome.output;

  std::vector<testing::TrueCamera> truth;
  std::string error;
  ASSERT_TRUE(testing::ReadTrueCameraFolder((folder_ / "truth").string(),
                                            &truth, &error))
      << error;
  Reconstruction model;
  ReadText(folder_.string() + "/Cameras1_0.txt",
           folder_.string() + "/Images1_0.txt",
           folder_.string() + "/Points3D1_0.txt", &model);
  testing::TruthScore score;
  ASSERT_TRUE(testing::ScoreAgainstTruth(model, truth, &score, &error))
      << error << "\n"
      << outcome.output;
  SCOPED_TRACE(testing::TruthScoreText(score));
  EXPECT_EQ(score.registered, static_cast<int>(set.views.size()));
  EXPECT_LT(score.max_centre_error, 0.002);
  EXPECT_LT(score.max_rotation_error, 1.0);
}

}  // namespace
}  // namespace zephal
