/*
 * Tests the normalisation and residual helpers on hand-worked values and synthetic scenes. For
 * normalisation: the exact T for a square, a zero centroid and rms sqrt(2) on a scene, centring
 * only for input without spread or with denormal spread, and the identity for empty input. For
 * residuals: Sampson values for a pure-translation E, and near-zero Sampson residuals on exact
 * correspondences. Reprojection distances are checked, with DBL_MAX for points at or behind the
 * camera plane. Mismatched list lengths must fail.
 */
#include "estimators/utils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

TEST(NormalizeImagePoints, SquareAroundCentroid) {
  std::vector<Eigen::Vector2d> normalized;
  Eigen::Matrix3d T;
  // Centroid (1,1) and rms sqrt(2) give scale 1, so T only shifts by (-1, -1) and the corners land
  // on (±1, ±1).
  NormalizeImagePoints({{0, 0}, {2, 0}, {0, 2}, {2, 2}}, &normalized, &T);
  Eigen::Matrix3d expected_T;
  expected_T << 1, 0, -1, 0, 1, -1, 0, 0, 1;
  EXPECT_TRUE(T.isApprox(expected_T, 1e-15));
  const std::vector<Eigen::Vector2d> expected = {
      {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(normalized[i].isApprox(expected[i], 1e-15)) << i;
  }
}

TEST(NormalizeImagePoints, CentresAndScalesSceneToRootTwo) {
  testing::SyntheticSceneOptions options;
  options.num_points = 50;
  const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
  std::vector<Eigen::Vector2d> normalized;
  Eigen::Matrix3d T;
  NormalizeImagePoints(scene.pixels[1], &normalized, &T);

  Eigen::Vector2d centroid = Eigen::Vector2d::Zero();
  double sum_squared_norm = 0;
  for (const Eigen::Vector2d& point : normalized) {
    centroid += point;
    sum_squared_norm += point.squaredNorm();
  }
  EXPECT_LT((centroid / normalized.size()).norm(), 1e-12);
  EXPECT_NEAR(std::sqrt(sum_squared_norm / normalized.size()), std::sqrt(2),
              1e-12);
  // T applied to a raw point reproduces its normalised point, so the returned matrix is the one
  // that produced the output.
  EXPECT_TRUE((T * scene.pixels[1][7].homogeneous())
                  .hnormalized()
                  .isApprox(normalized[7]));
}

TEST(NormalizeImagePoints, PointsWithoutSpreadAreOnlyCentred) {
  std::vector<Eigen::Vector2d> normalized;
  Eigen::Matrix3d T;
  NormalizeImagePoints({{3, 4}, {3, 4}, {3, 4}}, &normalized, &T);
  Eigen::Matrix3d expected_T;
  expected_T << 1, 0, -3, 0, 1, -4, 0, 0, 1;
  EXPECT_EQ(T, expected_T);
  for (const Eigen::Vector2d& point : normalized) {
    EXPECT_EQ(point, Eigen::Vector2d::Zero());
  }

  // Denormal spread: the scale would overflow to infinity.
  NormalizeImagePoints({{0, 0}, {1e-310, 0}}, &normalized, &T);
  EXPECT_TRUE(T.allFinite());

  NormalizeImagePoints({}, &normalized, &T);
  EXPECT_TRUE(normalized.empty());
  EXPECT_EQ(T, Eigen::Matrix3d::Identity());
}

TEST(SquaredSampsonError, PureTranslationEssentialMatrix) {
  Eigen::Matrix3d E;
  // [t]× for t = (1, 0, 0) with R = I: the essential matrix of a pure translation along x.
  E << 0, 0, 0, 0, 0, -1, 0, 1, 0;
  std::vector<double> residuals;
  // The first pair traces to 0.5; for the second, x2 = (5, 0) gives x2ᵀ·E·x1 = 0. Both values are
  // exact, so EXPECT_EQ can compare them.
  SquaredSampsonError({{0, 0}, {0, 0}}, {{0, 1}, {5, 0}}, E, &residuals);
  EXPECT_EQ(residuals, (std::vector<double>{0.5, 0.0}));

  SquaredSampsonError({}, {}, E, &residuals);
  EXPECT_TRUE(residuals.empty());
}

TEST(SquaredSampsonError, VanishesOnExactSceneCorrespondences) {
  testing::SyntheticSceneOptions options;
  options.num_points = 20;
  const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
  const testing::SyntheticPose& pose = scene.poses[1];
  // Camera 0 is the reference of the relative pose in the synthetic scene
  // only up to its own pose; compose both.
  const Eigen::Matrix3d R = pose.R * scene.poses[0].R.transpose();
  // Relative pose from camera 0 to camera 1 is R = R1·R0ᵀ and t = t1 - R·t0.
  const Eigen::Vector3d t = pose.t - R * scene.poses[0].t;
  Eigen::Matrix3d t_cross;
  t_cross << 0, -t(2), t(1), t(2), 0, -t(0), -t(1), t(0), 0;
  std::vector<Eigen::Vector2d> normalized1;
  std::vector<Eigen::Vector2d> normalized2;
  for (int i = 0; i < options.num_points; ++i) {
    normalized1.push_back(
        (scene.K.inverse() * scene.exact_pixels[0][i].homogeneous())
            .hnormalized());
    normalized2.push_back(
        (scene.K.inverse() * scene.exact_pixels[1][i].homogeneous())
            .hnormalized());
  }
  std::vector<double> residuals;
  // E = [t]×·R holds exactly for noise-free correspondences, so only rounding remains, far below
  // 1e-20.
  SquaredSampsonError(normalized1, normalized2, t_cross * R, &residuals);
  for (const double residual : residuals) {
    EXPECT_LT(residual, 1e-20);
  }
}

TEST(SquaredReprojectionError, DistanceOrMaxBehindCamera) {
  const Eigen::Matrix3x4d P = Eigen::Matrix3x4d::Identity();
  std::vector<double> residuals;
  // (2,4,2) projects to (1,2), giving 0; (1.5,2) is 0.5 off, giving 0.25. Depth 0, depth
  // DBL_EPSILON (not strictly above it), depth -1 and NaN each give DBL_MAX.
  SquaredReprojectionError({{1, 2}, {1.5, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
                           {{2, 4, 2},
                            {2, 4, 2},
                            {1, 2, 0},
                            {1, 2, DBL_EPSILON},
                            {1, 2, -1},
                            {1, 2, std::nan("")}},
                           P, &residuals);
  EXPECT_EQ(residuals,
            (std::vector<double>{0, 0.25, DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX}));

  SquaredReprojectionError({}, {}, P, &residuals);
  EXPECT_TRUE(residuals.empty());
}

TEST(EstimatorUtilsDeathTest, ListsOfDifferentLengthsFail) {
  std::vector<double> residuals;
  // The pattern matches the text that CHECK_EQ prints for the failed condition; parentheses are
  // escaped for the regular expression.
  EXPECT_DEATH(
      SquaredSampsonError({{0, 0}}, {}, Eigen::Matrix3d::Zero(), &residuals),
      "points1.size\\(\\) == points2.size\\(\\)");
  EXPECT_DEATH(SquaredReprojectionError({{0, 0}}, {}, Eigen::Matrix3x4d::Zero(),
                                        &residuals),
               "points2D.size\\(\\) == points3D.size\\(\\)");
}

}  // namespace
}  // namespace zephal
