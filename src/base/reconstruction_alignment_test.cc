/*
 * Tests Transform, Align, AlignRobust and FindImageWithName on a synthetic model. The fixture
 * builds a scene of six cameras and 30 points. It keeps the model in the scene's frame as truth_,
 * keeps a copy moved away by a fixed similarity as reconstruction_, and pairs each image name with
 * its true camera centre. Accepted alignments must restore truth_ within 1e-9. Refused ones must
 * leave the model exactly as it was, checked with tolerance 0.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/reconstruction.h"
#include "estimators/pose.h"
#include "estimators/similarity_transform.h"
#include "optim/ransac.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

const int kNumImages = 6;

// A model of six images of a synthetic scene, moved out of the scene's frame
// by a known similarity; the images' true centres are the alignment targets.
class ReconstructionAlignmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::SyntheticSceneOptions options;
    options.num_cameras = kNumImages;
    options.num_points = 30;
    options.baseline = 0.5;
    scene_ = testing::MakeSyntheticScene(options);
    truth_ = testing::MakeSyntheticReconstruction(scene_, {0, 1, 2, 3, 4, 5});
    reconstruction_ = truth_;
    // A fixed seed makes the rotation, and so every expected value, the same on each run.
    std::mt19937 rng(3);
    // Scale 0.3 plus a rotation and a shift, so only an alignment that recovers all three brings
    // the model back.
    reconstruction_.Transform(
        0.3, QuaternionFromRotationMatrix(testing::RandomRotation(&rng, 2.0)),
        Eigen::Vector3d(10, -20, 5));
    // names_[c] is image id c + 1, as FindImageWithName shows for image4.jpg, and is paired with
    // the true centre of scene camera c.
    for (int c = 0; c < kNumImages; ++c) {
      names_.push_back("image" + std::to_string(c + 1) + ".jpg");
      locations_.push_back(scene_.poses[c].Center());
    }
  }

  // Poses and points of `reconstruction` are those of `expected`.
  static void ExpectSameGeometry(const Reconstruction& reconstruction,
                                 const Reconstruction& expected,
                                 double tolerance) {
    for (const auto& image : expected.Images()) {
      const Image& moved = reconstruction.Image(image.first);
      // Rotation matrices are compared rather than quaternions, since q and -q stand for the same
      // rotation.
      EXPECT_LE((moved.RotationMatrix() - image.second.RotationMatrix()).norm(),
                tolerance);
      EXPECT_LE((moved.Tvec() - image.second.Tvec()).norm(), tolerance);
    }
    // Only the images and points of expected are checked, matched by id, which both models share
    // as copies of truth_.
    for (const auto& point3D : expected.Points3D()) {
      EXPECT_LE(
          (reconstruction.Point3D(point3D.first).XYZ() - point3D.second.XYZ())
              .norm(),
          tolerance);
    }
  }

  testing::SyntheticScene scene_;
  Reconstruction truth_;
  Reconstruction reconstruction_;
  std::vector<std::string> names_;
  std::vector<Eigen::Vector3d> locations_;
};

TEST_F(ReconstructionAlignmentTest, TransformMovesPosesAndPointsTogether) {
  // Each camera still sees every point where it saw it before the move.
  for (const auto& point3D : reconstruction_.Points3D()) {
    for (const TrackElement& track_el : point3D.second.Track().Elements()) {
      const Image& image = reconstruction_.Image(track_el.image_id);
      // Projects with the scene's K and the moved pose; after a similarity the pixel must still
      // match the stored keypoint.
      const Eigen::Vector2d projection =
          (scene_.K *
           (image.RotationMatrix() * point3D.second.XYZ() + image.Tvec()))
              .hnormalized();
      EXPECT_LT((projection - image.Point2D(track_el.point2D_idx).XY()).norm(),
                1e-6);
    }
  }

  Reconstruction unmoved = truth_;
  // The identity similarity may change values only by rounding, hence the 1e-15 bound.
  unmoved.Transform(1, Eigen::Vector4d(1, 0, 0, 0), Eigen::Vector3d::Zero());
  ExpectSameGeometry(unmoved, truth_, 1e-15);
}

TEST_F(ReconstructionAlignmentTest, AlignBringsTheModelBack) {
  ASSERT_TRUE(reconstruction_.Align(names_, locations_, 3));
  ExpectSameGeometry(reconstruction_, truth_, 1e-9);
}

TEST_F(ReconstructionAlignmentTest, AlignUsesEachRegisteredImageOnce) {
  const Reconstruction before = reconstruction_;

  // Two distinct images, one of them named twice, and an unknown name.
  const std::vector<std::string> names = {names_[0], names_[1], names_[0],
                                          "elsewhere.jpg"};
  const std::vector<Eigen::Vector3d> locations = {locations_[0], locations_[1],
                                                  locations_[2], locations_[3]};
  // Only images 1 and 2 take part, one fewer than the three required, so the third and fourth
  // locations are never used.
  EXPECT_FALSE(reconstruction_.Align(names, locations, 3));
  ExpectSameGeometry(reconstruction_, before, 0);

  // An unregistered image does not count either.
  reconstruction_.Image(3).SetRegistered(false);
  EXPECT_FALSE(
      reconstruction_.Align({names_[0], names_[1], names_[2]},
                            {locations_[0], locations_[1], locations_[2]}, 3));
  ExpectSameGeometry(reconstruction_, before, 0);
}

TEST_F(ReconstructionAlignmentTest, DegenerateLocationsChangeNothing) {
  const Reconstruction before = reconstruction_;
  // Six centres mapped to one point admit no similarity, so both the direct and the robust
  // estimate must refuse.
  const std::vector<Eigen::Vector3d> one_place(kNumImages,
                                               Eigen::Vector3d(1, 2, 3));
  EXPECT_FALSE(reconstruction_.Align(names_, one_place, 3));
  ExpectSameGeometry(reconstruction_, before, 0);

  RANSACOptions options;
  options.max_error = 0.01;
  EXPECT_FALSE(reconstruction_.AlignRobust(names_, one_place, 3, options));
  ExpectSameGeometry(reconstruction_, before, 0);
}

TEST_F(ReconstructionAlignmentTest, AlignRobustIgnoresWrongLocations) {
  // Two of the six locations are moved off; the four correct ones still fix the similarity
  // exactly, hence the 1e-9 bound.
  locations_[1] += Eigen::Vector3d(3, 0, 0);
  locations_[4] += Eigen::Vector3d(0, -2, 1);
  RANSACOptions options;
  options.max_error = 0.01;
  ASSERT_TRUE(reconstruction_.AlignRobust(names_, locations_, 3, options));
  ExpectSameGeometry(reconstruction_, truth_, 1e-9);
}

TEST_F(ReconstructionAlignmentTest, AlignRobustNeedsEnoughInliers) {
  const Reconstruction before = reconstruction_;
  locations_[1] += Eigen::Vector3d(3, 0, 0);
  locations_[4] += Eigen::Vector3d(0, -2, 1);
  RANSACOptions options;
  options.max_error = 0.01;
  // The same four inliers fall short of the five required, so nothing moves.
  EXPECT_FALSE(reconstruction_.AlignRobust(names_, locations_, 5, options));
  ExpectSameGeometry(reconstruction_, before, 0);
}

TEST_F(ReconstructionAlignmentTest, FindImageWithName) {
  const Image* image = reconstruction_.FindImageWithName("image4.jpg");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->ImageId(), 4);
  EXPECT_EQ(reconstruction_.FindImageWithName("image7.jpg"), nullptr);
}

TEST_F(ReconstructionAlignmentTest, BrokenPreconditionsAreFatal) {
  EXPECT_DEATH(reconstruction_.Transform(0, Eigen::Vector4d(1, 0, 0, 0),
                                         Eigen::Vector3d::Zero()),
               "scale > 0");
  EXPECT_DEATH(reconstruction_.Align(names_, locations_, 2),
               "min_common_images >= 3");
  locations_.pop_back();
  // EXPECT_DEATH matches a regular expression against the failed check's message, so the
  // parentheses are escaped.
  EXPECT_DEATH(reconstruction_.Align(names_, locations_, 3),
               "image_names.size\\(\\) == locations.size\\(\\)");
}

}  // namespace
}  // namespace zephal
