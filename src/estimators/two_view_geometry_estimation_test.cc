#include <gtest/gtest.h>

#include "estimators/two_view_geometry.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

using testing::MakeSyntheticScene;
using testing::SyntheticScene;
using testing::SyntheticSceneOptions;

// The scene's pinhole camera (principal point at the image centre).
Camera SceneCamera(const SyntheticSceneOptions& options, bool prior_focal) {
  Camera camera;
  camera.ConfigureModel(/*SIMPLE_PINHOLE*/ 0, options.focal_length,
                        options.width, options.height);
  camera.SetPriorFocalLength(prior_focal);
  return camera;
}

TwoViewGeometry::Options DefaultOptions() {
  TwoViewGeometry::Options options;
  options.ransac_options.max_error = 2.0;
  options.ransac_options.confidence = 0.9999;
  options.ransac_options.min_num_trials = 50;
  return options;
}

// A pair of images with their point lists and putative matches. Image 2
// lists its points in reverse order, so the matches must be followed.
struct Pair {
  SyntheticScene scene;
  Camera camera1;
  Camera camera2;
  std::vector<Eigen::Vector2d> points1;
  std::vector<Eigen::Vector2d> points2;
  FeatureMatches matches;

  Pair(const SyntheticSceneOptions& options, bool prior_focal)
      : scene(MakeSyntheticScene(options)),
        camera1(SceneCamera(options, prior_focal)),
        camera2(SceneCamera(options, prior_focal)),
        points1(scene.pixels[0]),
        points2(scene.pixels[1].rbegin(), scene.pixels[1].rend()) {
    const point2D_t n = points1.size();
    for (point2D_t i = 0; i < n; ++i) matches.emplace_back(i, n - 1 - i);
  }

  void Estimate(TwoViewGeometry* geometry,
                const TwoViewGeometry::Options& options = DefaultOptions()) {
    geometry->Estimate(camera1, points1, camera2, points2, matches, options);
  }
};

// A scene whose classification does not hang on the robust loops' draws:
// - The noise stays far below the 2 px threshold. A minimal sample of noisier
//   pixels gives a model that explains only part of the inliers, and the loop
//   refits on all inliers only a sample that beats the best so far: a run
//   could keep the refit of a poor early sample, short of many inliers, and
//   call a calibrated pair uncalibrated or a plane general.
// - No outlier lies near where its point is seen. An E or F bent within the
//   threshold to take in one or two that do outscores the true one, and
//   drifts from it.
SyntheticSceneOptions SceneOptions() {
  SyntheticSceneOptions options;
  options.num_points = 200;
  options.pixel_noise = 0.1;
  options.outlier_ratio = 0.25;
  options.min_outlier_distance = 20;
  return options;
}

// The inliers are the true ones (nearly all found, few false), in input order.
// Without a baseline, or with a plane, E and F are free to turn about the
// epipole and take in several outliers that lie on a turned epipolar line: up
// to `max_false_ratio` of the inliers may be false.
void ExpectTrueInliersInOrder(const TwoViewGeometry& geometry, const Pair& pair,
                              double max_false_ratio = 0.05) {
  ASSERT_EQ(geometry.inlier_mask.size(), pair.matches.size());
  int found = 0, false_inliers = 0;
  for (size_t i = 0; i < pair.matches.size(); ++i) {
    if (geometry.inlier_mask[i]) {
      (pair.scene.is_outlier[i] ? false_inliers : found)++;
    }
  }
  EXPECT_GE(found, 0.95 * pair.scene.NumInliers());
  EXPECT_LE(false_inliers, max_false_ratio * pair.scene.NumInliers());
  ASSERT_EQ(geometry.inlier_matches.size(),
            static_cast<size_t>(found + false_inliers));
  for (size_t k = 1; k < geometry.inlier_matches.size(); ++k) {
    EXPECT_LT(geometry.inlier_matches[k - 1].point2D_idx1,
              geometry.inlier_matches[k].point2D_idx1);
  }
}

TEST(TwoViewGeometry, GeneralSceneIsCalibratedOrUncalibrated) {
  for (const bool prior_focal : {true, false}) {
    SCOPED_TRACE(prior_focal ? "calibrated" : "uncalibrated");
    Pair pair(SceneOptions(), prior_focal);
    TwoViewGeometry geometry;
    pair.Estimate(&geometry);
    EXPECT_EQ(geometry.config,
              prior_focal ? kConfigCalibrated : kConfigUncalibrated);
    ExpectTrueInliersInOrder(geometry, pair);
    EXPECT_LT(testing::DistanceUpToScaleAndSign(
                  geometry.F, testing::TrueFundamentalMatrix(pair.scene)),
              0.05);
    if (prior_focal) {
      EXPECT_LT(testing::DistanceUpToScaleAndSign(
                    geometry.E, testing::TrueEssentialMatrix(pair.scene)),
                0.05);
    } else {
      EXPECT_TRUE(geometry.E.isZero());
      EXPECT_EQ(geometry.num_inliers_E, 0u);
    }
  }
}

