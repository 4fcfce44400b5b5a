/*
 * Tests a two-camera rig built over a synthetic scene with a known relative pose. They check that
 * the accessors describe the rig, and that estimated relative poses recover the known one. They
 * check that the absolute poses reproduce the reference images, and that the rig bundle-adjustment
 * cost vanishes on exact observations. They check that the scale reflects rig distances. The
 * remaining tests confirm that malformed rigs die with the expected CHECK messages.
 */
#include "base/camera_rig.h"

#include <ceres/cost_function.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>

#include "base/cost_functions.h"
#include "base/reconstruction.h"
#include "estimators/pose.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

const camera_t kRefCameraId = 1;
const camera_t kOtherCameraId = 2;
const int kNumSnapshots = 4;

// Two cameras fixed to each other by (rel_qvec_, rel_tvec_): snapshot s holds
// image 2s + 1 of the reference camera, at a pose of the synthetic scene, and
// image 2s + 2 of the other camera, posed through the relative pose.
class CameraRigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed seed keeps the random relative rotation the same on every run.
    std::mt19937 rng(4);
    rel_qvec_ =
        QuaternionFromRotationMatrix(testing::RandomRotation(&rng, 0.5));
    rel_tvec_ = Eigen::Vector3d(0.4, -0.1, 0.05);

    for (const camera_t camera_id : {kRefCameraId, kOtherCameraId}) {
      Camera camera;
      camera.SetCameraId(camera_id);
      camera.ConfigureModelByName("SIMPLE_PINHOLE", 1000, 1000, 800);
      reconstruction_.AddCamera(camera);
    }

    testing::SyntheticSceneOptions options;
    options.num_cameras = kNumSnapshots;
    options.max_rotation = 1.0;
    scene_ = testing::MakeSyntheticScene(options);
    // Snapshot s holds images 2s+1 and 2s+2, so snapshot 1 holds images 3 and 4, as the
    // description test expects.
    for (int s = 0; s < kNumSnapshots; ++s) {
      const Eigen::Vector4d qvec = scene_.poses[s].Qvec();
      const Eigen::Vector3d tvec = scene_.poses[s].t;
      AddImage(2 * s + 1, kRefCameraId, qvec, tvec);
      Eigen::Vector4d other_qvec;
      Eigen::Vector3d other_tvec;
      // The other camera's pose is derived from the reference pose and the known relative pose, so
      // the rig relation holds exactly.
      ComposePoses(qvec, tvec, rel_qvec_, rel_tvec_, &other_qvec, &other_tvec);
      AddImage(2 * s + 2, kOtherCameraId, other_qvec, other_tvec);
    }

    // The order matters: cameras first, then the reference, then snapshots, because `AddCamera`
    // dies once a snapshot exists.
    rig_.AddCamera(kRefCameraId);
    rig_.AddCamera(kOtherCameraId);
    rig_.SetRefCameraId(kRefCameraId);
    for (int s = 0; s < kNumSnapshots; ++s) {
      rig_.AddSnapshot(
          {static_cast<image_t>(2 * s + 1), static_cast<image_t>(2 * s + 2)});
    }
  }

  void AddImage(image_t image_id, camera_t camera_id,
                const Eigen::Vector4d& qvec, const Eigen::Vector3d& tvec) {
    Image image;
    image.SetImageId(image_id);
    image.SetCameraId(camera_id);
    image.SetQvec(qvec);
    image.SetTvec(tvec);
    reconstruction_.AddImage(image);
    reconstruction_.RegisterImage(image_id);
  }

  testing::SyntheticScene scene_;
  Eigen::Vector4d rel_qvec_;
  Eigen::Vector3d rel_tvec_;
  Reconstruction reconstruction_;
  CameraRig rig_;
};

// q and -q are the same rotation.
void ExpectSameRotation(const Eigen::Vector4d& qvec,
                        const Eigen::Vector4d& expected) {
  // Unit quaternions with |dot| = 1 differ at most by sign.
  EXPECT_NEAR(std::abs(qvec.dot(expected)), 1.0, 1e-12);
}

TEST(CameraRig, NewRigIsEmpty) {
  const CameraRig rig;
  EXPECT_EQ(rig.NumCameras(), 0);
  EXPECT_EQ(rig.NumSnapshots(), 0);
  // With no reference set, the rig reports the unset reference id.
  EXPECT_EQ(rig.RefCameraId(), 4294967295u);
  EXPECT_THROW(rig.RelativeQvec(1), std::out_of_range);
}

