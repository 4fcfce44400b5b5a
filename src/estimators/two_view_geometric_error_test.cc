#include "estimators/two_view_geometric_error.h"

#include <gtest/gtest.h>

#include <limits>

#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

FeatureKeypoint Keypoint(const float x, const float y) {
  FeatureKeypoint keypoint;
  keypoint.x = x;
  keypoint.y = y;
  return keypoint;
}

// A sideways camera motion: the epipolar line of (x, y) is the row y, and
// the squared Sampson error of (x1, y1), (x2, y2) is (y1 - y2)² / 2.
Eigen::Matrix3d SidewaysF() {
  Eigen::Matrix3d F;
  F << 0, 0, 0, 0, 0, -1, 0, 1, 0;
  return F;
}

TEST(TwoViewGeometry, IsGeometricOutlierAcceptsAnErrorEqualToTheThreshold) {
  struct Case {
    int32_t config;
    double max_squared_error;
    bool outlier;
  };
  // The pair (0, 0), (3, 4): Sampson error 8 under F, transfer error 25
  // under the identity H.
  const Case kCases[] = {
      {kConfigUncalibrated, 8.0, false},
      {kConfigUncalibrated, 7.999, true},
      {kConfigCalibrated, 8.0, false},
      {kConfigPlanar, 25.0, false},
      {kConfigPanoramic, 24.999, true},
      {kConfigPlanarOrPanoramic, 25.0, false},
      {kConfigDegenerate, 1e9, true},
      {kConfigWatermark, 1e9, true},
      {kConfigUndefined, 1e9, true},
  };
  const FeatureKeypoints keypoints1 = {Keypoint(0, 0)};
  const FeatureKeypoints keypoints2 = {Keypoint(3, 4)};
  for (const Case& c : kCases) {
    TwoViewGeometry geometry;
    geometry.config = c.config;
    geometry.F = SidewaysF();
    geometry.H = Eigen::Matrix3d::Identity();
    EXPECT_EQ(
        geometry.IsGeometricOutlier(keypoints1, keypoints2, FeatureMatch(0, 0),
                                    c.max_squared_error),
        c.outlier)
        << c.config << " " << c.max_squared_error;
  }
}

TEST(TwoViewGeometry, UndefinedErrorsAreOutliers) {
  // Both points at the epipoles of F = [(0, 0, 1)]x: the Sampson error is
  // 0 / 0. And an H that maps the point to infinity.
  TwoViewGeometry geometry;
  geometry.config = kConfigUncalibrated;
  geometry.F << 0, -1, 0, 1, 0, 0, 0, 0, 0;
  const FeatureKeypoints origin = {Keypoint(0, 0)};
  EXPECT_TRUE(
      geometry.IsGeometricOutlier(origin, origin, FeatureMatch(0, 0), 1e30));

  geometry.config = kConfigPlanar;
  geometry.H << 1, 0, 0, 0, 1, 0, 0, 0, 0;
  EXPECT_TRUE(
      geometry.IsGeometricOutlier(origin, origin, FeatureMatch(0, 0), 1e30));
  EXPECT_EQ(TwoViewGeometricError(geometry).SquaredError(origin[0], origin[0]),
            std::numeric_limits<float>::infinity());
}

TEST(TwoViewGeometricError, TrueCorrespondencesOfASceneHaveNoError) {
  testing::SyntheticSceneOptions options;
  options.num_points = 50;
  const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
  TwoViewGeometry geometry;
  geometry.config = kConfigUncalibrated;
  geometry.F = testing::TrueFundamentalMatrix(scene);
  const TwoViewGeometricError error(geometry);
  for (int k = 0; k < options.num_points; ++k) {
    const FeatureKeypoint keypoint1 =
        Keypoint(scene.pixels[0][k].x(), scene.pixels[0][k].y());
    const FeatureKeypoint keypoint2 =
        Keypoint(scene.pixels[1][k].x(), scene.pixels[1][k].y());
    const FeatureKeypoint shifted =
        Keypoint(keypoint2.x + 30.0f, keypoint2.y - 40.0f);
    EXPECT_LT(error.SquaredError(keypoint1, keypoint2), 1e-2f);
    EXPECT_GT(error.SquaredError(keypoint1, shifted), 1.0f);
  }
}

}  // namespace
}  // namespace zephal