TEST(TwoViewGeometry, PlanarSceneAndPureRotationArePlanarOrPanoramic) {
  struct Case {
    const char* name;
    bool planar;
    double baseline;
  };
  const Case kCases[] = {{"planar scene", true, 1.0},
                         {"pure rotation", false, 0.0}};
  for (const Case& c : kCases) {
    for (const bool prior_focal : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (prior_focal ? " calibrated" : ""));
      SyntheticSceneOptions options = SceneOptions();
      options.planar = c.planar;
      options.baseline = c.baseline;
      Pair pair(options, prior_focal);
      TwoViewGeometry geometry;
      pair.Estimate(&geometry);
      EXPECT_EQ(geometry.config, kConfigPlanarOrPanoramic);
      ExpectTrueInliersInOrder(geometry, pair, /*max_false_ratio=*/0.1);
    }
  }
}

TEST(TwoViewGeometry, ConstantShiftInTheBordersIsAWatermark) {
  // The same overlay text in both photographs: matches at the image border
  // related by one pixel shift. In the image centre the same shift is a
  // planar motion, not a watermark.
  SyntheticSceneOptions options = SceneOptions();
  const Camera camera = SceneCamera(options, /*prior_focal=*/true);
  for (const bool in_border : {true, false}) {
    std::vector<Eigen::Vector2d> points1, points2;
    FeatureMatches matches;
    for (int i = 0; i < 60; ++i) {
      const double x = 20 + 15 * (i % 30);
      const double y = in_border ? (i < 30 ? 15.0 : 775.0) : 300 + 5 * (i / 30);
      points1.emplace_back(in_border ? x : 300 + (x - 20) / 5, y);
      points2.push_back(points1.back() + Eigen::Vector2d(0.5, -0.25));
      matches.emplace_back(i, i);
    }
    TwoViewGeometry geometry;
    geometry.EstimateCalibrated(camera, points1, camera, points2, matches,
                                DefaultOptions());
    EXPECT_EQ(geometry.config == kConfigWatermark, in_border)
        << geometry.config;
    EXPECT_GT(geometry.config, kConfigDegenerate);
  }
}

TEST(TwoViewGeometry, TooFewOrUnreadableMatchesAreDegenerate) {
  Pair pair(SceneOptions(), /*prior_focal=*/true);
  const FeatureMatches all_matches = pair.matches;

  pair.matches.resize(14);  // min_num_inliers is 15
  TwoViewGeometry geometry;
  pair.Estimate(&geometry);
  EXPECT_EQ(geometry.config, kConfigDegenerate);
  EXPECT_TRUE(geometry.E.isZero() && geometry.F.isZero() &&
              geometry.H.isZero());
  EXPECT_EQ(geometry.num_inliers_F, 0u);

  // A match index past the end of its point list, as a damaged match file
  // can hold: nothing is read, nothing but the configuration is written.
  for (const bool bad_first_index : {true, false}) {
    pair.matches = all_matches;
    FeatureMatch& bad = pair.matches[100];
    (bad_first_index ? bad.point2D_idx1 : bad.point2D_idx2) =
        static_cast<point2D_t>(pair.points1.size());
    TwoViewGeometry damaged;
    damaged.inlier_matches = pair.matches;
    damaged.Estimate(pair.camera1, pair.points1, pair.camera2, pair.points2,
                     damaged.inlier_matches, DefaultOptions());
    EXPECT_EQ(damaged.config, kConfigDegenerate);
    EXPECT_EQ(damaged.inlier_matches.size(), all_matches.size());
    EXPECT_TRUE(damaged.F.isZero());
  }
}

TEST(TwoViewGeometry, OwnMatchListAsInputIsReadBeforeItIsReplaced) {
  SyntheticSceneOptions options = SceneOptions();
  options.pixel_noise = 0;
  options.outlier_ratio = 0;
  Pair pair(options, /*prior_focal=*/true);
  TwoViewGeometry geometry;
  geometry.inlier_matches = pair.matches;
  geometry.EstimateCalibrated(pair.camera1, pair.points1, pair.camera2,
                              pair.points2, geometry.inlier_matches,
                              DefaultOptions());
  EXPECT_EQ(geometry.config, kConfigCalibrated);
  ASSERT_EQ(geometry.inlier_matches.size(), pair.matches.size());
  for (size_t i = 0; i < pair.matches.size(); ++i) {
    EXPECT_EQ(geometry.inlier_matches[i].point2D_idx2,
              pair.matches[i].point2D_idx2);
  }
}

TEST(TwoViewGeometry, UncalibratedPairWithoutUsableFTakesTheHInliers) {
  // Six matches of a plane: too few for the seven-point F, enough for H.
  SyntheticSceneOptions scene_options;
  scene_options.num_points = 6;
  scene_options.planar = true;
  Pair pair(scene_options, /*prior_focal=*/false);
  TwoViewGeometry::Options options = DefaultOptions();
  options.min_num_inliers = 5;
  TwoViewGeometry geometry;
  pair.Estimate(&geometry, options);
  EXPECT_EQ(geometry.config, kConfigPlanarOrPanoramic);
  EXPECT_EQ(geometry.num_inliers_F, 0u);
  EXPECT_EQ(geometry.inlier_matches.size(), 6u);
  EXPECT_EQ(geometry.inlier_mask, std::vector<char>(6, 1));
}

