/*
 * Tests the projection helpers in two settings: hand-picked points under an identity projection,
 * and a synthetic scene whose poses, points and exact pixels serve as ground truth. The cases
 * cover quaternion normalisation (scaled and all-zero quaternions), inversion, signed depth,
 * angles up to the behind-camera value of pi, and projection through a simple pinhole camera and a
 * simple radial camera.
 */
#include "base/projection.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/camera.h"
#include "base/camera_models.h"
#include "estimators/pose.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

Eigen::Matrix3x4d IdentityProjection() {
  return ComposeProjectionMatrix(Eigen::Matrix3d::Identity(),
                                 Eigen::Vector3d::Zero());
}

TEST(ProjectionMatrix, FromPoseNormalisesAndInverts) {
  const Eigen::Vector3d t(1, 2, 3);
  // (1, 0, 0, 0) is the identity rotation. The scaled (2, 0, 0, 0) checks normalisation and the
  // all-zero quaternion checks the identity fallback, each compared exactly.
  const Eigen::Matrix3x4d P = ProjectionMatrixFromPose({1, 0, 0, 0}, t);
  Eigen::Matrix3x4d expected;
  expected << Eigen::Matrix3d::Identity(), t;
  EXPECT_EQ(P, expected);
  EXPECT_EQ(ProjectionMatrixFromPose({2, 0, 0, 0}, t), expected);
  EXPECT_EQ(ProjectionMatrixFromPose({0, 0, 0, 0}, t), expected);
  expected.col(3) = -t;
  EXPECT_EQ(InvertProjectionMatrix(P), expected);

  // Inverting maps camera coordinates back to the world point.
  const testing::SyntheticScene scene = testing::MakeSyntheticScene({});
  const testing::SyntheticPose& pose = scene.poses[1];
  const Eigen::Matrix3x4d P1 = ProjectionMatrixFromPose(pose.Qvec(), pose.t);
  EXPECT_TRUE(P1.isApprox(pose.ProjectionMatrix(), 1e-12));
  const Eigen::Vector3d X = scene.points3D[0];
  // P1 maps X to camera coordinates. Appending 1 and applying the inverse must return X.
  EXPECT_TRUE(
      (InvertProjectionMatrix(P1) * (P1 * X.homogeneous()).homogeneous())
          .isApprox(X, 1e-12));
}

TEST(ComputeDepth, SignedDepthScaledByTheThirdColumn) {
  const Eigen::Matrix3x4d P = IdentityProjection();
  EXPECT_EQ(ComputeDepth(P, {1, 2, 4}), 4);
  EXPECT_EQ(ComputeDepth(P, {1, 2, -4}), -4);
  // Doubling P doubles the row product to 8 and the column norm to 2, giving a depth of 16 rather
  // than 4.
  EXPECT_EQ(ComputeDepth(2 * P, {1, 2, 4}), 16);  // Not a rotation.

  const testing::SyntheticScene scene = testing::MakeSyntheticScene({});
  for (const testing::SyntheticPose& pose : scene.poses) {
    const Eigen::Vector3d& X = scene.points3D[3];
    EXPECT_NEAR(ComputeDepth(pose.ProjectionMatrix(), X), pose.ToCamera(X)(2),
                1e-12);
  }
}

