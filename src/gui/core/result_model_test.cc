/*
 * Writes small Images and Cameras lists with CR LF line ends into a temporary folder and reads
 * them back through the lenient readers, checking what each kind of line leaves in the model. The
 * helpers name the files as the engine does, read into a fresh model and ignore the reader's
 * return value.
 */
#include "gui/core/result_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class ResultModelTest : public TempFolderTest {
 protected:
  ResultModel ReadImages(const std::string& text) {
    ResultModel model;
    ReadImagesFile(QString::fromStdString(Write("Images1_0.txt", text)),
                   &model);
    return model;
  }
  ResultModel ReadCameras(const std::string& text) {
    ResultModel model;
    ReadCamerasFile(QString::fromStdString(Write("Cameras1_0.txt", text)),
                    &model);
    return model;
  }
};

TEST_F(ResultModelTest, ImageLineKeepsABlankInTheNameAndItsPose) {
  // Fields: id 7, quaternion 1 0 0 0, translation 0.5 0 0, camera 3, then the rest of the line as
  // the name, kept with its blank and without the line's CR.
  const ResultModel model =
      ReadImages("7 1 0 0 0 0.5 0 0 3 DSC 0001.JPG\r\n1 2 -1\r\n");
  ASSERT_EQ(model.images.count(7), 1u);
  const ResultImage& image = model.images.at(7);
  EXPECT_EQ(image.image_id, 7);
  EXPECT_EQ(image.camera_id, 3);
  EXPECT_EQ(image.name, "DSC 0001.JPG");
  EXPECT_TRUE(image.registered);
  EXPECT_EQ(image.qvec, (std::array<double, 4>{1, 0, 0, 0}));
  EXPECT_EQ(image.tvec, (std::array<double, 3>{0.5, 0, 0}));
  // Priors are never read from the file, so they keep their NaN defaults.
  EXPECT_TRUE(std::isnan(image.qvec_prior[0]));
}

TEST_F(ResultModelTest, QuaternionsAreStoredWithUnitLength) {
  struct Case {
    const char* written;
    std::array<double, 4> stored;
  };
  // Each is divided by its length: 0 0 3 4 has length 5 and gives 0 0 0.6 0.8; -1 1 -1 1 has
  // length 2 and gives halves; a zero quaternion turns into the identity.
  const Case kCases[] = {{"0 0 0 0", {1, 0, 0, 0}},
                         {"2 0 0 0", {1, 0, 0, 0}},
                         {"0 0 3 4", {0, 0, 0.6, 0.8}},
                         {"-1 1 -1 1", {-0.5, 0.5, -0.5, 0.5}}};
  for (const Case& c : kCases) {
    const ResultModel model =
        ReadImages(std::string("1 ") + c.written + " 0 0 0 1 a.jpg\r\n\r\n");
    ASSERT_EQ(model.images.count(1), 1u) << c.written;
    for (int k = 0; k < 4; ++k) {
      EXPECT_DOUBLE_EQ(model.images.at(1).qvec[k], c.stored[k]) << c.written;
    }
  }
}

TEST_F(ResultModelTest, PointLineIsTakenWhateverItHolds) {
  // Comments and empty lines are skipped only where an image line is due;
  // the line after an image line is its point line even when it looks like
  // a comment, an empty line or another image. An id read again updates
  // its image; a line that does not parse goes with its point line.
  const ResultModel model = ReadImages(
      "# Image list\r\n#   IMAGE_ID, ...\r\n\r\n"
      "1 1 0 0 0 0 0 0 1 a.jpg\r\n"
      "# not a comment\r\n"
      "\r\n"
      "2 1 0 0 0 0 0 0 1 b.jpg\r\n"
      "3 1 0 0 0 0 0 0 1 swallowed.jpg\r\n"
      "x 1 0 0 0 0 0 0 1 bad.jpg\r\n"
      "4 1 0 0 0 0 0 0 1 lost.jpg\r\n"
      "1 1 0 0 0 9 0 0 2 a2.jpg\r\n"
      "\r\n"
      "5 1 0 0 0 0 0 0 1 last.jpg");
  // Image 5 stays though no point line follows it: it is parsed before the reader finds no line to
  // pair and stops.
  std::vector<int> ids;
  for (const auto& [id, image] : model.images) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(model.images.at(1).name, "a2.jpg");
  EXPECT_EQ(model.images.at(1).camera_id, 2);
  EXPECT_EQ(model.images.at(1).tvec[0], 9.0);
}

TEST_F(ResultModelTest, CameraLinesKeepUnknownModelsAndTheFirstOfAnId) {
  // Of the two lines with id 1 the RADIAL one stays; id 3 is dropped because the width ten does
  // not parse; -4 is kept as a negative id, and the tab before 320 is trimmed away.
  const ResultModel model = ReadCameras(
      "# Camera list\r\n\r\n"
      "1 RADIAL 4000 3000 3600 2000 1500 0.01 -0.002\r\n"
      "2 NO_SUCH_MODEL 640 480 500\t 320 240\r\n"
      "1 PINHOLE 10 10 1 1 5 5\r\n"
      "3 PINHOLE ten 10 1 1 5 5\r\n"
      "-4 SIMPLE_PINHOLE 8 6 7 4 3\r\n");
  ASSERT_EQ(model.cameras.size(), 3u);
  const ResultCamera& radial = model.cameras.at(1);
  EXPECT_EQ(radial.camera_id, 1);
  EXPECT_EQ(radial.model_id, 3);
  EXPECT_EQ(radial.width, 4000u);
  EXPECT_EQ(radial.height, 3000u);
  EXPECT_EQ(radial.params,
            (std::vector<double>{3600, 2000, 1500, 0.01, -0.002}));
  // The reader never sets prior_focal, so it stays false.
  EXPECT_FALSE(radial.prior_focal);
  const ResultCamera& unknown = model.cameras.at(2);
  EXPECT_EQ(unknown.model_id, -1);
  EXPECT_EQ(unknown.params, (std::vector<double>{500, 320, 240}));
  EXPECT_EQ(model.cameras.at(-4).model_id, 0);
}

// Both readers fail to open the file and add nothing; their false return is not checked here.
TEST_F(ResultModelTest, MissingFilesAddNothing) {
  ResultModel model;
  ReadCamerasFile(QString::fromStdString(Path("none.txt")), &model);
  ReadImagesFile(QString::fromStdString(Path("none.txt")), &model);
  EXPECT_TRUE(model.cameras.empty());
  EXPECT_TRUE(model.images.empty());
}

}  // namespace
}  // namespace zephal
