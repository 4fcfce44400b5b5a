/*
 * Tests the triangulation functions in several ways. The angle tests check folding to acute angles
 * on hand-made geometry. The scene tests check exact and noisy recovery of synthetic points from
 * two and from several views. Further tests cover NaN results for non-finite or empty input, the
 * size checks that abort, and the cheirality test with a true, a mirrored and a zero translation.
 */
#include "estimators/triangulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

TEST(TriangulationAngle, LawOfCosinesFoldedToAcuteAngles) {
  struct Case {
    Eigen::Vector3d center1, center2, point;
    double angle;
    double tolerance;
  };
  const Eigen::Vector3d left(-1, 0, 0);
  const Eigen::Vector3d right(1, 0, 0);
  // Centres at x = ±1 give a squared baseline of 4. A point at depth 1000 gives an angle close to
  // 2/1000, so a looser tolerance is used. The last two cases hit a zero-length ray and coincident
  // centres, both of which must give exactly 0.
  const Case kCases[] = {
      {left, right, {0, 0, 1}, M_PI / 2, 1e-12},
      // acos(-0.6) is obtuse; its supplement is returned.
      {left, right, {0, 0, 0.5}, M_PI - std::acos(-0.6), 1e-12},
      {left, right, {0, 0, 1000}, 0.002, 1e-6},
      {left, right, left, 0, 0},
      {left, left, {0, 0, 1}, 0, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_NEAR(TriangulationAngle(c.center1, c.center2, c.point), c.angle,
                c.tolerance)
        << c.point.transpose();
  }
}

TEST(TriangulationAngles, OnePerPointFromTheProjectionCentres) {
  Eigen::Matrix3x4d P1, P2;
  // With identity rotations, a translation of (1,0,0) and (−1,0,0) places the centres at x = ∓1.
  // That is why the expected angles repeat those of the first test.
  P1 << Eigen::Matrix3d::Identity(), Eigen::Vector3d(1, 0, 0);
  P2 << Eigen::Matrix3d::Identity(), Eigen::Vector3d(-1, 0, 0);
  const std::vector<double> angles =
      TriangulationAngles(P1, P2, {{0, 0, 1}, {0, 0, 0.5}});
  ASSERT_EQ(angles.size(), 2);
  EXPECT_NEAR(angles[0], M_PI / 2, 1e-12);
  EXPECT_NEAR(angles[1], M_PI - std::acos(-0.6), 1e-12);
  // An empty point list gives an empty list of angles.
  EXPECT_TRUE(TriangulationAngles(P1, P2, {}).empty());
}

}  // namespace
}  // namespace zephal

