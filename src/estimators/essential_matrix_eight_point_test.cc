#include "estimators/essential_matrix_eight_point.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

using testing::DistanceUpToScaleAndSign;
using testing::TrueEssentialMatrix;

TEST(EssentialMatrixEightPoint, ExactCorrespondencesGiveARankTwoEstimateOfE) {
  for (const int num_points : {8, 60}) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(seed);
      testing::SyntheticSceneOptions options;
      options.num_points = num_points;
      options.seed = seed;
      const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
      const auto models = EssentialMatrixEightPointEstimator::Estimate(
          scene.normalized[0], scene.normalized[1]);
      ASSERT_EQ(models.size(), 1u);
      const Eigen::Matrix3d& E = models[0];
      const Eigen::Vector3d s = Eigen::JacobiSVD<Eigen::Matrix3d>(E).singularValues();
      EXPECT_LT(s(2), 1e-12 * s(0));
      // The equal singular values are imposed in normalised coordinates, so
      // exact data gives E only approximately.
      EXPECT_LT(DistanceUpToScaleAndSign(E, TrueEssentialMatrix(scene)), 0.05);
    }
  }
}

TEST(EssentialMatrixEightPoint, PreNormalizedPointsGiveEqualSingularValues) {
  // Centroid 0 and root-mean-square distance √2: the normalisation is the
  // identity and the result is exactly U·diag(a, a, 0)·Vᵀ.
  const double r = std::sqrt(2.0);
  std::vector<Eigen::Vector2d> points1, points2;
  for (int i = 0; i < 8; ++i) {
    const double angle = 0.785398163397448 * i;
    points1.emplace_back(r * std::cos(angle), r * std::sin(angle));
    points2.emplace_back(r * std::cos(angle + 0.1 + 0.03 * (i % 3)),
                         r * std::sin(angle + 0.1 + 0.03 * (i % 3)));
  }
  const auto models = EssentialMatrixEightPointEstimator::Estimate(points1, points2);
  ASSERT_EQ(models.size(), 1u);
  const Eigen::Vector3d s =
      Eigen::JacobiSVD<Eigen::Matrix3d>(models[0]).singularValues();
  EXPECT_NEAR(s(0), s(1), 1e-12);
  EXPECT_NEAR(s(2), 0.0, 1e-12);
}

TEST(EssentialMatrixEightPoint, PointsWithoutSpreadGiveNoModel) {
  const std::vector<Eigen::Vector2d> repeated(8, Eigen::Vector2d(0.1, 0.2));
  EXPECT_TRUE(EssentialMatrixEightPointEstimator::Estimate(repeated, repeated).empty());
}

TEST(EssentialMatrixEightPointDeathTest, ListsOfDifferentLengths) {
  const std::vector<Eigen::Vector2d> eight(8, Eigen::Vector2d::Zero());
  const std::vector<Eigen::Vector2d> nine(9, Eigen::Vector2d::Zero());
  EXPECT_DEATH(EssentialMatrixEightPointEstimator::Estimate(eight, nine),
               "points1.size\\(\\) == points2.size\\(\\)");
}

}  // namespace
}  // namespace zephal
