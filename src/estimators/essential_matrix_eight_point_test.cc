/*
 * Tests the eight-point essential-matrix estimator on synthetic two-view scenes. Exact and noisy
 * correspondences must give exactly one matrix that has the singular values of an essential matrix
 * and lies near the true one up to scale and sign. Repeated points and lists of unequal length
 * probe the edge cases.
 */
#include "estimators/essential_matrix_eight_point.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

using testing::DistanceUpToScaleAndSign;
using testing::TrueEssentialMatrix;

// Every result has one zero and two equal singular values.
void ExpectEssential(const Eigen::Matrix3d& E) {
  const Eigen::Vector3d s =
      Eigen::JacobiSVD<Eigen::Matrix3d>(E).singularValues();
  // The tolerances are relative to the largest singular value because the estimate has an
  // arbitrary scale.
  EXPECT_NEAR(s(1), s(0), 1e-12 * s(0));
  EXPECT_LT(s(2), 1e-12 * s(0));
}

TEST(EssentialMatrixEightPoint, ExactCorrespondencesYieldTheTrueMatrix) {
  // Eight is the minimal sample and 60 an overdetermined one; without noise, both must reach the
  // truth to within 1e-9.
  for (const int num_points : {8, 60}) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(seed);
      testing::SyntheticSceneOptions options;
      options.num_points = num_points;
      options.seed = seed;
      const testing::SyntheticScene scene =
          testing::MakeSyntheticScene(options);
      const auto models = EssentialMatrixEightPointEstimator::Estimate(
          scene.normalized[0], scene.normalized[1]);
      ASSERT_EQ(models.size(), 1u);
      ExpectEssential(models[0]);
      EXPECT_LT(DistanceUpToScaleAndSign(models[0], TrueEssentialMatrix(scene)),
                1e-9);
    }
  }
}

TEST(EssentialMatrixEightPoint,
     NoisyCorrespondencesStillGiveAnEssentialMatrix) {
  testing::SyntheticSceneOptions options;
  options.num_points = 100;
  options.pixel_noise = 1.0;
  const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
  const auto models = EssentialMatrixEightPointEstimator::Estimate(
      scene.normalized[0], scene.normalized[1]);
  ASSERT_EQ(models.size(), 1u);
  ExpectEssential(models[0]);
  // The scale-free distance bound of 0.02 allows for the unit pixel noise spread over 100 points.
  EXPECT_LT(DistanceUpToScaleAndSign(models[0], TrueEssentialMatrix(scene)),
            0.02);
}

TEST(EssentialMatrixEightPoint, PointsWithoutSpreadGiveNoNonFiniteModel) {
  // Eight identical points have no spread. The test accepts no model or any finite one, so it only
  // checks that no NaN or infinity escapes.
  const std::vector<Eigen::Vector2d> repeated(8, Eigen::Vector2d(0.5, 0.25));
  for (const auto& E :
       EssentialMatrixEightPointEstimator::Estimate(repeated, repeated)) {
    EXPECT_TRUE(E.allFinite());
  }
}

TEST(EssentialMatrixEightPointDeathTest, ListsOfDifferentLengths) {
  const std::vector<Eigen::Vector2d> eight(8, Eigen::Vector2d::Zero());
  const std::vector<Eigen::Vector2d> nine(9, Eigen::Vector2d::Zero());
  // The CHECK_EQ text is matched as a regex, so its parentheses are escaped.
  EXPECT_DEATH(EssentialMatrixEightPointEstimator::Estimate(eight, nine),
               "points1.size\\(\\) == points2.size\\(\\)");
}

}  // namespace
}  // namespace zephal