TEST(TwoViewGeometry, MultipleModelsSkipOrKeepTheWatermark) {
  // A general scene plus an overlay in the image borders that moves by one
  // shift: the scene model first, then the watermark model.
  SyntheticSceneOptions scene_options = SceneOptions();
  scene_options.outlier_ratio = 0;
  Pair pair(scene_options, /*prior_focal=*/true);
  const size_t num_scene_matches = pair.matches.size();
  for (int i = 0; i < 60; ++i) {
    const Eigen::Vector2d point(20 + 15 * (i % 30), i < 30 ? 15.0 : 785.0);
    pair.matches.emplace_back(pair.points1.size(), pair.points2.size());
    pair.points1.push_back(point);
    pair.points2.push_back(point + Eigen::Vector2d(40, 3));
  }
  for (const bool skip_watermark : {true, false}) {
    TwoViewGeometry::Options options = DefaultOptions();
    options.skip_watermark_in_multiple = skip_watermark;
    TwoViewGeometry geometry;
    geometry.EstimateMultiple(pair.camera1, pair.points1, pair.camera2,
                              pair.points2, pair.matches, options);
    if (skip_watermark) {
      EXPECT_EQ(geometry.config, kConfigCalibrated);
      EXPECT_EQ(geometry.inlier_matches.size(), num_scene_matches);
    } else {
      EXPECT_EQ(geometry.config, kConfigMultiple);
      EXPECT_EQ(geometry.inlier_matches.size(), num_scene_matches + 60);
    }
  }
}

TEST(TwoViewGeometry, ExtractionFollowsTheMaskAndToleratesAShortOne) {
  const FeatureMatches matches = {{0, 5}, {1, 6}, {2, 7}, {3, 8}};
  const std::vector<char> mask = {1, 0, 1, 0};
  const FeatureMatches inliers =
      TwoViewGeometry::ExtractInlierMatches(matches, 2, mask);
  const FeatureMatches outliers =
      TwoViewGeometry::ExtractOutlierMatches(matches, 2, mask);
  ASSERT_EQ(inliers.size(), 2u);
  EXPECT_EQ(inliers[1].point2D_idx2, 7u);
  ASSERT_EQ(outliers.size(), 2u);
  EXPECT_EQ(outliers[0].point2D_idx1, 1u);

  // A failed run's empty mask flags nothing: no inlier, every match an
  // outlier, and no watermark.
  EXPECT_TRUE(TwoViewGeometry::ExtractInlierMatches(matches, 0, {}).empty());
  EXPECT_EQ(TwoViewGeometry::ExtractOutlierMatches(matches, 0, {1}).size(), 3u);
  const Camera camera = SceneCamera(SceneOptions(), true);
  const std::vector<Eigen::Vector2d> points(4, Eigen::Vector2d(1, 1));
  EXPECT_FALSE(TwoViewGeometry::DetectWatermark(camera, points, camera, points,
                                                0, {}, DefaultOptions()));
}

TEST(PointInsideBox, BoundsAreInsideAndNaNIsOutside) {
  EXPECT_TRUE(PointInsideBox({0, 5}, 0, 10, 5, 6));
  EXPECT_TRUE(PointInsideBox({10, 6}, 0, 10, 5, 6));
  EXPECT_FALSE(PointInsideBox({10.5, 5}, 0, 10, 5, 6));
  EXPECT_FALSE(PointInsideBox({std::nan(""), 5}, 0, 10, 5, 6));
}

TEST(TwoViewGeometryOptionsDeathTest, EachFieldIsChecked) {
  struct Case {
    void (*break_field)(TwoViewGeometry::Options*);
    const char* condition;
  };
  const Case kCases[] = {
      {[](auto* o) { o->min_E_F_inlier_ratio = -0.1; },
       "min_E_F_inlier_ratio >= 0"},
      {[](auto* o) { o->min_E_F_inlier_ratio = 1.1; },
       "min_E_F_inlier_ratio <= 1"},
      {[](auto* o) { o->max_H_inlier_ratio = -0.1; },
       "max_H_inlier_ratio >= 0"},
      {[](auto* o) { o->max_H_inlier_ratio = 1.1; }, "max_H_inlier_ratio <= 1"},
      {[](auto* o) { o->watermark_min_inlier_ratio = -1; },
       "watermark_min_inlier_ratio >= 0"},
      {[](auto* o) { o->watermark_min_inlier_ratio = 2; },
       "watermark_min_inlier_ratio <= 1"},
      {[](auto* o) { o->watermark_border_size = -1; },
       "watermark_border_size >= 0"},
      {[](auto* o) { o->watermark_border_size = 2; },
       "watermark_border_size <= 1"},
      {[](auto* o) { o->ransac_options.max_error = 0; }, "max_error > 0"},
  };
  for (const Case& c : kCases) {
    TwoViewGeometry::Options options = DefaultOptions();
    c.break_field(&options);
    EXPECT_DEATH(options.Check(), c.condition);
  }
}

}  // namespace
}  // namespace zephal
