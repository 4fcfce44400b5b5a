/*
 * Tests RigBundleAdjuster on a synthetic two-camera rig whose images agree with the rig up to
 * pixel noise. SetUp derives eight images from four scene poses, gives every point a track through
 * all images, and holds images 1 and 3; Perturb then moves the relative pose, the free snapshots
 * and the points. The tests solve and check the reprojection error, the recovered relative pose,
 * that each image sits exactly where the rig puts it, that relative poses stay put when not
 * refined, and that images left out of the rig still get residuals.
 */
#include "sfm/rig_bundle_adjustment.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/projection.h"
#include "estimators/pose.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

const camera_t kRefCameraId = 1;
const camera_t kOtherCameraId = 2;
const int kNumSnapshots = 4;

// A two-camera rig at the synthetic scene's poses: snapshot s holds image
// 2s + 1 of the reference camera and image 2s + 2 of the other camera, every
// point seen by every image with 0.3 px noise.
class RigBundleAdjusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.print_summary = false;

    // A fixed seed makes the rotation and the noise the same on every run, so the error thresholds
    // below stay reproducible.
    std::mt19937 rng(5);
    rel_qvec_ =
        QuaternionFromRotationMatrix(testing::RandomRotation(&rng, 0.1));
    rel_tvec_ = Eigen::Vector3d(0.3, -0.05, 0.02);
    for (const camera_t camera_id : {kRefCameraId, kOtherCameraId}) {
      Camera camera;
      camera.SetCameraId(camera_id);
      camera.ConfigureModelByName("SIMPLE_RADIAL", 1000, 1000, 800);
      camera.SetPriorFocalLength(true);
      model_.AddCamera(camera);
    }

    testing::SyntheticSceneOptions options;
    options.num_cameras = kNumSnapshots;
    options.num_points = 150;
    options.baseline = 0.5;
    scene_ = testing::MakeSyntheticScene(options);
    std::normal_distribution<double> noise(0.0, 0.3);
    for (int s = 0; s < kNumSnapshots; ++s) {
      const Eigen::Vector4d qvec = scene_.poses[s].Qvec();
      const Eigen::Vector3d tvec = scene_.poses[s].t;
      Eigen::Vector4d other_qvec;
      Eigen::Vector3d other_tvec;
      // The other camera's pose is the reference pose followed by the relative pose, the same
      // composition the adjuster uses.
      ComposePoses(qvec, tvec, rel_qvec_, rel_tvec_, &other_qvec, &other_tvec);
      // For s = 2 this adds image 5 of the reference camera and image 6 of the other camera.
      AddImage(2 * s + 1, kRefCameraId, qvec, tvec, &rng, &noise);
      AddImage(2 * s + 2, kOtherCameraId, other_qvec, other_tvec, &rng, &noise);
    }
    for (size_t k = 0; k < scene_.points3D.size(); ++k) {
      Track track;
      for (image_t image_id = 1; image_id <= 2 * kNumSnapshots; ++image_id) {
        // AddImage projects the points in scene order, so point k is observation k in every image.
        track.AddElement(image_id, static_cast<point2D_t>(k));
      }
      model_.AddPoint3D(scene_.points3D[k], track);
    }

    CameraRig rig;
    rig.AddCamera(kRefCameraId);
    rig.AddCamera(kOtherCameraId, rel_qvec_, rel_tvec_);
    rig.SetRefCameraId(kRefCameraId);
    for (int s = 0; s < kNumSnapshots; ++s) {
      rig.AddSnapshot(
          {static_cast<image_t>(2 * s + 1), static_cast<image_t>(2 * s + 2)});
    }
    rigs_ = {rig};

    for (image_t image_id = 1; image_id <= 2 * kNumSnapshots; ++image_id) {
      config_.AddImage(image_id);
    }
    // Two rig poses fix position, orientation and scale.
    config_.SetConstantPose(1);
    // Image 3 is the reference image of snapshot 1.
    config_.SetConstantPose(3);
  }

  void AddImage(image_t image_id, camera_t camera_id,
                const Eigen::Vector4d& qvec, const Eigen::Vector3d& tvec,
                std::mt19937* rng, std::normal_distribution<double>* noise) {
    const Eigen::Matrix3x4d proj_matrix = ProjectionMatrixFromPose(qvec, tvec);
    std::vector<Point2D> points2D;
    for (const Eigen::Vector3d& point3D : scene_.points3D) {
      Point2D point2D;
      point2D.SetXY(
          ProjectToImage(point3D, proj_matrix, model_.Camera(camera_id)) +
          Eigen::Vector2d((*noise)(*rng), (*noise)(*rng)));
      points2D.push_back(point2D);
    }
    Image image;
    image.SetImageId(image_id);
    image.SetCameraId(camera_id);
    image.SetQvec(qvec);
    image.SetTvec(tvec);
    image.SetPoints2D(points2D);
    model_.AddImage(image);
    model_.RegisterImage(image_id);
  }

  // Moves the other camera within the rig, the rig poses and the points.
  void Perturb() {
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0.0, 1.0);
    const auto jitter = [&](const double sigma) {
      return Eigen::Vector3d(sigma * noise(rng), sigma * noise(rng),
                             sigma * noise(rng));
    };
    CameraRig& rig = rigs_[0];
    rig.RelativeTvec(kOtherCameraId) += jitter(0.02);
    // Only the vector part of the quaternion is nudged, which leaves it unnormalized; SetUpRigs
    // normalizes it before the solve.
    rig.RelativeQvec(kOtherCameraId).tail<3>() += jitter(0.005);
    // Starting at 1 skips snapshot 0 (image 1 is held), and the check below skips snapshot 1, so
    // only snapshots 2 and 3 move.
    for (int s = 1; s < kNumSnapshots; ++s) {
      if (s == 1) continue;  // image 3 is held
      const Eigen::Vector3d shift = jitter(0.02);
      model_.Image(2 * s + 1).Tvec() += shift;
      // Both images of the snapshot get the same translation shift.
      model_.Image(2 * s + 2).Tvec() += shift;
    }
    for (const point3D_t point3D_id : model_.Point3DIds()) {
      // Every point moves, held snapshots included.
      model_.Point3D(point3D_id).XYZ() += jitter(0.01);
    }
  }

  double RMSError() const { return testing::RMSReprojectionError(model_); }

  testing::SyntheticScene scene_;
  Eigen::Vector4d rel_qvec_;
  Eigen::Vector3d rel_tvec_;
  Reconstruction model_;
  std::vector<CameraRig> rigs_;
  BundleAdjustmentConfig config_;
  BundleAdjuster::Options options_;
};

