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
#include "testing/example_project.h"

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
};

TEST_F(TavrinRunCommandTest, PngPhotographsWithoutExifShareOneCamera) {
  testing::SyntheticPhotoSetOptions set_options =
      testing::RingPhotoSetOptions();
  // Smaller photographs with the same narrow view, for speed.
  set_options.width = 480;
  set_options.height = 360;
  set_options.focal_length *= 0.75;
  const testing::SyntheticPhotoSet set =
      testing::MakeSyntheticPhotoSet(set_options);
  const fs::path photos = folder_ / "photographs";
  fs::create_directories(photos);
  std::string error;
  ASSERT_TRUE(
      testing::RenderExamplePhotos(set, photos.string(), &error, ".png"))
      << error;

  ASSERT_EQ(RunExampleTool({"project", photos.string(), folder_.string()}), 0)
      << Contents(folder_ / "project.txt");
  const std::string input_file = (folder_ / "工程1.xml").string();
  ASSERT_TRUE(fs::exists(input_file));
  const std::vector<std::string> parameters = Parameters();
  ASSERT_EQ(parameters.size(), static_cast<size_t>(kEngineLastParameter -
                                                   kEngineFirstParameter + 1));
  const Outcome outcome =
      RunTavrin(EngineTokens(input_file, parameters, "App.exe"));
  ASSERT_TRUE(outcome.status.exited);
  EXPECT_EQ(outcome.status.code, 0) << outcome.output;

  const std::string dir = folder_.string() + "/";
  EXPECT_EQ(ReadCamerasText(dir + "Cameras1_0.txt").size(), 1u);
  EXPECT_FALSE(fs::exists(folder_ / "Images1_1.txt"));
  testing::ModelCheck check;
  ASSERT_TRUE(testing::CheckModel(set.views, dir, 1, 0, &check, &error))
      << error << "\n"
      << outcome.output;
  SCOPED_TRACE(testing::ModelCheckText(check));
  EXPECT_EQ(check.registered, static_cast<int>(set.views.size()));
  EXPECT_LT(check.max_centre_error, 0.01 * check.camera_spread);
}

}  // namespace
}  // namespace zephal