namespace zephal {
namespace {

// Collects the projection matrix of each scene pose in pose order. This is the order in which the
// tests pair index k with scene.normalized[k].
std::vector<Eigen::Matrix3x4d> ProjectionMatrices(
    const testing::SyntheticScene& scene) {
  std::vector<Eigen::Matrix3x4d> proj_matrices;
  for (const testing::SyntheticPose& pose : scene.poses) {
    proj_matrices.push_back(pose.ProjectionMatrix());
  }
  return proj_matrices;
}

TEST(Triangulation, ExactObservationsGiveThePoint) {
  testing::SyntheticSceneOptions options;
  options.num_cameras = 4;
  options.num_points = 50;
  const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
  const std::vector<Eigen::Matrix3x4d> P = ProjectionMatrices(scene);

  // Uses cameras 0 and 2 rather than adjacent ones. With exact observations the linear method
  // recovers each point to within 1e-9.
  const std::vector<Eigen::Vector3d> two_view =
      TriangulatePoints(P[0], P[2], scene.normalized[0], scene.normalized[2]);
  ASSERT_EQ(two_view.size(), scene.points3D.size());
  const std::vector<Eigen::Vector3d> unchecked = TriangulatePointsUnchecked(
      P[0], P[2], scene.normalized[0], scene.normalized[2]);
  ASSERT_EQ(unchecked.size(), scene.points3D.size());
  for (size_t i = 0; i < scene.points3D.size(); ++i) {
    EXPECT_LT((two_view[i] - scene.points3D[i]).norm(), 1e-9);
    // The checked and unchecked variants run the same computation per pair, so their results are
    // compared for exact equality.
    EXPECT_EQ(unchecked[i], two_view[i]);
    // Each point is also triangulated from the first two, three and four views.
    for (const size_t num_views : {2, 3, 4}) {
      std::vector<Eigen::Vector2d> points;
      for (size_t k = 0; k < num_views; ++k) {
        points.push_back(scene.normalized[k][i]);
      }
      const std::vector<Eigen::Matrix3x4d> views(P.begin(),
                                                 P.begin() + num_views);
      EXPECT_LT(
          (TriangulateMultiView(views, points) - scene.points3D[i]).norm(),
          1e-9);
    }
  }
}

TEST(Triangulation, NoisyObservationsDegradeGracefully) {
  testing::SyntheticSceneOptions options;
  options.num_cameras = 3;
  // Adds one pixel of noise per observation. Only the mean error over all points is bounded.
  options.pixel_noise = 1.0;
  const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
  const std::vector<Eigen::Matrix3x4d> P = ProjectionMatrices(scene);
  double two_view_error = 0;
  double multi_view_error = 0;
  for (size_t i = 0; i < scene.points3D.size(); ++i) {
    two_view_error += (TriangulatePoint(P[0], P[2], scene.normalized[0][i],
                                        scene.normalized[2][i]) -
                       scene.points3D[i])
                          .norm();
    // The multi-view estimate uses all three views, while the two-view estimate uses only views 0
    // and 2. Both must stay under the same mean bound.
    multi_view_error += (TriangulateMultiView(
                             P, {scene.normalized[0][i], scene.normalized[1][i],
                                 scene.normalized[2][i]}) -
                         scene.points3D[i])
                            .norm();
  }
  // One pixel at a focal length of 1000 and depths of 4 to 8 over a baseline
  // of 2: a few centimetres on average.
  EXPECT_LT(two_view_error / scene.points3D.size(), 0.05);
  EXPECT_LT(multi_view_error / scene.points3D.size(), 0.05);
}

TEST(Triangulation, NonFiniteInputGivesNaN) {
  const Eigen::Matrix3x4d P = Eigen::Matrix3x4d::Identity();
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  // A NaN coordinate makes A non-finite, so the SVD is skipped and every coordinate is NaN. Empty
  // input to the multi-view function takes the same NaN path.
  EXPECT_TRUE(TriangulatePoint(P, P, {kNaN, 0}, {0, 0}).array().isNaN().all());
  EXPECT_TRUE(TriangulateMultiView({}, {}).array().isNaN().all());
}

TEST(TriangulationDeathTest, ListsMustCorrespond) {
  const Eigen::Matrix3x4d P = Eigen::Matrix3x4d::Identity();
  // Each death test matches the condition text of the CHECK_EQ it trips.
  EXPECT_DEATH(TriangulatePoints(P, P, std::vector<Eigen::Vector2d>(3),
                                 std::vector<Eigen::Vector2d>(4)),
               "points1.size\\(\\) == points2.size\\(\\)");
  EXPECT_DEATH(TriangulateMultiView({P, P, P}, std::vector<Eigen::Vector2d>(2)),
               "proj_matrices.size\\(\\) == points.size\\(\\)");
  std::vector<Eigen::Vector3d> points3D;
  EXPECT_DEATH(
      CheiralityTest(Eigen::Matrix3d::Identity(), Eigen::Vector3d::UnitX(),
                     std::vector<Eigen::Vector2d>(1), {}, &points3D),
      "points1.size\\(\\) == points2.size\\(\\)");
}

TEST(CheiralityTest, KeepsPointsInFrontOfBothViews) {
  const testing::SyntheticScene scene = testing::MakeSyntheticScene({});
  const testing::SyntheticPose& pose = scene.poses[1];
  std::vector<Eigen::Vector3d> points3D;
  // With pose 1 as the relative pose between views 0 and 1, every scene point lies inside both
  // depth windows, so all of them are kept.
  EXPECT_TRUE(CheiralityTest(pose.R, pose.t, scene.normalized[0],
                             scene.normalized[1], &points3D));
  EXPECT_EQ(points3D.size(), scene.points3D.size());

  // The mirrored translation puts every point behind the cameras.
  EXPECT_FALSE(CheiralityTest(pose.R, -pose.t, scene.normalized[0],
                              scene.normalized[1], &points3D));
  EXPECT_TRUE(points3D.empty());

  // Without a baseline nothing can be in front within the depth limit.
  points3D.resize(3);
  EXPECT_FALSE(CheiralityTest(pose.R, Eigen::Vector3d::Zero(),
                              scene.normalized[0], scene.normalized[1],
                              &points3D));
  EXPECT_TRUE(points3D.empty());
  // Empty lists keep no point, so the result is false.
  EXPECT_FALSE(CheiralityTest(pose.R, pose.t, {}, {}, &points3D));
}

}  // namespace
}  // namespace zephal
