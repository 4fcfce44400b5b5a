/*
 * Tests ScoreAgainstTruth on synthetic reconstructions checked against true cameras built from the
 * same scene. One model is moved into a frame of its own, given folder prefixes and a turned
 * image, and has its principal point changed; the scores must see through the frame and report
 * exactly those changes. Another has its centres pushed up and down so errors remain. Truth that
 * no similarity can align must be refused with a message.
 */
#include "testing/truth_check.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <string>
#include <vector>

#include "estimators/pose.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace testing {
namespace {

// Twenty points keep the scene small; only the poses matter for these tests.
SyntheticScene Scene(const int num_cameras) {
  SyntheticSceneOptions options;
  options.num_cameras = num_cameras;
  options.num_points = 20;
  return MakeSyntheticScene(options);
}

// The true cameras of the scene's views, named as the synthetic model's
// images are, with a principal point 23 px off the centre.
std::vector<TrueCamera> Truth(const SyntheticScene& scene) {
  std::vector<TrueCamera> truth;
  for (size_t k = 0; k < scene.poses.size(); ++k) {
    TrueCamera camera;
    // Names run image1.jpg, image2.jpg, ... from index 0, so view k pairs with the model's
    // (k+1)-th image.
    camera.photo_name = "image" + std::to_string(k + 1) + ".jpg";
    camera.K = scene.K;
    // Offsets of 15 and 17 px put the true principal point sqrt(225 + 289), about 22.7 px, off the
    // picture's centre.
    camera.K(0, 2) -= 15;
    camera.K(1, 2) -= 17;
    camera.R = scene.poses[k].R;
    camera.centre = scene.poses[k].Center();
    // Width and height twice the scene's principal point make the picture's centre equal to that
    // principal point.
    camera.width = static_cast<int>(std::lround(2 * scene.K(0, 2)));
    camera.height = static_cast<int>(std::lround(2 * scene.K(1, 2)));
    truth.push_back(camera);
  }
  return truth;
}

// Turns the image by `degrees` about an axis through its centre.
void TurnImage(const double degrees, Image* image) {
  const Eigen::Vector3d centre = image->ProjectionCenter();
  // Left-multiplying turns the camera about a fixed world axis; t = -R c below keeps the centre
  // where it was.
  const Eigen::Matrix3d R =
      Eigen::AngleAxisd(degrees * M_PI / 180.0,
                        Eigen::Vector3d(1, 2, 3).normalized())
          .toRotationMatrix() *
      image->RotationMatrix();
  image->SetQvec(QuaternionFromRotationMatrix(R));
  image->SetTvec(-R * centre);
}

TEST(TruthCheck, ScoresAModelInItsOwnFrameByPhotographName) {
  const SyntheticScene scene = Scene(7);
  // The model holds six of the seven views, in a frame of its own, with
  // folders in the image names and one image turned by half a degree.
  Reconstruction model = MakeSyntheticReconstruction(scene, {0, 1, 2, 3, 4, 5});
  for (const image_t image_id : model.RegImageIds()) {
    Image& image = model.Image(image_id);
    image.SetName("C:/photos/" + image.Name());
  }
  // A similarity of the whole model, which the alignment must undo so that centre errors stay near
  // zero.
  model.Transform(0.37, Eigen::Vector4d(0.3, -0.5, 0.2, 0.7),
                  Eigen::Vector3d(4, -2, 9));
  // Only the rotation of image 3 changes, so the max rotation error is 0.5 degrees while the
  // median of six stays near 0.
  TurnImage(0.5, &model.Image(3));
  // The changed principal point must be reported as is, beside the truth.
  model.Camera(1).SetPrincipalPointX(510);
  model.Camera(1).SetPrincipalPointY(390);

  const std::vector<TrueCamera> truth = Truth(scene);
  TruthScore score;
  std::string error;
  ASSERT_TRUE(ScoreAgainstTruth(model, truth, &score, &error)) << error;
  SCOPED_TRACE(TruthScoreText(score));
  EXPECT_EQ(score.photographs, 7);
  EXPECT_EQ(score.registered, 6);
  EXPECT_EQ(score.unregistered, std::vector<std::string>{"image7.jpg"});
  double extent = 0;
  for (const TrueCamera& a : truth) {
    for (const TrueCamera& b : truth) {
      extent = std::max(extent, (a.centre - b.centre).norm());
    }
  }
  EXPECT_NEAR(score.extent, extent, 1e-12);
  EXPECT_LT(score.max_centre_error, 1e-9);
  EXPECT_LT(score.median_rotation_error, 1e-5);
  EXPECT_NEAR(score.max_rotation_error, 0.5, 1e-6);

  // All six images share one camera, so a single camera score counts all six photographs.
  ASSERT_EQ(score.cameras.size(), 1u);
  const TruthCameraScore& camera = score.cameras[0];
  EXPECT_EQ(camera.photographs, 6u);
  EXPECT_EQ(camera.focal_length, scene.K(0, 0));
  EXPECT_EQ(camera.principal_point, Eigen::Vector2d(510, 390));
  EXPECT_EQ(camera.true_principal_point,
            Eigen::Vector2d(scene.K(0, 2) - 15, scene.K(1, 2) - 17));
  EXPECT_EQ(camera.centre, Eigen::Vector2d(scene.K(0, 2), scene.K(1, 2)));
}

TEST(TruthCheck, MovedCentresCountAgainstTheExtent) {
  const SyntheticScene scene = Scene(6);
  Reconstruction model = MakeSyntheticReconstruction(scene, {0, 1, 2, 3, 4, 5});
  const std::vector<TrueCamera> truth = Truth(scene);
  // The centres moved up and down in turn by d: no similarity takes that
  // back, so errors of about d stay, counted as fractions of the extent.
  const double d = 0.01;
  // Alternating directions by id parity give a pattern that no scale, rotation or shift can
  // remove.
  for (const image_t image_id : model.RegImageIds()) {
    Image& image = model.Image(image_id);
    const Eigen::Vector3d centre =
        image.ProjectionCenter() +
        Eigen::Vector3d(0, 0, image_id % 2 == 0 ? d : -d);
    image.SetTvec(-image.RotationMatrix() * centre);
  }
  TruthScore score;
  std::string error;
  ASSERT_TRUE(ScoreAgainstTruth(model, truth, &score, &error)) << error;
  // Each error should be near d over the extent; the 0.5 and 1.5 factors leave room for the
  // alignment spreading the error.
  EXPECT_GT(score.median_centre_error, 0.5 * d / score.extent);
  EXPECT_LT(score.max_centre_error, 1.5 * d / score.extent);
  EXPECT_LE(score.median_centre_error, score.max_centre_error);
}

TEST(TruthCheck, RefusesWhatNoSimilarityAligns) {
  const SyntheticScene scene = Scene(4);
  const Reconstruction model = MakeSyntheticReconstruction(scene, {0, 1, 2, 3});
  std::vector<TrueCamera> on_a_line = Truth(scene);
  for (size_t k = 0; k < on_a_line.size(); ++k) {
    // Centres (k, 2k, 0) lie on one line through the origin.
    on_a_line[k].centre = Eigen::Vector3d(k, 2.0 * k, 0);
  }
  std::vector<TrueCamera> two_named = Truth(scene);
  // Renaming two views leaves two matches, fewer than the three needed.
  two_named[2].photo_name = "other.jpg";
  two_named[3].photo_name = "another.jpg";
  struct Case {
    std::vector<TrueCamera> truth;
    std::string message;
  };
  const Case kCases[] = {
      {on_a_line, "the true camera centres lie on a line"},
      {two_named, "2 registered photographs have a true camera"},
  };
  for (const Case& test : kCases) {
    TruthScore score;
    std::string error;
    EXPECT_FALSE(ScoreAgainstTruth(model, test.truth, &score, &error));
    EXPECT_NE(error.find(test.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace testing
}  // namespace zephal
