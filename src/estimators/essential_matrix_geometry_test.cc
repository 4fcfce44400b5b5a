/*
 * Checks the essential-matrix helpers on synthetic scenes built by MakeSyntheticScene, both
 * noise-free and noisy. Most tests derive E from a known pose and then check the result through
 * the epipolar constraint, the recovered pose and points, the epipoles, or the corrected
 * observations. The rest pin down three behaviours of PoseFromEssential and its helpers: the tie
 * rule, the NaN answer for non-finite input, and the CHECK on unequal point lists.
 */
#include "estimators/essential_matrix_geometry.h"

#include <gtest/gtest.h>

#include <limits>

#include "estimators/pose.h"
#include "estimators/triangulation.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

// Camera 1 of the scene is [I | 0], so camera 2's pose is the relative pose.
testing::SyntheticScene TwoViewScene(double pixel_noise = 0) {
  testing::SyntheticSceneOptions options;
  options.num_points = 50;
  options.pixel_noise = pixel_noise;
  return testing::MakeSyntheticScene(options);
}

TEST(EssentialMatrixGeometry, EssentialFromPoseSatisfiesTheEpipolarConstraint) {
  const testing::SyntheticScene scene = TwoViewScene();
  const testing::SyntheticPose& pose = scene.poses[1];
  const Eigen::Matrix3d E = EssentialFromPose(pose.R, pose.t);
  const Eigen::Matrix3d E_absolute = EssentialFromAbsolutePoses(
      scene.poses[0].ProjectionMatrix(), pose.ProjectionMatrix());
  // Camera 1 is [I | 0], so the absolute-pose route reduces to the same relative pose and must
  // agree to rounding.
  EXPECT_TRUE(E_absolute.isApprox(E, 1e-12));
  for (size_t i = 0; i < scene.points3D.size(); ++i) {
    const Eigen::Vector3d x1 = scene.normalized[0][i].homogeneous();
    const Eigen::Vector3d x2 = scene.normalized[1][i].homogeneous();
    // Noise-free normalised points satisfy x2^T·E·x1 = 0 up to rounding.
    EXPECT_NEAR(x2.dot(E * x1), 0, 1e-12);
  }
  // Exact equality holds because ReverseEssential only transposes.
  EXPECT_EQ(ReverseEssential(E), E.transpose());
}

TEST(EssentialMatrixGeometry, EssentialFromAbsolutePosesOfArbitraryPoses) {
  testing::SyntheticSceneOptions options;
  options.num_cameras = 3;
  const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
  // Pairing cameras 1 and 2 uses a first camera other than the reference one, so R2·R1^T and t2 −
  // R·t1 do real work.
  const Eigen::Matrix3d E = EssentialFromAbsolutePoses(
      scene.poses[1].ProjectionMatrix(), scene.poses[2].ProjectionMatrix());
  for (size_t i = 0; i < scene.points3D.size(); ++i) {
    const Eigen::Vector3d x1 = scene.normalized[1][i].homogeneous();
    const Eigen::Vector3d x2 = scene.normalized[2][i].homogeneous();
    EXPECT_NEAR(x2.dot(E * x1), 0, 1e-12);
  }
}

TEST(EssentialMatrixGeometry, PoseFromEssentialPicksTheTruePose) {
  const testing::SyntheticScene scene = TwoViewScene();
  const testing::SyntheticPose& pose = scene.poses[1];
  Eigen::Matrix3d R;
  Eigen::Vector3d t;
  std::vector<Eigen::Vector3d> points3D;
  PoseFromEssential(EssentialFromPose(pose.R, pose.t), scene.normalized[0],
                    scene.normalized[1], &R, &t, &points3D);
  EXPECT_TRUE(R.isApprox(pose.R, 1e-10));
  EXPECT_TRUE(t.isApprox(pose.t.normalized(), 1e-10));
  // Every noise-free point lies in front of both cameras. ASSERT stops the test here so the loop
  // below never indexes past a shorter result.
  ASSERT_EQ(points3D.size(), scene.points3D.size());
  // The points come out in units of the baseline.
  const double scale = pose.t.norm();
  for (size_t i = 0; i < points3D.size(); ++i) {
    // Recovered points use a unit baseline, so scaling by |t| restores scene units; for example,
    // with |t| = 3 each recovered point is a third of the true one.
    EXPECT_LT((scale * points3D[i] - scene.points3D[i]).norm(), 1e-8);
  }

  // The decomposition holds the true pose among its four candidates.
  Eigen::Matrix3d R1, R2;
  EXPECT_TRUE(
      DecomposeEssential(EssentialFromPose(pose.R, pose.t), &R1, &R2, &t));
  EXPECT_NEAR(R1.determinant(), 1, 1e-12);
  EXPECT_NEAR(R2.determinant(), 1, 1e-12);
  EXPECT_TRUE(R1.isApprox(pose.R, 1e-10) || R2.isApprox(pose.R, 1e-10));
  // The decomposition fixes t only up to sign, so the absolute value of the cosine is compared.
  EXPECT_NEAR(std::abs(t.dot(pose.t.normalized())), 1, 1e-12);
}

TEST(EssentialMatrixGeometry,
     PoseFromEssentialWithoutPointsTakesLastCandidate) {
  const testing::SyntheticPose pose = TwoViewScene().poses[1];
  const Eigen::Matrix3d E = EssentialFromPose(pose.R, pose.t);
  Eigen::Matrix3d R, R1, R2;
  Eigen::Vector3d t, t1;
  // Starting with two stale entries shows that the output is cleared.
  std::vector<Eigen::Vector3d> points3D(2);
  PoseFromEssential(E, {}, {}, &R, &t, &points3D);
  DecomposeEssential(E, &R1, &R2, &t1);
  EXPECT_EQ(R, R2);
  // All four candidates triangulate zero points, and the >= comparison lets each replace the
  // previous one, so the fourth, (R2, −t1), remains.
  EXPECT_EQ(t, -t1);
  EXPECT_TRUE(points3D.empty());
}

