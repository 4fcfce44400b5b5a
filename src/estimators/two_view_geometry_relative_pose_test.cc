#include <gtest/gtest.h>

#include "estimators/pose.h"
#include "estimators/triangulation.h"
#include "estimators/two_view_geometry.h"
#include "optim/random.h"
#include "testing/synthetic_scene.h"
#include "util/median.h"

namespace zephal {
namespace {

struct InitialPair {
  testing::SyntheticScene scene;
  Camera camera;
  FeatureMatches matches;
  TwoViewGeometry geometry;

  explicit InitialPair(const testing::SyntheticSceneOptions& options)
      : scene(testing::MakeSyntheticScene(options)) {
    // The same draws whatever ran before on this thread.
    SeedThreadRandomEngine(1);
    camera.ConfigureModel(/*SIMPLE_PINHOLE*/ 0, options.focal_length,
                          options.width, options.height);
    camera.SetPriorFocalLength(true);
    for (point2D_t i = 0; i < scene.points3D.size(); ++i) {
      matches.emplace_back(i, i);
    }
    TwoViewGeometry::Options two_view_options;
    two_view_options.ransac_options.max_error = 2.0;
    two_view_options.ransac_options.min_num_trials = 50;
    geometry.EstimateWithRelativePose(camera, scene.pixels[0], camera,
                                      scene.pixels[1], matches,
                                      two_view_options);
  }
};

testing::SyntheticSceneOptions SceneOptions() {
  testing::SyntheticSceneOptions options;
  options.num_points = 200;
  options.pixel_noise = 0.02;
  options.outlier_ratio = 0.2;
  // Five times the estimation threshold: an outlier that happened to lie near
  // its epipolar line would count as an inlier and bend the estimate by more
  // than the noise does.
  options.min_outlier_distance = 10;
  return options;
}

TEST(TwoViewGeometryRelativePose, GeneralSceneGivesTheTruePoseAndAngle) {
  const InitialPair pair(SceneOptions());
  const testing::SyntheticPose& truth = pair.scene.poses[1];
  ASSERT_EQ(pair.geometry.config, kConfigCalibrated);

  const Eigen::Vector4d qvec = pair.geometry.qvec;
  EXPECT_LT(
      std::min((qvec - truth.Qvec()).norm(), (qvec + truth.Qvec()).norm()),
      1e-2);
  EXPECT_NEAR(pair.geometry.tvec.norm(), 1.0, 1e-12);
  EXPECT_LT((pair.geometry.tvec - truth.t.normalized()).norm(), 5e-2);

  std::vector<Eigen::Vector3d> true_inlier_points;
  for (size_t i = 0; i < pair.scene.points3D.size(); ++i) {
    if (!pair.scene.is_outlier[i]) {
      true_inlier_points.push_back(pair.scene.points3D[i]);
    }
  }
  const double true_angle =
      Median(TriangulationAngles(Eigen::Matrix3x4d::Identity(),
                                 truth.ProjectionMatrix(), true_inlier_points));
  EXPECT_NEAR(pair.geometry.triangulation_angle, true_angle, 0.05 * true_angle);
}

TEST(TwoViewGeometryRelativePose, PlanarSceneIsPlanarAndPureRotationPanoramic) {
  testing::SyntheticSceneOptions planar = SceneOptions();
  planar.planar = true;
  const InitialPair planar_pair(planar);
  EXPECT_EQ(planar_pair.geometry.config, kConfigPlanar);
  EXPECT_GT(planar_pair.geometry.triangulation_angle, 0.0);

  testing::SyntheticSceneOptions rotation = SceneOptions();
  rotation.baseline = 0;
  // A homography fitted to noisy points is a rotation only up to the noise;
  // the decomposition tells rotations apart from planes with a tolerance.
  rotation.pixel_noise = 0;
  const InitialPair rotation_pair(rotation);
  EXPECT_EQ(rotation_pair.geometry.config, kConfigPanoramic);
  EXPECT_EQ(rotation_pair.geometry.triangulation_angle, 0.0);
  EXPECT_TRUE(rotation_pair.geometry.tvec.isZero());
  const Eigen::Vector4d true_qvec = rotation_pair.scene.poses[1].Qvec();
  const Eigen::Vector4d qvec = NormalizeQuaternion(rotation_pair.geometry.qvec);
  EXPECT_LT(std::min((qvec - true_qvec).norm(), (qvec + true_qvec).norm()),
            1e-2);
}

TEST(TwoViewGeometryRelativePose,
     DegeneratePairKeepsItsMatchesAndReadsNoneOutside) {
  // A record that holds matches of another pair, estimated on too few
  // matches: degenerate, and its stale matches are not read.
  InitialPair pair(SceneOptions());
  TwoViewGeometry geometry;
  geometry.inlier_matches = {{5000, 1}, {2, 7000}};
  TwoViewGeometry::Options options;
  options.ransac_options.max_error = 2.0;
  geometry.EstimateWithRelativePose(
      pair.camera, pair.scene.pixels[0], pair.camera, pair.scene.pixels[1],
      FeatureMatches(pair.matches.begin(), pair.matches.begin() + 10), options);
  EXPECT_EQ(geometry.config, kConfigDegenerate);
  EXPECT_EQ(geometry.inlier_matches.size(), 2u);
  EXPECT_EQ(geometry.triangulation_angle, 0.0);
}

}  // namespace
}  // namespace zephal