TEST(ComputeAngularErrorFromRay, AngleBetweenRayAndPoint) {
  const Eigen::Matrix3x4d P = IdentityProjection();
  EXPECT_EQ(ComputeAngularErrorFromRay({0, 0}, {0, 0, 5}, P), 0);
  EXPECT_NEAR(ComputeAngularErrorFromRay({0, 0}, {5, 0, 5}, P), M_PI / 4,
              1e-15);
  // The point straight behind the camera lies opposite the ray, so the angle is pi.
  EXPECT_NEAR(ComputeAngularErrorFromRay({0, 0}, {0, 0, -5}, P), M_PI, 1e-15);

  // Exact observations never come out NaN, however the cosine rounds.
  const testing::SyntheticScene scene = testing::MakeSyntheticScene({});
  for (size_t i = 0; i < scene.points3D.size(); ++i) {
    const double error =
        ComputeAngularErrorFromRay(scene.normalized[1][i], scene.points3D[i],
                                   scene.poses[1].ProjectionMatrix());
    EXPECT_FALSE(std::isnan(error));
    EXPECT_LT(error, 1e-7);
  }
  const Eigen::Vector2d ray(0.1234567, -0.7654321);
  // A point along the ray's own homogeneous direction must give exactly 0. The clamp keeps a
  // cosine that rounds just past 1 at 1, where acos returns 0 rather than NaN.
  EXPECT_EQ(ComputeAngularErrorFromRay(ray, 3.7 * ray.homogeneous(), P), 0);
}

Camera SimplePinholeCamera(double f, size_t width, size_t height) {
  Camera camera;
  // The principal point lands at the image centre, (320, 240) here, as the expected pixels below
  // show.
  camera.ConfigureModel(SimplePinholeCameraModel::kModelId, f, width, height);
  return camera;
}

TEST(ProjectToImage, InFrontAndBehindTheCamera) {
  const Camera camera = SimplePinholeCamera(1000, 640, 480);
  const Eigen::Matrix3x4d P = IdentityProjection();
  struct Case {
    Eigen::Vector3d point3D;
    Eigen::Vector2d pixel;
    double depth;
  };
  // Behind the camera the point lands mirrored through the principal point.
  const Case kCases[] = {
      {{1, 2, 4}, {320 + 250, 240 + 500}, 4},
      {{1, 2, -4}, {320 - 250, 240 - 500}, -4},
      {{0, 0, 7}, {320, 240}, 7},
  };
  // For (1, 2, 4): x/z = 0.25 and y/z = 0.5, which times f = 1000 give offsets of 250 and 500 from
  // (320, 240). For z = -4 both offsets change sign.
  for (const Case& c : kCases) {
    EXPECT_TRUE(ProjectToImage(c.point3D, P, camera).isApprox(c.pixel, 1e-12))
        << c.point3D.transpose();
    EXPECT_EQ(ComputeDepth(P, c.point3D), c.depth);
    EXPECT_EQ(ComputeReprojectionError(c.pixel, c.point3D, P, camera), 0);
  }
  // Offsets of 3 and 4 pixels from the exact projection (570, 740) form a 3-4-5 triangle, giving
  // an error of 5.
  EXPECT_NEAR(
      ComputeReprojectionError({320 + 253, 240 + 504}, {1, 2, 4}, P, camera), 5,
      1e-12);
}

TEST(ProjectToImage, SyntheticSceneThroughADistortedCamera) {
  const testing::SyntheticScene scene = testing::MakeSyntheticScene({});
  Camera camera;
  // f = 1000 with a 1000 × 800 image. Parameter 3, the distortion coefficient, is then set to
  // 0.05.
  camera.ConfigureModel(SimpleRadialCameraModel::kModelId, 1000, 1000, 800);
  camera.Params()[3] = 0.05;
  const Eigen::Matrix3x4d P = scene.poses[1].ProjectionMatrix();
  for (size_t i = 0; i < scene.points3D.size(); ++i) {
    const Eigen::Vector2d pixel = ProjectToImage(scene.points3D[i], P, camera);
    // Projecting through the distortion and undistorting back must recover the ray to within 1e-7
    // radians.
    EXPECT_LT(ComputeAngularError(pixel, scene.points3D[i], P, camera), 1e-7);
    // Without distortion the camera is the scene's own.
    camera.Params()[3] = 0;
    EXPECT_LT(ComputeReprojectionError(scene.exact_pixels[1][i],
                                       scene.points3D[i], P, camera),
              1e-9);
    camera.Params()[3] = 0.05;
  }
}

}  // namespace
}  // namespace zephal
