/*
 * Tests the homography decomposition against synthetic scenes. The PlanarScene fixture builds 40
 * points on a plane; tests form H with HomographyFromPose and decompose it through Decompose,
 * which gathers the three output lists into Candidates. The checks are that the true pose and its
 * twin are among the candidates for any scale or sign of H, that PoseFromHomography keeps every
 * point in front, that a pure rotation gives one candidate and no points, that non-finite input
 * gives none, exact NegatedMinor values, and aborts on violated preconditions.
 */
#include "estimators/homography_decomposition.h"

#include <gtest/gtest.h>

#include <limits>

#include "estimators/triangulation.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

struct Candidates {
  std::vector<Eigen::Matrix3d> Rs;
  std::vector<Eigen::Vector3d> ts;
  std::vector<Eigen::Vector3d> normals;

  // A match needs all three parts: R by relative isApprox, and t and n within 1e-9 in absolute
  // norm.
  bool Contains(const Eigen::Matrix3d& R, const Eigen::Vector3d& t,
                const Eigen::Vector3d& n) const {
    for (size_t i = 0; i < Rs.size(); ++i) {
      if (Rs[i].isApprox(R, 1e-9) && (ts[i] - t).norm() < 1e-9 &&
          (normals[i] - n).norm() < 1e-9) {
        return true;
      }
    }
    return false;
  }
};

Candidates Decompose(const Eigen::Matrix3d& H, const Eigen::Matrix3d& K1,
                     const Eigen::Matrix3d& K2) {
  Candidates candidates;
  DecomposeHomography(H, K1, K2, &candidates.Rs, &candidates.ts,
                      &candidates.normals);
  return candidates;
}

// The tests take the plane as normal UnitZ at the middle of the scene's depth range.
class PlanarScene : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::SyntheticSceneOptions options;
    options.planar = true;
    options.num_points = 40;
    scene_ = testing::MakeSyntheticScene(options);
    plane_distance_ = 0.5 * (options.min_depth + options.max_depth);
    K2_ = scene_.K;
    // Giving camera 2 a different focal length checks that both calibrations are removed, not just
    // one.
    K2_(0, 0) = K2_(1, 1) = 1200;
  }

  testing::SyntheticScene scene_;
  const Eigen::Vector3d normal_ = Eigen::Vector3d::UnitZ();
  double plane_distance_ = 0;
  Eigen::Matrix3d K2_;
};

TEST_F(PlanarScene, DecompositionHoldsTheTruePoseForEitherSign) {
  const testing::SyntheticPose& pose = scene_.poses[1];
  const Eigen::Matrix3d H = HomographyFromPose(scene_.K, K2_, pose.R, pose.t,
                                               normal_, plane_distance_);
  // The decomposition returns the translation in units of the plane distance, so the expected t is
  // divided by d.
  const Eigen::Vector3d t = pose.t / plane_distance_;
  // Non-unit and negative scales check both the sign flip and the σ2 normalisation.
  for (const double scale : {1.0, 3.5, -1.0, -0.2}) {
    const Candidates candidates = Decompose(scale * H, scene_.K, K2_);
    ASSERT_EQ(candidates.Rs.size(), 4);
    for (const Eigen::Matrix3d& R : candidates.Rs) {
      EXPECT_NEAR(R.determinant(), 1, 1e-9) << scale;
    }
    // The true pose and its twin with negated t and n are both required, because a homography
    // alone cannot tell them apart.
    EXPECT_TRUE(candidates.Contains(pose.R, t, normal_)) << scale;
    EXPECT_TRUE(candidates.Contains(pose.R, -t, -normal_)) << scale;
  }
}

TEST_F(PlanarScene, PoseFromHomographyKeepsEveryPointInFront) {
  const testing::SyntheticPose& pose = scene_.poses[1];
  // Scaling by −2 makes PoseFromHomography also handle the sign and scale normalisation.
  const Eigen::Matrix3d H =
      -2 * HomographyFromPose(scene_.K, scene_.K, pose.R, pose.t, normal_,
                              plane_distance_);
  Eigen::Matrix3d R;
  Eigen::Vector3d t, n;
  std::vector<Eigen::Vector3d> points3D;
  PoseFromHomography(H, scene_.K, scene_.K, scene_.normalized[0],
                     scene_.normalized[1], &R, &t, &n, &points3D);
  // All 40 points must survive the chosen candidate's cheirality test.
  EXPECT_EQ(points3D.size(), scene_.points3D.size());
  EXPECT_NEAR(R.determinant(), 1, 1e-9);
  // Up to the plane's two-fold ambiguity the points are in front of both.
  std::vector<Eigen::Vector3d> in_front;
  EXPECT_TRUE(CheiralityTest(R, t, scene_.normalized[0], scene_.normalized[1],
                             &in_front));
}