TEST_F(CameraRigTest, DescribesItsCamerasAndSnapshots) {
  EXPECT_EQ(rig_.NumCameras(), 2);
  EXPECT_TRUE(rig_.HasCamera(kOtherCameraId));
  EXPECT_FALSE(rig_.HasCamera(3));
  EXPECT_EQ(rig_.RefCameraId(), kRefCameraId);
  EXPECT_EQ(rig_.Snapshots().size(), kNumSnapshots);
  EXPECT_EQ(rig_.Snapshots()[1], std::vector<image_t>({3, 4}));
  rig_.Check(reconstruction_);
}

TEST_F(CameraRigTest, RelativePosesComeFromTheSnapshots) {
  // A wrong starting rotation shows that the relative rotation is recomputed from the images
  // rather than refined from its old value.
  rig_.RelativeQvec(kOtherCameraId) = Eigen::Vector4d(0, 1, 0, 0);
  rig_.ComputeRelativePoses(reconstruction_);

  EXPECT_EQ(rig_.RelativeQvec(kRefCameraId), Eigen::Vector4d(1, 0, 0, 0));
  EXPECT_EQ(rig_.RelativeTvec(kRefCameraId), Eigen::Vector3d::Zero());
  ExpectSameRotation(rig_.RelativeQvec(kOtherCameraId), rel_qvec_);
  EXPECT_LT((rig_.RelativeTvec(kOtherCameraId) - rel_tvec_).norm(), 1e-12);

  // With exact relative poses, every image implies the reference image's pose, so the average must
  // equal it.
  for (int s = 0; s < kNumSnapshots; ++s) {
    Eigen::Vector4d abs_qvec;
    Eigen::Vector3d abs_tvec;
    rig_.ComputeAbsolutePose(s, reconstruction_, &abs_qvec, &abs_tvec);
    const Image& ref_image = reconstruction_.Image(2 * s + 1);
    ExpectSameRotation(abs_qvec, ref_image.Qvec());
    EXPECT_LT((abs_tvec - ref_image.Tvec()).norm(), 1e-12);
  }
  Eigen::Vector4d abs_qvec;
  Eigen::Vector3d abs_tvec;
  // An index equal to the snapshot count is one past the end.
  EXPECT_THROW(rig_.ComputeAbsolutePose(kNumSnapshots, reconstruction_,
                                        &abs_qvec, &abs_tvec),
               std::out_of_range);
}

// The rig bundle adjustment starts from the calibrated rig: every image's
// observations must then fit the rig pose composed with its camera's pose.
TEST_F(CameraRigTest, CalibratedRigReprojectsEveryObservation) {
  rig_.ComputeRelativePoses(reconstruction_);
  for (int s = 0; s < kNumSnapshots; ++s) {
    Eigen::Vector4d rig_qvec;
    Eigen::Vector3d rig_tvec;
    rig_.ComputeAbsolutePose(s, reconstruction_, &rig_qvec, &rig_tvec);
    for (const image_t image_id : rig_.Snapshots()[s]) {
      const Image& image = reconstruction_.Image(image_id);
      const Camera& camera = reconstruction_.Camera(image.CameraId());
      Eigen::Vector4d rel_qvec = rig_.RelativeQvec(image.CameraId());
      Eigen::Vector3d rel_tvec = rig_.RelativeTvec(image.CameraId());
      for (Eigen::Vector3d point3D : scene_.points3D) {
        // The observation is the exact projection through the image's own pose, so a near-zero
        // residual means the rig pose composed with the relative pose reproduces that pose.
        const Eigen::Vector2d observed = camera.NormalizedToPixel(
            (image.RotationMatrix() * point3D + image.Tvec()).hnormalized());
        std::unique_ptr<ceres::CostFunction> cost_function(
            CreateRigBundleAdjustmentCostFunction(camera.ModelId(), observed));
        std::vector<double> params = camera.Params();
        const double* blocks[] = {rig_qvec.data(), rig_tvec.data(),
                                  rel_qvec.data(), rel_tvec.data(),
                                  point3D.data(),  params.data()};
        Eigen::Vector2d residuals;
        ASSERT_TRUE(cost_function->Evaluate(blocks, residuals.data(), nullptr));
        EXPECT_LT(residuals.norm(), 1e-6);
      }
    }
  }
}

