/*
 * Tests the five-point essential-matrix estimator on synthetic scenes with sideways motion: a
 * general, a short-baseline and a near-planar configuration. Minimal exact samples must yield at
 * most ten unit-norm essential matrices. Each of them must fit all five correspondences, and one
 * must match the truth. A noisy overdetermined sample must still give essential matrices near the
 * truth. Degenerate inputs must give no non-finite model, and lists of unequal length must abort.
 */
#include "estimators/essential_matrix_five_point.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

using testing::DistanceUpToScaleAndSign;
using testing::MakeSyntheticScene;
using testing::SyntheticScene;
using testing::SyntheticSceneOptions;
using testing::TrueEssentialMatrix;

// These values are copied straight into SyntheticSceneOptions by MakeScene.
struct SceneCase {
  const char* name;
  double baseline;
  double max_rotation;
  double min_depth;
  double max_depth;
};

// Sideways motion along x in every case; near-planar scenes have little depth.
const SceneCase kScenes[] = {
    {"general", 1.0, 0.2, 4.0, 8.0},
    {"short baseline, strong rotation", 0.2, 0.6, 4.0, 8.0},
    {"near-planar", 1.0, 0.2, 5.95, 6.05},
};

SyntheticScene MakeScene(const SceneCase& c, int num_points, unsigned seed,
                         double pixel_noise = 0.0) {
  SyntheticSceneOptions options;
  options.num_points = num_points;
  options.baseline = c.baseline;
  options.max_rotation = c.max_rotation;
  options.min_depth = c.min_depth;
  options.max_depth = c.max_depth;
  options.pixel_noise = pixel_noise;
  options.seed = seed;
  return MakeSyntheticScene(options);
}

// Unit norm, one zero and two equal singular values.
void ExpectEssential(const Eigen::Matrix3d& E, double tolerance) {
  // Unit norm is checked at 1e-12 whatever tolerance the caller passes for the singular values.
  EXPECT_NEAR(E.norm(), 1.0, 1e-12);
  const Eigen::Vector3d s =
      Eigen::JacobiSVD<Eigen::Matrix3d>(E).singularValues();
  EXPECT_NEAR(s(0), s(1), tolerance);
  EXPECT_NEAR(s(2), 0.0, tolerance);
}

TEST(EssentialMatrixFivePoint, ExactSamplesYieldTheTrueMatrix) {
  for (const SceneCase& c : kScenes) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      const SyntheticScene scene = MakeScene(c, 5, seed);
      const auto models = EssentialMatrixFivePointEstimator::Estimate(
          scene.normalized[0], scene.normalized[1]);
      ASSERT_FALSE(models.empty());
      // There can be at most ten models because the determinant polynomial has degree ten.
      EXPECT_LE(models.size(), 10u);
      // Starting at 1.0 makes the final check fail unless some model comes within 1e-9 of the
      // truth.
      double best = 1.0;
      for (const Eigen::Matrix3d& E : models) {
        ExpectEssential(E, 1e-9);
        std::vector<double> residuals;
        EssentialMatrixFivePointEstimator::Residuals(
            scene.normalized[0], scene.normalized[1], E, &residuals);
        // Every returned root must fit all five points, not only the one matching the truth. With
        // exact data, the squared Sampson errors stay at rounding level.
        for (const double r : residuals) EXPECT_LT(r, 1e-18);
        best = std::min(
            best, DistanceUpToScaleAndSign(E, TrueEssentialMatrix(scene)));
      }
      EXPECT_LT(best, 1e-9);
    }
  }
}

TEST(EssentialMatrixFivePoint,
     OverdeterminedNoisySystemGivesEssentialMatrices) {
  const SyntheticScene scene =
      MakeScene(kScenes[0], 30, 4, /*pixel_noise=*/0.5);
  const auto models = EssentialMatrixFivePointEstimator::Estimate(
      scene.normalized[0], scene.normalized[1]);
  ASSERT_FALSE(models.empty());
  double best = 1.0;
  for (const Eigen::Matrix3d& E : models) {
    ExpectEssential(E, 1e-8);
    best =
        std::min(best, DistanceUpToScaleAndSign(E, TrueEssentialMatrix(scene)));
  }
  EXPECT_LT(best, 0.02);
}

TEST(EssentialMatrixFivePoint, DegenerateSamplesGiveNoNonFiniteModel) {
  // Repeated points make every row of the epipolar system identical. The collinear pairs are the
  // same line shifted by a constant in x.
  const std::vector<Eigen::Vector2d> repeated(5, Eigen::Vector2d(0.1, -0.2));
  std::vector<Eigen::Vector2d> collinear1, collinear2;
  for (int i = 0; i < 5; ++i) {
    collinear1.emplace_back(0.1 * i, 0.05 * i);
    collinear2.emplace_back(0.1 * i + 0.02, 0.05 * i);
  }
  const std::pair<std::vector<Eigen::Vector2d>, std::vector<Eigen::Vector2d>>
      kSamples[] = {{repeated, repeated}, {collinear1, collinear2}};
  // Any number of models is accepted, including none; only the finiteness of each model is
  // checked.
  for (const auto& sample : kSamples) {
    for (const Eigen::Matrix3d& E : EssentialMatrixFivePointEstimator::Estimate(
             sample.first, sample.second)) {
      EXPECT_TRUE(E.allFinite());
    }
  }
}

TEST(EssentialMatrixFivePointDeathTest, ListsOfDifferentLengths) {
  const std::vector<Eigen::Vector2d> five(5, Eigen::Vector2d::Zero());
  const std::vector<Eigen::Vector2d> six(6, Eigen::Vector2d::Zero());
  // The CHECK_EQ text is matched as a regex, so its parentheses are escaped.
  EXPECT_DEATH(EssentialMatrixFivePointEstimator::Estimate(five, six),
               "points1.size\\(\\) == points2.size\\(\\)");
}

}  // namespace
}  // namespace zephal
