/*
 * Checks SummarizeRun and ModelSummaryText against a temporary folder holding one engine input
 * file and the text result files of synthetic models of run 1. InputFileText writes four
 * photographs and one camera. WriteModel writes a three-photograph model whose camera 1 has known
 * refined values, so the summary's refined, prior and unregistered fields can be checked by value
 * and the text searched line by line. The last test walks the failure paths: a missing input file,
 * an empty run, a camera the input file lacks and an unreadable points file.
 */
#include "engine/model_summary.h"

#include <gtest/gtest.h>

#include "base/reconstruction_io.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// Four photographs of 1000 x 800 pixels in group `group`, whose camera has
// the user's focal length `user_focal`.
std::string InputFileText(const std::string& user_focal,
                          const std::string& group = "1") {
  // Paths carry non-ASCII folder characters and one name with a space; the summary reports bare
  // file names, as the expected "c d.png" shows.
  std::string images;
  const char* const kNames[] = {"a.png", "b.png", "c d.png", "e.png"};
  for (int k = 0; k < 4; ++k) {
    images += "<Image" + std::to_string(k) + " path=\"/p/照片/" + kNames[k] +
              "\" width=\"1000\" height=\"800\" prior_focal=\"0.00\" "
              "user_focal=\"0.00\" group=\"" +
              group + "组\" camera=\"\"/>\n";
  }
  // The camera element's number is the id a model's camera is matched against: group "1" fits the
  // models WriteModel writes, while group "7" leaves camera 1 unknown.
  return "<ProjectChild version=\"1\">\n<Images>\n" + images +
         "</Images>\n<Cameras>\n<Camera" + group +
         " width=\"1000\" height=\"800\" "
         "prior_focal=\"0.00\" user_focal=\"" +
         user_focal + "\"/>\n</Cameras>\n</ProjectChild>\n";
}

class ModelSummaryTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    testing::SyntheticSceneOptions options;
    options.num_cameras = 4;
    options.num_points = 20;
    scene_ = testing::MakeSyntheticScene(options);
  }

  // Model `index` of run 1: photographs 1, 2 and 4 (image ids 1, 2, 4) of
  // camera 1, a RADIAL camera with some distortion.
  void WriteModel(int index) {
    // Views 0, 1 and 3 of the scene, so the third photograph, "c d.png", is the one left
    // unregistered.
    Reconstruction model =
        testing::MakeSyntheticReconstruction(scene_, {0, 1, 3});
    Camera& camera = model.Camera(1);
    camera.ConfigureModel(RadialCameraModel::kModelId, 1010.5, 1000, 800);
    // Focal length, cx, cy, k1 and k2: the values the first test expects back in the refined
    // camera and in the printed focal, principal point and distortion lines.
    camera.Params() = {1010.5, 498.25, 401.5, -0.0213, 0.0049};
    const auto file = [&](const char* kind) {
      // Gives names such as Cameras1_0.txt, with run number 1, the run every test passes to
      // SummarizeRun.
      return Path(std::string(kind) + "1_" + std::to_string(index) + ".txt");
    };
    WriteText(model, file("Cameras"), file("Images"), file("Points3D"));
  }

  // SummarizeRun needs the folder with a trailing '/'.
  std::string Dir() const { return folder_.string() + "/"; }

  testing::SyntheticScene scene_;
};

TEST_F(ModelSummaryTest, ModelsWithTheirCamerasBesideThePriors) {
  const std::string input = Write("工程1.xml", InputFileText("1520.00"));
  WriteModel(0);
  WriteModel(1);
  std::vector<ModelSummary> models;
  std::string error;
  ASSERT_TRUE(SummarizeRun(input, Dir(), 1, &models, &error)) << error;
  ASSERT_EQ(models.size(), 2u);
  const ModelSummary& model = models[1];
  EXPECT_EQ(model.index, 1);
  EXPECT_EQ(model.registered, 3u);
  EXPECT_EQ(model.given, 4u);
  EXPECT_EQ(model.points, 20u);
  // Three registered photographs and a mean of 3.0 mean that every one of the 20 points is seen in
  // all three.
  EXPECT_DOUBLE_EQ(model.mean_track_length, 3.0);
  ASSERT_EQ(model.cameras.size(), 1u);
  EXPECT_EQ(model.cameras[0].photographs, 3u);
  EXPECT_EQ(model.cameras[0].refined.Params()[0], 1010.5);
  EXPECT_TRUE(model.cameras[0].prior.HasPriorFocalLength());
  EXPECT_EQ(model.cameras[0].prior.Params(),
            (std::vector<double>{1520, 500, 400, 0, 0}));
  EXPECT_EQ(model.unregistered, std::vector<std::string>{"c d.png"});

  const std::string text = ModelSummaryText(model);
  for (const char* line :
       {"Model 1: 3 of 4 photographs registered, 20 3D points, mean track "
        "length 3.00, mean reprojection error ",
        "  Camera 1: RADIAL 1000 x 800, 3 photographs\n",
        "    focal length     f 1010.50 px (prior f 1520.00 px)\n",
        "    principal point  cx 498.25, cy 401.50 (started at cx 500.00, "
        "cy 400.00)\n",
        "    distortion       k1 -0.02130, k2 0.00490 (started at k1 0, k2 "
        "0)\n",
        "  Not registered: c d.png\n"}) {
    // The first expected line stops where the reprojection error's value begins, so only its
    // prefix is matched.
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// Without a user focal length, the prior camera reports no prior, and the text gives the default
// it started from instead.
TEST_F(ModelSummaryTest, AFocalLengthWithoutPriorSaysWhereItStarted) {
  const std::string input = Write("工程1.xml", InputFileText("0.00"));
  WriteModel(0);
  std::vector<ModelSummary> models;
  std::string error;
  ASSERT_TRUE(SummarizeRun(input, Dir(), 1, &models, &error)) << error;
  ASSERT_EQ(models.size(), 1u);
  EXPECT_FALSE(models[0].cameras[0].prior.HasPriorFocalLength());
  // 1.2 times the larger side.
  EXPECT_NE(ModelSummaryText(models[0]).find(
                "f 1010.50 px (no prior; started at f 1200.00 px)"),
            std::string::npos)
      << ModelSummaryText(models[0]);
}

TEST_F(ModelSummaryTest, NoModelsOrOnesThatDoNotFitTheInputFile) {
  // Pre-filled with one entry, so the empty result below shows that SummarizeRun replaces what the
  // vector held.
  std::vector<ModelSummary> models(1);
  std::string error;
  EXPECT_FALSE(SummarizeRun(Path("missing.xml"), Dir(), 1, &models, &error));
  EXPECT_NE(error.find("missing.xml"), std::string::npos) << error;

  const std::string input = Write("工程1.xml", InputFileText("0.00", "7"));
  EXPECT_TRUE(SummarizeRun(input, Dir(), 1, &models, &error)) << error;
  EXPECT_TRUE(models.empty());

  WriteModel(0);
  EXPECT_FALSE(SummarizeRun(input, Dir(), 1, &models, &error));
  EXPECT_EQ(error, "model 0: camera 1 is not in the engine input file");

  // A truncated points line makes the model unreadable, and that fails the whole run.
  Write("Points3D1_0.txt", "1 0 0\n");
  EXPECT_FALSE(SummarizeRun(input, Dir(), 1, &models, &error));
}

}  // namespace
}  // namespace zephal