TEST_F(CameraRigTest, ScaleIsTheRatioOfRigToModelDistances) {
  rig_.ComputeRelativePoses(reconstruction_);
  // The rig was calibrated in scene units, so the ratio is 1. The reference centre sits at the
  // origin and the other centre is −R(rel)ᵀ·rel_tvec, so doubling rel_tvec doubles that distance
  // and the ratio becomes 2.
  EXPECT_NEAR(rig_.ComputeScale(reconstruction_), 1.0, 1e-12);
  rig_.RelativeTvec(kOtherCameraId) *= 2;
  EXPECT_NEAR(rig_.ComputeScale(reconstruction_), 2.0, 1e-12);
}

TEST_F(CameraRigTest, ScaleWithoutPairsIsNaN) {
  CameraRig rig;
  rig.AddCamera(kRefCameraId);
  rig.AddCamera(kOtherCameraId, rel_qvec_, rel_tvec_);
  // Single-image snapshots form no pairs, so no ratio is averaged and the result is NaN.
  rig.AddSnapshot({1});
  rig.AddSnapshot({4});
  EXPECT_TRUE(std::isnan(rig.ComputeScale(reconstruction_)));
}

TEST(CameraRigDeathTest, BrokenDescriptionsAreFatal) {
  CameraRig rig;
  // Choosing a reference camera before adding it dies.
  EXPECT_DEATH(rig.SetRefCameraId(1), "HasCamera\\(camera_id\\)");
  rig.AddCamera(1);
  EXPECT_DEATH(rig.AddCamera(1), "!HasCamera\\(camera_id\\)");
  rig.AddCamera(2);
  rig.AddCamera(3);
  EXPECT_DEATH(rig.AddSnapshot({}), "!image_ids.empty\\(\\)");
  // Four ids exceed the three cameras in the rig.
  EXPECT_DEATH(rig.AddSnapshot({1, 2, 3, 4}),
               "image_ids.size\\(\\) <= NumCameras\\(\\)");
  EXPECT_DEATH(rig.AddSnapshot({3, 3}),
               "!VectorContainsDuplicateValues\\(image_ids\\)");
  rig.AddSnapshot({3, 4, 3});
  // Once any snapshot is stored, adding another camera dies.
  EXPECT_DEATH(rig.AddCamera(4), "NumSnapshots\\(\\) == 0");
}

TEST_F(CameraRigTest, ChecksAgainstTheModelAreFatal) {
  // A fresh rig has no reference camera, so the first check fails.
  EXPECT_DEATH(CameraRig().Check(reconstruction_),
               "HasCamera\\(ref_camera_id_\\)");

  CameraRig repeated;
  repeated.AddCamera(kRefCameraId);
  repeated.AddCamera(kOtherCameraId);
  // Camera 3 is not in the reconstruction, so the existence check fails.
  repeated.AddCamera(3);
  repeated.SetRefCameraId(kRefCameraId);
  EXPECT_DEATH(repeated.Check(reconstruction_),
               "reconstruction.ExistsCamera\\(rig_camera.first\\)");

  CameraRig twice = rig_;
  // Image 3 already belongs to snapshot 1, so reusing it in another snapshot fails the
  // cross-snapshot check.
  twice.AddSnapshot({3, 5});
  EXPECT_DEATH(twice.Check(reconstruction_),
               "all_image_ids.count\\(image_id\\) == 0");

  CameraRig without_ref;
  without_ref.AddCamera(kRefCameraId);
  without_ref.AddCamera(kOtherCameraId);
  without_ref.SetRefCameraId(kRefCameraId);
  // Image 2 belongs to the other camera, so this snapshot lacks a reference image, and both
  // `Check` and `ComputeRelativePoses` die.
  without_ref.AddSnapshot({2});
  EXPECT_DEATH(without_ref.Check(reconstruction_), "has_ref_camera");
  EXPECT_DEATH(without_ref.ComputeRelativePoses(reconstruction_),
               "'ref_image' Must be non NULL");

  CameraRig lonely;
  lonely.AddCamera(kRefCameraId);
  lonely.AddCamera(kOtherCameraId);
  lonely.SetRefCameraId(kRefCameraId);
  // The only snapshot holds just the reference image, so camera 2 never gets a relative-pose
  // sample and the error names cameras 2 and 1.
  lonely.AddSnapshot({1});
  EXPECT_DEATH(lonely.ComputeRelativePoses(reconstruction_),
               "rel_qvecs.count\\(rig_camera.first\\) > 0.*Need at least one "
               "snapshot with an image of camera 2 and the reference camera 1");
}

}  // namespace
}  // namespace zephal
