/*
 * Checks the absolute-pose estimators on synthetic scenes. Typed tests run the same checks on
 * EPnPEstimator and UPnPEstimator: each gets the second camera's normalised points and the world
 * points, and the returned 3x4 matrices are compared with the true projection matrix by Frobenius
 * distance. Two further tests cover inputs for which EPnP must return no model. A death test
 * checks the size preconditions of both estimators.
 */
#include "estimators/epnp.h"

#include <gtest/gtest.h>

#include "estimators/upnp.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

template <typename Estimator>
class PnPEstimatorTest : public ::testing::Test {};

typedef ::testing::Types<EPnPEstimator, UPnPEstimator> PnPEstimators;
TYPED_TEST_SUITE(PnPEstimatorTest, PnPEstimators);

// The candidate closest to the true pose, and its distance.
double DistanceToTruth(const std::vector<Eigen::Matrix3x4d>& models,
                       const Eigen::Matrix3x4d& truth) {
  // Starting at infinity means an empty model list fails every EXPECT_LT below, although each test
  // also asserts a non-empty list first.
  double best = std::numeric_limits<double>::infinity();
  for (const Eigen::Matrix3x4d& model : models) {
    // The distance allows no freedom of scale or sign, so a model must match the truth as [R | t]
    // itself.
    best = std::min(best, (model - truth).norm());
  }
  return best;
}

TYPED_TEST(PnPEstimatorTest, RecoversPoseFromExactCorrespondences) {
  // Seeding with the point count gives each size its own scene; even the smallest, 6, is above the
  // four-point minimum.
  for (const int num_points : {6, 10, 100}) {
    testing::SyntheticSceneOptions options;
    options.num_points = num_points;
    options.max_rotation = 0.5;
    options.seed = num_points;
    const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
    const auto models =
        TypeParam::Estimate(scene.normalized[1], scene.points3D);
    ASSERT_FALSE(models.empty());
    // Without noise, 1e-6 leaves room for rounding only.
    EXPECT_LT(DistanceToTruth(models, scene.poses[1].ProjectionMatrix()), 1e-6)
        << num_points << " points";
  }
}

TYPED_TEST(PnPEstimatorTest, StaysAccurateWithPixelNoise) {
  testing::SyntheticSceneOptions options;
  options.num_points = 200;
  // With unit noise on 200 points, the looser bound of 1e-2 applies instead of the exact-data
  // 1e-6.
  options.pixel_noise = 1.0;
  const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
  const auto models = TypeParam::Estimate(scene.normalized[1], scene.points3D);
  ASSERT_FALSE(models.empty());
  EXPECT_LT(DistanceToTruth(models, scene.poses[1].ProjectionMatrix()), 1e-2);
}

// Only EPnP is tested here, because coplanar world points are documented to leave it without
// control points and so without a model.
TEST(EPnPEstimator, CoplanarControlPointsGiveNoModel) {
  testing::SyntheticSceneOptions options;
  options.num_points = 20;
  options.planar = true;
  const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
  EXPECT_TRUE(
      EPnPEstimator::Estimate(scene.normalized[1], scene.points3D).empty());
}

TEST(EPnPEstimator, NonFiniteInputGivesNoModel) {
  testing::SyntheticSceneOptions options;
  options.num_points = 10;
  const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
  std::vector<Eigen::Vector2d> points2D = scene.normalized[1];
  // A single NaN coordinate must make the whole estimate empty, not just drop that correspondence.
  points2D[3].x() = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(EPnPEstimator::Estimate(points2D, scene.points3D).empty());
}

TYPED_TEST(PnPEstimatorTest, ChecksListLengths) {
  const std::vector<Eigen::Vector2d> points2D(3, Eigen::Vector2d::Zero());
  const std::vector<Eigen::Vector3d> points3D(4, Eigen::Vector3d::Ones());
  // The message is a regex on the CHECK text, so the parentheses are escaped. Three 2D points fail
  // the minimum-count check before the length check is reached.
  EXPECT_DEATH(TypeParam::Estimate(points2D, points3D),
               "points2D.size\\(\\) >= 4");
  const std::vector<Eigen::Vector2d> points2D_4(4, Eigen::Vector2d::Zero());
  // Four 2D points pass the count check, so the empty 3D list trips the equal-length check.
  EXPECT_DEATH(TypeParam::Estimate(points2D_4, {}),
               "points2D.size\\(\\) == points3D.size\\(\\)");
}

}  // namespace
}  // namespace zephal
