/*
 * Tests HomographyMatrixEstimator on a hand-made square, on planar and pure-rotation synthetic
 * scenes, and on degenerate samples. Models are compared with the expected matrix up to scale and
 * sign, since the estimator fixes neither. Residuals are checked against exact transfers, for a
 * scaled H, and for a point sent to infinity. A death test checks that lists of different lengths
 * abort both Estimate and Residuals.
 */
#include "estimators/homography_matrix.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

using testing::DistanceUpToScaleAndSign;

TEST(HomographyMatrix, SquareShiftedByOneAndTwo) {
  // The unit square shifted by (1, 2) is a pure translation, so the expected H is the identity
  // with (1, 2) in its last column.
  const std::vector<Eigen::Vector2d> square = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  std::vector<Eigen::Vector2d> shifted;
  for (const Eigen::Vector2d& p : square)
    shifted.push_back(p + Eigen::Vector2d(1, 2));
  const auto models = HomographyMatrixEstimator::Estimate(square, shifted);
  ASSERT_EQ(models.size(), 1u);
  Eigen::Matrix3d expected;
  expected << 1, 0, 1, 0, 1, 2, 0, 0, 1;
  EXPECT_LT(DistanceUpToScaleAndSign(models[0], expected), 1e-12);
  std::vector<double> residuals;
  HomographyMatrixEstimator::Residuals(square, shifted, models[0], &residuals);
  ASSERT_EQ(residuals.size(), 4u);
  // An exact minimal sample must reproduce all four points to round-off.
  for (const double r : residuals) EXPECT_LT(r, 1e-20);
}

TEST(HomographyMatrix, PlanarSceneAndPureRotationGiveTheirHomography) {
  struct Case {
    const char* name;
    bool planar;
    double baseline;
  };
  // A plane with baseline and a pure rotation both induce an exact homography; 4 points is the
  // minimal sample and 40 the least-squares case.
  const Case kCases[] = {{"plane", true, 1.0}, {"pure rotation", false, 0.0}};
  for (const Case& c : kCases) {
    for (const int num_points : {4, 40}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(num_points));
      testing::SyntheticSceneOptions options;
      options.num_points = num_points;
      options.planar = c.planar;
      options.baseline = c.baseline;
      const testing::SyntheticScene scene =
          testing::MakeSyntheticScene(options);
      // Points on n·X = d map by R + t·nᵀ/d (camera 0 is the world frame).
      const double d = 0.5 * (options.min_depth + options.max_depth);
      const testing::SyntheticPose& pose = scene.poses[1];
      const Eigen::Matrix3d expected =
          scene.K *
          (pose.R + pose.t * Eigen::Vector3d::UnitZ().transpose() / d) *
          scene.K.inverse();

      const auto models =
          HomographyMatrixEstimator::Estimate(scene.pixels[0], scene.pixels[1]);
      ASSERT_EQ(models.size(), 1u);
      // A tolerance of 1e-9 up to scale and sign allows for the estimator's arbitrary
      // normalisation.
      EXPECT_LT(DistanceUpToScaleAndSign(models[0], expected), 1e-9);
      std::vector<double> residuals;
      HomographyMatrixEstimator::Residuals(scene.pixels[0], scene.pixels[1],
                                           models[0], &residuals);
      for (const double r : residuals) EXPECT_LT(r, 1e-12);
    }
  }
}

TEST(HomographyMatrix, ResidualIsTheSquaredForwardTransferError) {
  Eigen::Matrix3d H;
  H << 2, 0, 0, 0, 2, 0, 0, 0, 1;
  const std::vector<Eigen::Vector2d> points1 = {{1, 1}, {3, 4}};
  const std::vector<Eigen::Vector2d> points2 = {{2, 2}, {9, 4}};
  std::vector<double> residuals;
  HomographyMatrixEstimator::Residuals(points1, points2, H, &residuals);
  // (1, 1) maps to (2, 2) exactly. (3, 4) maps to (6, 8), which is off (9, 4) by (3, −4), so the
  // residual is 9 + 16 = 25.
  EXPECT_EQ(residuals, std::vector<double>({0.0, 9.0 + 16.0}));
  // Its scale does not matter; a point mapped to infinity never fits.
  HomographyMatrixEstimator::Residuals(points1, points2, -3.0 * H, &residuals);
  EXPECT_NEAR(residuals[1], 25.0, 1e-12);
  Eigen::Matrix3d to_infinity = Eigen::Matrix3d::Identity();
  // The third row (1, 0, −1) gives w = x − 1, which is zero for (1, 5).
  to_infinity.row(2) << 1, 0, -1;
  HomographyMatrixEstimator::Residuals({{1, 5}}, {{1, 5}}, to_infinity,
                                       &residuals);
  // The negated comparison passes for both an infinite and a NaN residual, since NaN compares
  // false.
  EXPECT_FALSE(residuals[0] <= 1e300);
}

TEST(HomographyMatrix, DegenerateSamplesGiveNoNonFiniteModel) {
  // Both samples make the DLT system rank-deficient; the loop accepts zero or one model and checks
  // only that any model returned is finite.
  const std::vector<Eigen::Vector2d> repeated(4, Eigen::Vector2d(3, 4));
  const std::vector<Eigen::Vector2d> collinear = {
      {0, 0}, {1, 1}, {2, 2}, {3, 3}};
  for (const auto& sample : {repeated, collinear}) {
    for (const auto& H : HomographyMatrixEstimator::Estimate(sample, sample)) {
      EXPECT_TRUE(H.allFinite());
    }
  }
}

TEST(HomographyMatrixDeathTest, ListsOfDifferentLengths) {
  const std::vector<Eigen::Vector2d> four(4, Eigen::Vector2d::Zero());
  const std::vector<Eigen::Vector2d> five(5, Eigen::Vector2d::Zero());
  std::vector<double> residuals;
  EXPECT_DEATH(HomographyMatrixEstimator::Estimate(four, five),
               "points1.size\\(\\) == points2.size\\(\\)");
  // Residuals checks the lengths too, before touching any point.
  EXPECT_DEATH(HomographyMatrixEstimator::Residuals(
                   four, five, Eigen::Matrix3d::Identity(), &residuals),
               "points1.size\\(\\) == points2.size\\(\\)");
}

}  // namespace
}  // namespace zephal
