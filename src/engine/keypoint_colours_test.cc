#include "engine/keypoint_colours.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/camera_models.h"
#include "base/reconstruction_export.h"
#include "base/run_state.h"
#include "util/bitmap.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// Two photographs of colour gradients, images 1 and 3 of the run (image
// indexes 0 and 1) with keypoints inside and on the border, and a model
// whose points are each seen in both images.
class KeypointColoursTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ResetRunState();
    Camera camera;
    camera.SetCameraId(1);
    camera.ConfigureModel(SimpleRadialCameraModel::kModelId, 60, 40, 30);
    model_.AddCamera(camera);
    const FeatureKeypoints keypoints = {{3.25f, 7.5f, 1, 0},
                                        {20.7f, 11.1f, 1, 0},
                                        {39.5f, 0.0f, 1, 0},
                                        {12.0f, 29.0f, 1, 0},
                                        {30.1f, 2.9f, 1, 0}};
    for (const image_t image_id : {1, 3}) {
      Bitmap photograph;
      ASSERT_TRUE(photograph.Allocate(40, 30, /*as_rgb=*/true));
      for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
          photograph.SetPixel(
              x, y,
              {static_cast<uint8_t>(6 * x + image_id),
               static_cast<uint8_t>(8 * y), static_cast<uint8_t>(x * y)});
        }
      }
      const std::string path =
          Path("photo" + std::to_string(image_id) + ".png");
      ASSERT_TRUE(photograph.Write(path));

      Image image;
      image.SetImageId(image_id);
      image.SetName(path);
      image.SetCameraId(1);
      image.SetPoints2D(KeypointsToPoints2D(keypoints));
      model_.AddImage(image);
      model_.RegisterImage(image_id);
      loaded_images[image_id] = image;
      image_records.push_back(image);
      image_keypoints.push_back(keypoints);
      image_colours.push_back(
          SampleColours(photograph, KeypointsToPoints2D(keypoints)));
    }
    for (point2D_t k = 0; k < keypoints.size(); ++k) {
      Track track;
      track.AddElement(1, k);
      track.AddElement(3, (k + 1) % keypoints.size());
      model_.AddPoint3D(Eigen::Vector3d(k, 1, 2), track);
    }
  }
  void TearDown() override {
    ResetRunState();
    TempFolderTest::TearDown();
  }

  // The colours of the points after colouring from image 3, then image 1,
  // as the mapping would (each image after its registration).
  std::vector<Eigen::Vector3ub> ColoursAfter(
      const std::function<bool(image_t, Reconstruction*)>& colour) {
    Reconstruction model = model_;
    EXPECT_TRUE(colour(3, &model));
    EXPECT_TRUE(colour(1, &model));
    std::vector<Eigen::Vector3ub> colours;
    for (point3D_t id = 1; id <= model.NumPoints3D(); ++id) {
      colours.push_back(model.Point3D(id).Colour());
    }
    return colours;
  }

  Reconstruction model_;
};

TEST_F(KeypointColoursTest, SameColoursAsFromThePhotographs) {
  const std::vector<Eigen::Vector3ub> from_photographs =
      ColoursAfter(ColourPointsFromImage);
  EXPECT_NE(from_photographs[1], Eigen::Vector3ub::Zero());
  // The top-right keypoint of image 3 has no sample; image 1 gives it one.
  EXPECT_EQ(from_photographs[1], image_colours[0][1]);

  KeypointColours kept = KeypointColours::FromRunState();
  EXPECT_EQ(ColoursAfter([&](image_t id, Reconstruction* model) {
              return kept.ColourPoints(id, model);
            }),
            from_photographs);
  EXPECT_EQ(kept.NumPhotographsRead(), 0);

  // Features from files: no colours kept, each photograph read once (ahead
  // or when asked for).
  image_colours.clear();
  KeypointColours read = KeypointColours::FromRunState();
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(ColoursAfter([&](image_t id, Reconstruction* model) {
                return read.ColourPoints(id, model);
              }),
              from_photographs);
  }
  EXPECT_EQ(read.NumPhotographsRead(), 2);
}

TEST_F(KeypointColoursTest, AnUnreadablePhotographIsTriedOnce) {
  image_colours.clear();
  model_.Image(1).SetName(Path("missing.png"));
  loaded_images[1].SetName(Path("missing.png"));
  KeypointColours colours = KeypointColours::FromRunState();
  EXPECT_FALSE(colours.ColourPoints(1, &model_));
  EXPECT_FALSE(colours.ColourPoints(1, &model_));
  for (const auto& [id, point3D] : model_.Points3D()) {
    EXPECT_EQ(point3D.Colour(), Eigen::Vector3ub::Zero());
  }
  EXPECT_TRUE(colours.ColourPoints(3, &model_));
  EXPECT_FALSE(colours.ColourPoints(1, &model_));
  EXPECT_EQ(colours.NumPhotographsRead(), 2);
}

// The photograph decoded ahead is that of the image as loaded; an image of
// the model that names another photograph, or has other 2D points, is
// sampled from what it says.
TEST_F(KeypointColoursTest, TheModelsImageDecides) {
  const std::vector<Eigen::Vector3ub> from_photographs =
      ColoursAfter(ColourPointsFromImage);
  image_colours.clear();
  loaded_images[1].SetName(Path("missing.png"));
  Image other_points;
  other_points.SetImageId(3);
  other_points.SetName(loaded_images[3].Name());
  other_points.SetCameraId(1);
  other_points.SetPoints2D(std::vector<Eigen::Vector2d>(5, {1, 1}));
  loaded_images[3] = other_points;
  KeypointColours colours = KeypointColours::FromRunState();
  EXPECT_EQ(ColoursAfter([&](image_t id, Reconstruction* model) {
              return colours.ColourPoints(id, model);
            }),
            from_photographs);

  loaded_images[1].SetName(model_.Image(1).Name());
  model_.Image(1).SetName(Path("missing.png"));
  KeypointColours moved = KeypointColours::FromRunState();
  EXPECT_FALSE(moved.ColourPoints(1, &model_));
}

}  // namespace
}  // namespace zephal
