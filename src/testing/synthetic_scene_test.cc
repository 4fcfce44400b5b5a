/*
 * Tests the synthetic scene generator. Noise-free pixels must equal the exact projections, every
 * rotation must have determinant one, and every point must lie in front of every camera. Outlier
 * marking must come near the requested ratio and repeat from call to call. A minimum outlier
 * distance must keep outliers off every line or point where another view says they could be seen,
 * without changing which points are outliers. Feature pairs must link each point's keypoints and
 * descriptors across a shuffle.
 */
#include "testing/synthetic_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zephal {
namespace testing {
namespace {

// The test relies on the default options adding no pixel noise, so observed and exact pixels
// agree.
TEST(SyntheticScene, ExactProjectionsReproduceObservationsWithoutNoise) {
  SyntheticSceneOptions options;
  options.num_cameras = 3;
  const SyntheticScene scene = MakeSyntheticScene(options);
  ASSERT_EQ(scene.poses.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(scene.poses[k].R.determinant(), 1.0, 1e-12);
    for (int i = 0; i < options.num_points; ++i) {
      // A positive depth in the camera frame means the point lies in front of that camera.
      EXPECT_GT(scene.poses[k].ToCamera(scene.points3D[i]).z(), 0.0);
      EXPECT_TRUE(scene.pixels[k][i].isApprox(scene.exact_pixels[k][i]));
    }
  }
}

TEST(SyntheticScene, OutliersAreMarkedAndSameSeedRepeats) {
  SyntheticSceneOptions options;
  options.num_points = 400;
  options.outlier_ratio = 0.25;
  const SyntheticScene a = MakeSyntheticScene(options);
  const SyntheticScene b = MakeSyntheticScene(options);
  // With 400 points and a ratio of 0.25, about 300 inliers are expected; the bounds allow a spread
  // of 50 either way.
  EXPECT_GT(a.NumInliers(), 250);
  EXPECT_LT(a.NumInliers(), 350);
  // Two calls with the same options must draw the same outlier flags and the same points.
  EXPECT_EQ(a.is_outlier, b.is_outlier);
  EXPECT_TRUE(a.points3D[7].isApprox(b.points3D[7]));
}

// Pixel distance of point i's pixel in camera k from the image in camera k of
// the ray through its pixel in camera j: a line, or a point when the two
// cameras share their centre.
double DistanceFromRay(const SyntheticScene& scene, int j, int k, int i) {
  const SyntheticPose& from = scene.poses[j];
  // Back-projects the pixel into a viewing direction in camera j's frame, with depth 1 along its z
  // axis.
  const Eigen::Vector3d ray =
      scene.K.inverse() * scene.pixels[j][i].homogeneous();
  const auto project = [&](const double depth) {
    // Inverts x_cam = R X + t to get the world point at this depth along the ray.
    const Eigen::Vector3d X = from.R.transpose() * (depth * ray - from.t);
    return Eigen::Vector2d(
        (scene.K * scene.poses[k].ToCamera(X)).hnormalized());
  };
  // Depths 1 and 100 give two image points of the ray in camera k; the line through them is the
  // ray's image.
  const Eigen::Vector2d a = project(1.0);
  const Eigen::Vector2d b = project(100.0);
  const Eigen::Vector2d v = scene.pixels[k][i] - a;
  // When both depths land on the same pixel, the cameras share a centre, so the ray images to a
  // single point and the plain distance is used.
  if ((b - a).norm() < 1e-9) return v.norm();
  const Eigen::Vector2d d = (b - a).normalized();
  // The 2D cross product of the unit direction with v is the perpendicular distance from the line.
  return std::abs(d.x() * v.y() - d.y() * v.x());
}

TEST(SyntheticScene, OutliersCanBeKeptAwayFromWhereThePointCouldBeSeen) {
  // A baseline of 0 puts all cameras at one centre, which exercises the point case of
  // DistanceFromRay.
  for (const double baseline : {1.0, 0.0}) {
    SyntheticSceneOptions options;
    options.num_cameras = 3;
    options.num_points = 300;
    options.outlier_ratio = 0.5;
    options.baseline = baseline;
    const SyntheticScene loose = MakeSyntheticScene(options);
    // Only the minimum distance differs between the two scenes, so any change comes from that
    // option.
    options.min_outlier_distance = 60;
    const SyntheticScene kept = MakeSyntheticScene(options);
    // The distance option must move outliers without changing which points are outliers.
    EXPECT_EQ(kept.is_outlier, loose.is_outlier);
    double closest_kept = std::numeric_limits<double>::infinity();
    double closest_loose = closest_kept;
    for (int i = 0; i < options.num_points; ++i) {
      if (!kept.is_outlier[i]) continue;
      for (int k = 1; k < 3; ++k) {
        for (int j = 0; j < k; ++j) {
          closest_kept = std::min(closest_kept, DistanceFromRay(kept, j, k, i));
          closest_loose =
              std::min(closest_loose, DistanceFromRay(loose, j, k, i));
        }
      }
    }
    EXPECT_GE(closest_kept, 60) << "baseline " << baseline;
    // The loose scene must have some outlier within 60 px, or the check above would prove nothing.
    EXPECT_LT(closest_loose, 60) << "baseline " << baseline;
  }
}

TEST(SyntheticScene, FeaturePairLinksEachPointToItsShuffledPartner) {
  SyntheticSceneOptions options;
  options.num_points = 50;
  const SyntheticScene scene = MakeSyntheticScene(options);
  const SyntheticFeaturePair pair =
      MakeSyntheticFeaturePair(scene, 0, 1, 0.01, 3);
  ASSERT_EQ(pair.keypoints1.size(), 50u);
  ASSERT_EQ(pair.keypoints2.size(), 50u);
  ASSERT_EQ(pair.descriptors2.rows(), 50);
  size_t num_moved = 0;
  for (size_t k = 0; k < 50; ++k) {
    const point2D_t k2 = pair.partner2[k];
    // A partner index that differs from k shows that the second view's features were reordered.
    num_moved += k2 != k ? 1 : 0;
    EXPECT_FLOAT_EQ(pair.keypoints1[k].x, scene.pixels[0][k].x());
    EXPECT_FLOAT_EQ(pair.keypoints2[k2].y, scene.pixels[1][k].y());
    EXPECT_NEAR(pair.descriptors1.row(k).norm(), 1.0f, 1e-5f);
    EXPECT_NEAR(pair.descriptors2.row(k2).norm(), 1.0f, 1e-5f);
    EXPECT_GE(pair.descriptors1.minCoeff(), 0.0f);
    // The partner is far closer than any other descriptor.
    const float partner_distance =
        (pair.descriptors1.row(k) - pair.descriptors2.row(k2)).squaredNorm();
    EXPECT_LT(partner_distance, 0.01f);
    // The next descriptor after the partner stands in for an unrelated point, which must be far
    // away.
    const size_t other = (k2 + 1) % 50;
    EXPECT_GT(
        (pair.descriptors1.row(k) - pair.descriptors2.row(other)).squaredNorm(),
        0.1f);
  }
  // More than 40 of the 50 points must have moved, so the shuffle is not nearly the identity.
  EXPECT_GT(num_moved, 40u);
}

}  // namespace
}  // namespace testing
}  // namespace zephal