TEST(EssentialMatrixGeometry, NonFiniteEssentialHasNoCandidate) {
  Eigen::Matrix3d E = Eigen::Matrix3d::Identity();
  // A single infinite entry is enough to make E non-finite.
  E(1, 2) = std::numeric_limits<double>::infinity();
  Eigen::Matrix3d R1, R2;
  Eigen::Vector3d t;
  EXPECT_FALSE(DecomposeEssential(E, &R1, &R2, &t));
  EXPECT_TRUE(R1.array().isNaN().all() && t.array().isNaN().all());

  const testing::SyntheticScene scene = TwoViewScene();
  // The stale entry must be gone even though the SVD is skipped.
  std::vector<Eigen::Vector3d> points3D(1);
  PoseFromEssential(E, scene.normalized[0], scene.normalized[1], &R1, &t,
                    &points3D);
  EXPECT_TRUE(points3D.empty());
  EXPECT_TRUE(EpipoleFromEssential(E, true).array().isNaN().all());
}

TEST(EssentialMatrixGeometry, Epipoles) {
  const testing::SyntheticPose pose = TwoViewScene().poses[1];
  const Eigen::Matrix3d E = EssentialFromPose(pose.R, pose.t);
  const Eigen::Vector3d e1 = EpipoleFromEssential(E, true);
  const Eigen::Vector3d e2 = EpipoleFromEssential(E, false);
  // e1 and e2 are null vectors of E and E^T respectively.
  EXPECT_LT((E * e1).norm(), 1e-12);
  EXPECT_LT((E.transpose() * e2).norm(), 1e-12);
  EXPECT_NEAR(e1.norm(), 1, 1e-12);
  // The first epipole is the second centre seen from camera 1.
  EXPECT_NEAR(std::abs(e1.dot(pose.Center().normalized())), 1, 1e-12);
}

TEST(OptimalTriangulation, ExactObservationsAreKept) {
  const testing::SyntheticScene scene = TwoViewScene();
  const Eigen::Matrix3x4d P1 = scene.poses[0].ProjectionMatrix();
  const Eigen::Matrix3x4d P2 = scene.poses[1].ProjectionMatrix();
  const Eigen::Matrix3d E = EssentialFromAbsolutePoses(P1, P2);
  for (size_t i = 0; i < scene.points3D.size(); ++i) {
    Eigen::Vector2d point1, point2;
    OptimalImageObservations(E, scene.normalized[0][i], scene.normalized[1][i],
                             &point1, &point2);
    // Exact correspondences give c = 0 and so λ = 0, leaving both points where they were.
    EXPECT_LT((point1 - scene.normalized[0][i]).norm(), 1e-12);
    EXPECT_LT((point2 - scene.normalized[1][i]).norm(), 1e-12);
    EXPECT_LT((TriangulateOptimal(P1, P2, scene.normalized[0][i],
                                  scene.normalized[1][i]) -
               scene.points3D[i])
                  .norm(),
              1e-9);
  }
}

TEST(OptimalTriangulation, NoisyObservationsAreMovedOntoEpipolarLines) {
  // 2 px of noise at f = 1000 is about 0.002 in normalised units.
  const testing::SyntheticScene scene = TwoViewScene(/*pixel_noise=*/2.0);
  const Eigen::Matrix3x4d P1 = scene.poses[0].ProjectionMatrix();
  const Eigen::Matrix3x4d P2 = scene.poses[1].ProjectionMatrix();
  const Eigen::Matrix3d E = EssentialFromAbsolutePoses(P1, P2);
  double linear_error = 0;
  double optimal_error = 0;
  for (size_t i = 0; i < scene.points3D.size(); ++i) {
    const Eigen::Vector2d& observed1 = scene.normalized[0][i];
    const Eigen::Vector2d& observed2 = scene.normalized[1][i];
    Eigen::Vector2d point1, point2;
    OptimalImageObservations(E, observed1, observed2, &point1, &point2);
    EXPECT_NEAR(point2.homogeneous().dot(E * point1.homogeneous()), 0, 1e-9);
    // The correction moves no farther than the noise (2 px at f = 1000).
    EXPECT_LT((point1 - observed1).norm(), 0.01);
    EXPECT_LT((point2 - observed2).norm(), 0.01);
    linear_error +=
        (TriangulatePoint(P1, P2, observed1, observed2) - scene.points3D[i])
            .norm();
    optimal_error +=
        (TriangulateOptimal(P1, P2, observed1, observed2) - scene.points3D[i])
            .norm();
  }
  // The optimal triangulation may be up to 10% worse in total than the linear one and still pass.
  EXPECT_LT(optimal_error, 1.1 * linear_error);
}

TEST(EssentialMatrixGeometryDeathTest, PointListsMustCorrespond) {
  Eigen::Matrix3d R;
  Eigen::Vector3d t;
  std::vector<Eigen::Vector3d> points3D;
  // The expected message is a regular expression, so the parentheses of the CHECK text are
  // escaped.
  EXPECT_DEATH(
      PoseFromEssential(Eigen::Matrix3d::Identity(),
                        std::vector<Eigen::Vector2d>(2), {}, &R, &t, &points3D),
      "points1.size\\(\\) == points2.size\\(\\)");
}

}  // namespace
}  // namespace zephal