TEST(HomographyDecomposition, PureRotationIsOneCandidateWithoutPoints) {
  testing::SyntheticSceneOptions options;
  // A zero baseline makes the scene a pure rotation, whose homography is K·R·K⁻¹.
  options.baseline = 0;
  const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
  const Eigen::Matrix3d& R = scene.poses[1].R;
  const Eigen::Matrix3d H = scene.K * R * scene.K.inverse();
  // Both signs must give exactly one candidate equal to R, because a negative determinant is
  // flipped before normalisation.
  for (const double scale : {1.0, -1.0}) {
    const Candidates candidates = Decompose(scale * H, scene.K, scene.K);
    ASSERT_EQ(candidates.Rs.size(), 1);
    EXPECT_TRUE(candidates.Rs[0].isApprox(R, 1e-9)) << scale;
    EXPECT_EQ(candidates.ts[0], Eigen::Vector3d::Zero());
    EXPECT_EQ(candidates.normals[0], Eigen::Vector3d::Zero());
  }

  Eigen::Matrix3d R_chosen;
  Eigen::Vector3d t, n;
  // One element is pre-filled so the test shows that PoseFromHomography clears points3D.
  std::vector<Eigen::Vector3d> points3D(1);
  PoseFromHomography(H, scene.K, scene.K, scene.normalized[0],
                     scene.normalized[1], &R_chosen, &t, &n, &points3D);
  EXPECT_TRUE(R_chosen.isApprox(R, 1e-9));
  EXPECT_TRUE(points3D.empty());
}

TEST(HomographyDecomposition, NonFiniteHomographyHasNoCandidate) {
  Eigen::Matrix3d H = Eigen::Matrix3d::Identity();
  // A single NaN entry is enough to make Hn non-finite.
  H(0, 1) = std::numeric_limits<double>::quiet_NaN();
  const Eigen::Matrix3d K = Eigen::Matrix3d::Identity();
  EXPECT_TRUE(Decompose(H, K, K).Rs.empty());

  Eigen::Matrix3d R;
  Eigen::Vector3d t, n;
  std::vector<Eigen::Vector3d> points3D(1);
  // One correspondence satisfies the equal-length check, so the empty result comes from the
  // non-finite H alone.
  PoseFromHomography(H, K, K, {{0, 0}}, {{0, 0}}, &R, &t, &n, &points3D);
  EXPECT_TRUE(points3D.empty());
  EXPECT_TRUE(R.array().isNaN().all());
}

TEST(HomographyDecomposition, NegatedMinor) {
  Eigen::Matrix3d M;
  // The expected values are the negated 2×2 determinants. For example, (1, 2) leaves rows 0 and 2
  // and columns 0 and 1: −(1·8 − 2·7) = 6.
  M << 1, 2, 3, 4, 5, 6, 7, 8, 10;
  EXPECT_EQ(NegatedMinor(M, 0, 0), -(5 * 10 - 6 * 8));
  EXPECT_EQ(NegatedMinor(M, 1, 2), -(1 * 8 - 2 * 7));
  EXPECT_EQ(NegatedMinor(M, 2, 1), -(1 * 6 - 3 * 4));
}

TEST(HomographyDecompositionDeathTest, PreconditionsAreChecked) {
  const Eigen::Matrix3d I = Eigen::Matrix3d::Identity();
  const Eigen::Vector3d n = Eigen::Vector3d::UnitZ();
  // Zero and negative plane distances must both abort on the same check.
  EXPECT_DEATH(HomographyFromPose(I, I, I, n, n, 0), "d > 0");
  EXPECT_DEATH(HomographyFromPose(I, I, I, n, n, -1), "d > 0");
  Eigen::Matrix3d R;
  Eigen::Vector3d t;
  std::vector<Eigen::Vector3d> points3D;
  // Lists of length 1 and 0 must abort before any decomposition.
  EXPECT_DEATH(PoseFromHomography(I, I, I, std::vector<Eigen::Vector2d>(1), {},
                                  &R, &t, &t, &points3D),
               "points1.size\\(\\) == points2.size\\(\\)");
}

}  // namespace
}  // namespace zephal
