/*
 * Checks P3PEstimator on synthetic scenes. On exact data the true pose of view 1 must be among the
 * candidates for each disjoint triple. A triple with two coincident world points may only yield
 * candidates whose residuals are all DBL_MAX. The wrong number of correspondences must abort with
 * the text of the size check.
 */
#include "estimators/p3p.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

testing::SyntheticScene ExactScene(int num_points) {
  testing::SyntheticSceneOptions options;
  options.num_points = num_points;
  options.max_rotation = 0.5;
  return testing::MakeSyntheticScene(options);
}

TEST(P3PEstimator, TruePoseIsAmongTheCandidatesOnExactData) {
  const testing::SyntheticScene scene = ExactScene(30);
  const Eigen::Matrix3x4d truth = scene.poses[1].ProjectionMatrix();
  // i runs 0, 3, ..., 27, so the 30 points form ten disjoint triples, each solved on its own.
  for (int i = 0; i + 2 < 30; i += 3) {
    const std::vector<Eigen::Vector2d> points2D(
        scene.normalized[1].begin() + i, scene.normalized[1].begin() + i + 3);
    const std::vector<Eigen::Vector3d> points3D(scene.points3D.begin() + i,
                                                scene.points3D.begin() + i + 3);
    const std::vector<Eigen::Matrix3x4d> models =
        P3PEstimator::Estimate(points2D, points3D);
    ASSERT_LE(models.size(), 4u);
    double best_difference = DBL_MAX;
    for (const Eigen::Matrix3x4d& model : models) {
      // Candidates come back unsorted, so the smallest Frobenius distance to the true projection
      // matrix is taken over all of them.
      best_difference = std::min(best_difference, (model - truth).norm());
      std::vector<double> residuals;
      P3PEstimator::Residuals(points2D, points3D, model, &residuals);
      for (const double residual : residuals) {
        EXPECT_LT(residual, 1e-12) << "every candidate fits its sample";
      }
    }
    EXPECT_LT(best_difference, 1e-6) << "triple " << i;
  }
}

TEST(P3PEstimator, CoincidentWorldPointsGiveNoUsableCandidate) {
  const testing::SyntheticScene scene = ExactScene(3);
  std::vector<Eigen::Vector3d> points3D = scene.points3D;
  points3D[1] = points3D[0];
  for (const Eigen::Matrix3x4d& model :
       P3PEstimator::Estimate(scene.normalized[1], points3D)) {
    std::vector<double> residuals;
    // Residuals are taken against the unaltered points, so a candidate passes only by scoring
    // DBL_MAX everywhere; if no candidate comes back, the loop is empty and the test passes.
    P3PEstimator::Residuals(scene.normalized[1], scene.points3D, model,
                            &residuals);
    for (const double residual : residuals) {
      EXPECT_EQ(residual, DBL_MAX);
    }
  }
}

TEST(P3PEstimatorDeathTest, NeedsExactlyThreeCorrespondences) {
  const std::vector<Eigen::Vector2d> two_points2D(2, Eigen::Vector2d::Zero());
  const std::vector<Eigen::Vector3d> three_points3D(3, Eigen::Vector3d::Ones());
  const std::vector<Eigen::Vector2d> four_points2D(4, Eigen::Vector2d::Zero());
  EXPECT_DEATH(P3PEstimator::Estimate(two_points2D, {}),
               "points2D.size\\(\\) == 3");
  EXPECT_DEATH(P3PEstimator::Estimate(four_points2D, three_points3D),
               "points2D.size\\(\\) == 3");
  // Three 2D points but one 3D point: the 2D size check passes, so the message must come from the
  // 3D check.
  EXPECT_DEATH(P3PEstimator::Estimate({{0, 0}, {1, 0}, {0, 1}}, {{0, 0, 1}}),
               "points3D.size\\(\\) == 3");
}

}  // namespace
}  // namespace zephal
