/*
 * Tests two-view refinement on a synthetic scene of 100 points with 0.5 px noise, using its
 * normalised image coordinates. Each test starts from pose 1 rotated by 0.02 rad and with its
 * translation direction tilted, and checks that refinement cuts the error by a factor of ten.
 * Further tests cover an empty input, masked outliers for the essential matrix, and unequal list
 * lengths.
 */
#include "estimators/relative_pose_refinement.h"

#include <gtest/gtest.h>

#include "estimators/essential_matrix_geometry.h"
#include "estimators/pose.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

// Geodesic angle: the trace of R_est·Rᵀ is 1 + 2·cos θ. The min clamps rounding above 1, which
// would make acos return NaN.
double RotationError(const Eigen::Vector4d& qvec, const Eigen::Matrix3d& R) {
  const Eigen::Matrix3d difference =
      RotationMatrixFromQuaternion(qvec) * R.transpose();
  return std::acos(std::min(1.0, (difference.trace() - 1) / 2));
}

double DirectionError(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  return std::acos(std::min(1.0, a.normalized().dot(b.normalized())));
}

ceres::Solver::Options SolverOptions() {
  ceres::Solver::Options options;
  options.linear_solver_type = ceres::DENSE_QR;
  options.max_num_iterations = 100;
  return options;
}

class RelativePoseRefinementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::SyntheticSceneOptions options;
    options.num_points = 100;
    options.pixel_noise = 0.5;
    scene_ = testing::MakeSyntheticScene(options);
    truth_ = scene_.poses[1];
    // About 1.1 degrees off in rotation and 3 degrees in direction.
    perturbed_qvec_ = QuaternionFromRotationMatrix(
        Eigen::AngleAxisd(0.02, Eigen::Vector3d(1, 2, 3).normalized()) *
        truth_.R);
    // The direction is tilted while the length is set to 2.5, so the test can check that the
    // length survives refinement.
    perturbed_tvec_ =
        2.5 *
        (truth_.t.normalized() + Eigen::Vector3d(0, 0.05, -0.03)).normalized();
  }

  testing::SyntheticScene scene_;
  testing::SyntheticPose truth_;
  Eigen::Vector4d perturbed_qvec_;
  Eigen::Vector3d perturbed_tvec_;
};

TEST_F(RelativePoseRefinementTest,
       PerturbedPoseMovesToTheTruthKeepingItsScale) {
  // Scaling by 3 checks that the result is normalised back to unit norm.
  Eigen::Vector4d qvec = 3.0 * perturbed_qvec_;
  Eigen::Vector3d tvec = perturbed_tvec_;
  const double rotation_error_before = RotationError(qvec, truth_.R);
  const double direction_error_before = DirectionError(tvec, truth_.t);
  ASSERT_TRUE(RefineRelativePose(SolverOptions(), scene_.normalized[0],
                                 scene_.normalized[1], &qvec, &tvec));
  EXPECT_NEAR(qvec.norm(), 1.0, 1e-12);
  // The sphere manifold must keep the length at 2.5.
  EXPECT_NEAR(tvec.norm(), 2.5, 1e-9);
  EXPECT_LT(RotationError(qvec, truth_.R), 0.1 * rotation_error_before);
  EXPECT_LT(DirectionError(tvec, truth_.t), 0.1 * direction_error_before);
}

TEST_F(RelativePoseRefinementTest, NoPairsRefinesNothingButNormalizesQvec) {
  Eigen::Vector4d qvec(2, 0, 0, 0);
  Eigen::Vector3d tvec(1, 0, 0);
  EXPECT_FALSE(RefineRelativePose(SolverOptions(), {}, {}, &qvec, &tvec));
  EXPECT_EQ(qvec, Eigen::Vector4d(1, 0, 0, 0));
  // With no pair, tvec is returned untouched, while qvec is still normalised.
  EXPECT_EQ(tvec, Eigen::Vector3d(1, 0, 0));
}

TEST_F(RelativePoseRefinementTest, EssentialMatrixOfInliersIsRefined) {
  // Half of the pairs are corrupted and left out by the mask.
  std::vector<Eigen::Vector2d> points2 = scene_.normalized[1];
  std::vector<char> mask(points2.size(), 1);
  // Every even index, 50 of the 100 pairs, is shifted by (0.3, -0.2) and masked out.
  for (size_t i = 0; i < points2.size(); i += 2) {
    points2[i] += Eigen::Vector2d(0.3, -0.2);
    mask[i] = 0;
  }
  const Eigen::Matrix3d true_E = testing::TrueEssentialMatrix(scene_);
  Eigen::Matrix3d E = EssentialFromPose(
      RotationMatrixFromQuaternion(perturbed_qvec_), perturbed_tvec_);
  // E is defined only up to scale and sign, so the distance ignores both.
  const double error_before = testing::DistanceUpToScaleAndSign(E, true_E);
  ASSERT_TRUE(RefineEssential(SolverOptions(), scene_.normalized[0], points2,
                              mask, &E));
  EXPECT_LT(testing::DistanceUpToScaleAndSign(E, true_E), 0.1 * error_before);

  // No inlier at all: nothing to refine, E stays.
  const Eigen::Matrix3d unchanged = E;
  // An all-zero mask leaves no inlier, so the call returns false before writing E.
  EXPECT_FALSE(RefineEssential(SolverOptions(), scene_.normalized[0], points2,
                               std::vector<char>(points2.size(), 0), &E));
  EXPECT_EQ(E, unchanged);
}

TEST(RelativePoseRefinementDeathTest, ListsOfDifferentLengths) {
  const std::vector<Eigen::Vector2d> two(2, Eigen::Vector2d::Zero());
  const std::vector<Eigen::Vector2d> three(3, Eigen::Vector2d::Zero());
  Eigen::Vector4d qvec(1, 0, 0, 0);
  Eigen::Vector3d tvec(1, 0, 0);
  Eigen::Matrix3d E = Eigen::Matrix3d::Identity();
  EXPECT_DEATH(RefineRelativePose(SolverOptions(), two, three, &qvec, &tvec),
               "points1.size\\(\\) == points2.size\\(\\)");
  // A mask of length 1 against lists of length 2 must trip the second CHECK.
  EXPECT_DEATH(RefineEssential(SolverOptions(), two, two, {1}, &E),
               "points1.size\\(\\) == inlier_mask.size\\(\\)");
}

}  // namespace
}  // namespace zephal
