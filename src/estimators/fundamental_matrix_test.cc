/*
 * Tests the seven- and eight-point fundamental matrix estimators on synthetic scenes with known
 * geometry. MakeScene builds a seeded scene of pixel correspondences. Each test estimates from the
 * two pixel lists and checks every model with ExpectFitsExactly, which requires near-zero Sampson
 * residuals and rank 2. It then compares the model with TrueFundamentalMatrix up to scale and
 * sign. Further tests feed repeated and collinear points, which must not produce a non-finite
 * matrix, and lists of the wrong size, which must abort with the size check's message.
 */
#include "estimators/fundamental_matrix.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

using testing::DistanceUpToScaleAndSign;
using testing::MakeSyntheticScene;
using testing::SyntheticScene;
using testing::SyntheticSceneOptions;
using testing::TrueFundamentalMatrix;

// The defaults (depths 4 to 8, no pixel noise) give exact correspondences, and the seed makes each
// scene reproducible.
SyntheticScene MakeScene(int num_points, unsigned seed, double min_depth = 4.0,
                         double max_depth = 8.0, double pixel_noise = 0.0) {
  SyntheticSceneOptions options;
  options.num_points = num_points;
  options.min_depth = min_depth;
  options.max_depth = max_depth;
  options.pixel_noise = pixel_noise;
  options.seed = seed;
  return MakeSyntheticScene(options);
}

// Every correspondence on its epipolar line (squared pixels) and rank 2.
void ExpectFitsExactly(const Eigen::Matrix3d& F, const SyntheticScene& scene) {
  // The eight-point Residuals also serves seven-point models, since both estimators use the same
  // squared Sampson distance.
  std::vector<double> residuals;
  FundamentalMatrixEightPointEstimator::Residuals(
      scene.pixels[0], scene.pixels[1], F, &residuals);
  for (const double r : residuals) EXPECT_LT(r, 1e-12);
  // The rank test is relative to the largest singular value, so it holds whatever scale the
  // estimator left on F.
  const Eigen::Vector3d s =
      Eigen::JacobiSVD<Eigen::Matrix3d>(F).singularValues();
  EXPECT_LT(s(2), 1e-10 * s(0));
}

TEST(FundamentalMatrixSevenPoint, ExactSamplesYieldTheTrueMatrix) {
  struct Case {
    double min_depth, max_depth;
  };
  const Case kCases[] = {{4.0, 8.0}, {5.8, 6.2}};  // general, near-planar
  for (const Case& c : kCases) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(seed);
      const SyntheticScene scene = MakeScene(7, seed, c.min_depth, c.max_depth);
      const auto models = FundamentalMatrixSevenPointEstimator::Estimate(
          scene.pixels[0], scene.pixels[1]);
      // det(λ·F1 + F2) is a real cubic, so an exact general sample has one or three real roots and
      // as many models.
      ASSERT_TRUE(models.size() == 1 || models.size() == 3) << models.size();
      // Only one candidate has to match the true matrix; the others still fit all seven points
      // exactly and pass ExpectFitsExactly. Starting at 1.0 makes the final check fail if none is
      // close.
      double best = 1.0;
      for (const Eigen::Matrix3d& F : models) {
        EXPECT_DOUBLE_EQ(F(2, 2), 1.0);
        ExpectFitsExactly(F, scene);
        best = std::min(
            best, DistanceUpToScaleAndSign(F, TrueFundamentalMatrix(scene)));
      }
      EXPECT_LT(best, 1e-6);
    }
  }
}

TEST(FundamentalMatrixEightPoint, ExactCorrespondencesYieldTheTrueMatrix) {
  // Eight is the minimal sample; 50 points exercise the overdetermined least-squares path.
  for (const int num_points : {8, 50}) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      const SyntheticScene scene = MakeScene(num_points, seed);
      const auto models = FundamentalMatrixEightPointEstimator::Estimate(
          scene.pixels[0], scene.pixels[1]);
      ASSERT_EQ(models.size(), 1u);
      ExpectFitsExactly(models[0], scene);
      EXPECT_LT(
          DistanceUpToScaleAndSign(models[0], TrueFundamentalMatrix(scene)),
          1e-8);
    }
  }
}

TEST(FundamentalMatrix, DegenerateSamplesGiveNoNonFiniteModel) {
  // With every point equal, all constraint rows are identical, so the system has far too large a
  // null space.
  const std::vector<Eigen::Vector2d> repeated7(7, Eigen::Vector2d(300, 200));
  const std::vector<Eigen::Vector2d> repeated8(8, Eigen::Vector2d(300, 200));
  std::vector<Eigen::Vector2d> collinear1, collinear2;
  for (int i = 0; i < 7; ++i) {
    // Both lists lie on lines of slope 1/2, with image 2 shifted by 20 in x, so the
    // correspondences carry no depth information.
    collinear1.emplace_back(100.0 * i, 50.0 * i);
    collinear2.emplace_back(100.0 * i + 20, 50.0 * i);
  }
  // Any number of models is accepted here, none included; only their finiteness is checked.
  for (const auto& F :
       FundamentalMatrixSevenPointEstimator::Estimate(repeated7, repeated7)) {
    EXPECT_TRUE(F.allFinite());
  }
  for (const auto& F :
       FundamentalMatrixSevenPointEstimator::Estimate(collinear1, collinear2)) {
    EXPECT_TRUE(F.allFinite());
  }
  for (const auto& F :
       FundamentalMatrixEightPointEstimator::Estimate(repeated8, repeated8)) {
    EXPECT_TRUE(F.allFinite());
  }
  // The eighth point (700, 350) continues both lines at i = 7, so the eight-point sample stays
  // collinear.
  collinear1.emplace_back(700, 350);
  collinear2.emplace_back(720, 350);
  for (const auto& F :
       FundamentalMatrixEightPointEstimator::Estimate(collinear1, collinear2)) {
    EXPECT_TRUE(F.allFinite());
  }
}

TEST(FundamentalMatrixDeathTest, WrongSampleSizes) {
  const std::vector<Eigen::Vector2d> six(6, Eigen::Vector2d::Zero());
  const std::vector<Eigen::Vector2d> seven(7, Eigen::Vector2d::Zero());
  const std::vector<Eigen::Vector2d> eight(8, Eigen::Vector2d::Zero());
  EXPECT_DEATH(FundamentalMatrixSevenPointEstimator::Estimate(six, seven),
               "points1.size\\(\\) == 7");
  EXPECT_DEATH(FundamentalMatrixSevenPointEstimator::Estimate(seven, eight),
               "points2.size\\(\\) == 7");
  // The eight-point estimator does not check a fixed size here, only that the lists have equal
  // length, so 8 against 7 fails on that check.
  EXPECT_DEATH(FundamentalMatrixEightPointEstimator::Estimate(eight, seven),
               "points1.size\\(\\) == points2.size\\(\\)");
}

}  // namespace
}  // namespace zephal
