/*
 * Tests guided matching in three parts. GuidedDistanceMatrix scores descriptor pairs by dot
 * product, but only where the keypoints fit the two-view geometry within an error limit.
 * MatchWithMask turns a score matrix into mutual best matches that pass an angle limit and a ratio
 * test. EpipolarFilteredMatch produces the same result by scoring row by row. The first two tests
 * use hand-built inputs. The fixture builds a synthetic scene and its true fundamental matrix, so
 * results can be checked against known partners. Each test seeds `inlier_matches` with a stale
 * entry, which the output must replace.
 */
#include "engine/epipolar_filtered_match.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

// Sets only the position; the other keypoint fields keep their defaults.
FeatureKeypoint Keypoint(const float x, const float y) {
  FeatureKeypoint keypoint;
  keypoint.x = x;
  keypoint.y = y;
  return keypoint;
}

// Reduces matches to index pairs, so expected lists can be compared with EXPECT_EQ.
std::vector<std::pair<point2D_t, point2D_t>> Pairs(
    const FeatureMatches& matches) {
  std::vector<std::pair<point2D_t, point2D_t>> pairs;
  for (const FeatureMatch& match : matches) {
    pairs.emplace_back(match.point2D_idx1, match.point2D_idx2);
  }
  return pairs;
}

TEST(GuidedDistanceMatrix, KeepsTheDotProductUpToTheErrorLimit) {
  // Under the identity H the error is the squared pixel offset: 16 at the
  // limit of 4 pixels, more just beyond it.
  const FeatureKeypoints keypoints1 = {Keypoint(10, 10)};
  const FeatureKeypoints keypoints2 = {Keypoint(14, 10), Keypoint(14.001f, 10),
                                       Keypoint(10, 10)};
  // Row (0.6, 0.8, 0, …) against an all-0.5 row gives 0.6·0.5 + 0.8·0.5 = 0.7, the score kept
  // within the limit.
  FeatureDescriptors descriptors1 = FeatureDescriptors::Zero(1, 128);
  descriptors1(0, 0) = 0.6f;
  descriptors1(0, 1) = 0.8f;
  const FeatureDescriptors descriptors2 =
      FeatureDescriptors::Constant(3, 128, 0.5f);
  TwoViewGeometry geometry;
  geometry.config = kConfigPlanar;
  geometry.H = Eigen::Matrix3d::Identity();

  const DescriptorScoreMatrix scores = GuidedDistanceMatrix(
      4.0, keypoints1, keypoints2, descriptors1, descriptors2, geometry);
  ASSERT_EQ(scores.rows(), 1);
  ASSERT_EQ(scores.cols(), 3);
  EXPECT_FLOAT_EQ(scores(0, 0), 0.7f);
  EXPECT_EQ(scores(0, 1), 0.0f);
  EXPECT_FLOAT_EQ(scores(0, 2), 0.7f);

  // A configuration other than planar here gives an all-zero matrix, so no pair is kept.
  geometry.config = kConfigWatermark;
  EXPECT_TRUE(GuidedDistanceMatrix(4.0, keypoints1, keypoints2, descriptors1,
                                   descriptors2, geometry)
                  .isZero());
}

TEST(MatchWithMask, KeepsMutualBestMatchesThatPassTheAngleTests) {
  struct Case {
    const char* name;
    std::vector<float> values;  // 3 x 3, row by row
    double ratio;
    double max_distance;
    std::vector<std::pair<point2D_t, point2D_t>> expected;
  };
  const float c10 = std::cos(0.1f);
  const float c50 = std::cos(0.5f);
  const float c60 = std::cos(0.6f);
  // Values are cosines, so each angle is their arccos. At limit 0.55, angle 0.6 is dropped. In the
  // ratio test, 0.5 against a second of 0.6 gives 0.83 > 0.8, so it fails. With one positive
  // value, 1.2 against π/2 gives 0.76 and passes, while 1.3 gives 0.83 and fails.
  const Case kCases[] = {
      {"diagonal, each alone in its row and column",
       {c10, 0, 0, 0, c10, 0, 0, 0, c10},
       0.8,
       0.7,
       {{0, 0}, {1, 1}, {2, 2}}},
      {"two equal best values never match",
       {c10, c10, 0, 0, 0, 0, 0, 0, c10},
       0.8,
       0.7,
       {{2, 2}}},
      {"an angle above the limit",
       {c10, 0, 0, 0, c60, 0, 0, 0, 0},
       0.8,
       0.55,
       {{0, 0}}},
      {"an angle too close to the second",
       {c50, c60, 0, 0, 0, 0, 0, 0, 0},
       0.8,
       0.7,
       {}},
      // Row 0's best is column 1, but column 1's best is row 1.
      {"best in one direction only",
       {0, c50, 0, 0, c10, 0, 0, 0, 0},
       0.8,
       0.7,
       {{1, 1}}},
      // A single positive value: the second angle is π/2.
      {"ratio against a right angle",
       {std::cos(1.2f), 0, 0, 0, 0, 0, 0, 0, 0},
       0.8,
       2.0,
       {{0, 0}}},
      {"ratio against a right angle fails",
       {std::cos(1.3f), 0, 0, 0, 0, 0, 0, 0, 0},
       0.8,
       2.0,
       {}},
      {"values above 1 count as angle 0",
       {1.5f, 0, 0, 0, 0, 0, 0, 0, 0},
       0.8,
       0.7,
       {{0, 0}}},
  };
  for (const Case& c : kCases) {
    const DescriptorScoreMatrix scores =
        Eigen::Map<const DescriptorScoreMatrix>(c.values.data(), 3, 3);
    TwoViewGeometry geometry;
    // The pair (7, 7) lies outside the 3 × 3 matrix, so its absence shows the list is replaced
    // rather than appended to.
    geometry.inlier_matches = {FeatureMatch(7, 7)};
    MatchWithMask(scores, c.ratio, c.max_distance, &geometry);
    EXPECT_EQ(Pairs(geometry.inlier_matches), c.expected) << c.name;
    for (const FeatureMatch& match : geometry.inlier_matches) {
      // Matches made here carry zero distance, whatever their score.
      EXPECT_EQ(match.distance, 0.0f);
    }
  }
}

class EpipolarFilteredMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::SyntheticSceneOptions scene_options;
    scene_options.num_points = 300;
    scene_options.pixel_noise = 0.5;
    scene_ = testing::MakeSyntheticScene(scene_options);
    pair_ = testing::MakeSyntheticFeaturePair(scene_, 0, 1, 0.05, 23);
    geometry_.config = kConfigUncalibrated;
    // The exact model, so only pixel noise moves points off their epipolar lines.
    geometry_.F = testing::TrueFundamentalMatrix(scene_);
  }

  testing::SyntheticScene scene_;
  testing::SyntheticFeaturePair pair_;
  TwoViewGeometry geometry_;
};

TEST_F(EpipolarFilteredMatchTest, RebuildsTheTrueMatchesInImage1Order) {
  EpipolarMatchingOptions options;
  geometry_.inlier_matches = {FeatureMatch(1, 1)};
  EpipolarFilteredMatch(options, pair_.keypoints1, pair_.keypoints2,
                        pair_.descriptors1, pair_.descriptors2, &geometry_);
  // Above 280 of the 300 points must be recovered, each to the partner the scene assigned it
  // (`partner2`, indexed by image-1 point).
  EXPECT_GT(geometry_.inlier_matches.size(), 280u);
  for (size_t i = 0; i < geometry_.inlier_matches.size(); ++i) {
    const FeatureMatch& match = geometry_.inlier_matches[i];
    EXPECT_EQ(match.point2D_idx2, pair_.partner2[match.point2D_idx1]);
    // Strictly increasing image-1 indices show both the ordering and that no image-1 point is
    // matched twice.
    if (i > 0) {
      EXPECT_LT(geometry_.inlier_matches[i - 1].point2D_idx1,
                match.point2D_idx1);
    }
  }
}

// The whole-matrix path with explicit limits 4.0, 0.8 and 0.7 must equal what the default options
// give row by row.
TEST_F(EpipolarFilteredMatchTest, RowByRowScoringGivesTheWholeMatrixResult) {
  TwoViewGeometry whole = geometry_;
  MatchWithMask(
      GuidedDistanceMatrix(4.0, pair_.keypoints1, pair_.keypoints2,
                           pair_.descriptors1, pair_.descriptors2, geometry_),
      0.8, 0.7, &whole);
  ASSERT_FALSE(whole.inlier_matches.empty());
  TwoViewGeometry streamed = geometry_;
  EpipolarFilteredMatch(EpipolarMatchingOptions(), pair_.keypoints1,
                        pair_.keypoints2, pair_.descriptors1,
                        pair_.descriptors2, &streamed);
  EXPECT_EQ(Pairs(streamed.inlier_matches), Pairs(whole.inlier_matches));
}

TEST_F(EpipolarFilteredMatchTest, NoModelGivesAnEmptyMatchList) {
  // A degenerate configuration has no model, so the call must clear the stale entry and leave no
  // matches.
  geometry_.config = kConfigDegenerate;
  geometry_.inlier_matches = {FeatureMatch(1, 1)};
  EpipolarFilteredMatch(EpipolarMatchingOptions(), pair_.keypoints1,
                        pair_.keypoints2, pair_.descriptors1,
                        pair_.descriptors2, &geometry_);
  EXPECT_TRUE(geometry_.inlier_matches.empty());
}

}  // namespace
}  // namespace zephal