TEST_F(RigBundleAdjusterTest, RecoversTheRelativePoseAndPosesImagesByTheRig) {
  Perturb();
  // Measured after Perturb, so the solve must improve on the disturbed model, not on the clean
  // one.
  const double error_before = RMSError();
  RigBundleAdjuster adjuster(options_, RigBundleAdjuster::RigOptions(),
                             config_);
  ASSERT_TRUE(adjuster.Solve(&model_, &rigs_));
  EXPECT_LT(RMSError(), 0.45);
  EXPECT_LT(RMSError(), error_before);

  const CameraRig& rig = rigs_[0];
  EXPECT_LT((rig.RelativeTvec(kOtherCameraId) - rel_tvec_).norm(), 5e-3);
  // q and -q are the same rotation, hence the absolute value of the dot product.
  EXPECT_NEAR(std::abs(rig.RelativeQvec(kOtherCameraId).dot(rel_qvec_)), 1.0,
              1e-6);
  // The reference relative pose is a constant block, so it compares exactly equal to the identity.
  EXPECT_EQ(rig.RelativeQvec(kRefCameraId), Eigen::Vector4d(1, 0, 0, 0));
  // Both images of a snapshot sit exactly where the rig puts them.
  for (int s = 0; s < kNumSnapshots; ++s) {
    const Image& ref_image = model_.Image(2 * s + 1);
    const Image& other_image = model_.Image(2 * s + 2);
    Eigen::Vector4d qvec;
    Eigen::Vector3d tvec;
    ComposePoses(ref_image.Qvec(), ref_image.Tvec(),
                 rig.RelativeQvec(kOtherCameraId),
                 rig.RelativeTvec(kOtherCameraId), &qvec, &tvec);
    // Both images were written from one rig pose by ComposeRigImagePoses, so agreement holds up to
    // rounding rather than up to the solve's accuracy.
    EXPECT_NEAR(std::abs(qvec.dot(other_image.Qvec())), 1.0, 1e-12);
    EXPECT_LT((tvec - other_image.Tvec()).norm(), 1e-12);
  }
  // Image 1 is held, so its snapshot's rig pose is too.
  EXPECT_LT((model_.Image(1).Tvec() - scene_.poses[0].t).norm(), 1e-12);
}

TEST_F(RigBundleAdjusterTest, RelativePosesStayWhenNotRefined) {
  Perturb();
  // The translation is compared, not the quaternion, because SetUpRigs renormalizes the perturbed
  // quaternion even when it stays constant.
  const Eigen::Vector3d rel_tvec = rigs_[0].RelativeTvec(kOtherCameraId);
  RigBundleAdjuster::RigOptions rig_options;
  rig_options.refine_relative_poses = false;
  RigBundleAdjuster adjuster(options_, rig_options, config_);
  ASSERT_TRUE(adjuster.Solve(&model_, &rigs_));
  EXPECT_EQ(rigs_[0].RelativeTvec(kOtherCameraId), rel_tvec);
}

TEST_F(RigBundleAdjusterTest, ImagesOutsideRigsAreAdjustedAsUsual) {
  // Only the first three snapshots form the rig; images 7 and 8 are posed
  // on their own.
  CameraRig rig;
  rig.AddCamera(kRefCameraId);
  rig.AddCamera(kOtherCameraId, rel_qvec_, rel_tvec_);
  rig.SetRefCameraId(kRefCameraId);
  for (int s = 0; s < kNumSnapshots - 1; ++s) {
    rig.AddSnapshot(
        {static_cast<image_t>(2 * s + 1), static_cast<image_t>(2 * s + 2)});
  }
  rigs_ = {rig};
  // Image 8 is outside the rig, so it must be corrected on its own.
  model_.Image(8).Tvec() += Eigen::Vector3d(0.03, 0, 0);
  RigBundleAdjuster adjuster(options_, RigBundleAdjuster::RigOptions(),
                             config_);
  ASSERT_TRUE(adjuster.Solve(&model_, &rigs_));
  EXPECT_LT(RMSError(), 0.45);
  // Eight images with 150 observations each, expecting one residual block per observation whether
  // it goes through the rig path or the plain path.
  EXPECT_EQ(adjuster.Summary().num_residual_blocks, 8 * 150);
}

}  // namespace
}  // namespace zephal
