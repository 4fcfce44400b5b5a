/*
 * Tests the guided matcher on tiny hand-built pairs, where the epipolar line, the candidates and
 * the expected claim can be traced by hand. A synthetic scene with known true matches checks it at
 * scale. Each case starts from fresh claim tables and checks which features of image 2 were
 * claimed, at what distance, and that the inlier list was emptied.
 */
#include "engine/guided_matcher.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <set>

#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

FeatureKeypoint Keypoint(const float x, const float y) {
  FeatureKeypoint keypoint;
  keypoint.x = x;
  keypoint.y = y;
  return keypoint;
}

// A unit descriptor along axis `axis`.
void SetAxisDescriptor(FeatureDescriptors* descriptors, const int row,
                       const int axis) {
  // Rows on different axes are at squared distance 2 and rows on the same axis at 0, so the ratio
  // test and the distance limit give clear results.
  descriptors->row(row).setZero();
  (*descriptors)(row, axis) = 1.0f;
}

// Both tables start unclaimed, so any claim that passes the other tests is strictly closer than
// the stored distance.
struct ClaimTables {
  explicit ClaimTables(const size_t size)
      : partners(size, -1), distances(size, FLT_MAX) {}
  std::vector<int32_t> partners;
  std::vector<float> distances;
};

TEST(GuidedMatcher, ClipLineToBoxNeedsExactlyTwoIntersections) {
  const Eigen::Vector2f box_min(0, 0);
  const Eigen::Vector2f box_max(100, 100);
  const float s = std::sqrt(0.5f);
  struct Case {
    Eigen::Vector3f line;
    bool clipped;
    Eigen::Vector2f p;
    Eigen::Vector2f q;
  };
  // Every line is unit-normal (s = √0.5), as ClipLineToBox requires.
  const Case kCases[] = {
      // The row y = 30: left side first, then the right side.
      {Eigen::Vector3f(0, -1, 30), true, {0, 30}, {100, 30}},
      // The column x = 20: bottom side (y = min y) first, then the top.
      {Eigen::Vector3f(1, 0, -20), true, {20, 0}, {20, 100}},
      // y = x + 2: the left side, then the top.
      {Eigen::Vector3f(s, -s, 2 * s), true, {0, 2}, {98, 100}},
      // y = x through two corners, and y = -x + 100 through the other two.
      {Eigen::Vector3f(s, -s, 0), false, {}, {}},
      {Eigen::Vector3f(s, s, -100 * s), false, {}, {}},
      // Outside the box.
      {Eigen::Vector3f(0, -1, 130), false, {}, {}},
  };
  for (const Case& c : kCases) {
    Eigen::Vector2f p;
    Eigen::Vector2f q;
    ASSERT_EQ(internal::ClipLineToBox(c.line, box_min, box_max, &p, &q),
              c.clipped)
        << c.line.transpose();
    if (c.clipped) {
      EXPECT_TRUE(p.isApprox(c.p, 1e-4f)) << p.transpose();
      EXPECT_TRUE(q.isApprox(c.q, 1e-4f)) << q.transpose();
    }
  }
}

TEST(GuidedMatcher, PackGridKeyOrdersByPThenQ) {
  // Each field takes four hex digits, and -1 fills the top field with FFFF.
  EXPECT_EQ(internal::PackGridKey(1, 2, 3, 4), 0x0001000200030004u);
  EXPECT_EQ(internal::PackGridKey(-1, 0, 0, 0), 0xFFFF000000000000u);
  // p.x outranks every later field.
  EXPECT_LT(internal::PackGridKey(1, 9, 9, 9),
            internal::PackGridKey(2, 0, 0, 0));
}

// Image 2: the box corners (0, 0) and (100, 100), a target and a decoy
// near the epipolar line y = x + offset of the single feature of image 1,
// whose descriptor equals the target's. Epipolar lines have slope 1.
struct DiagonalPair {
  // Trace: F times (10, 10 + offset, 1) is (1, -1, offset), the line x - y + offset = 0. The two
  // corner keypoints make the box (0, 0) to (100, 100).
  explicit DiagonalPair(const float offset)
      : descriptors1(FeatureDescriptors::Zero(1, 128)),
        descriptors2(FeatureDescriptors::Zero(4, 128)) {
    keypoints1 = {Keypoint(10, 10 + offset)};
    keypoints2 = {Keypoint(0, 0), Keypoint(100, 100), Keypoint(50, 50 + offset),
                  Keypoint(52, 52 + offset)};
    // Feature 2 shares axis 7 with the query, at distance 0; the decoy and the corners lie at
    // squared distance 2, so 0.64 · 2 > 0 passes the ratio test.
    SetAxisDescriptor(&descriptors1, 0, 7);
    SetAxisDescriptor(&descriptors2, 0, 1);
    SetAxisDescriptor(&descriptors2, 1, 2);
    SetAxisDescriptor(&descriptors2, 2, 7);
    SetAxisDescriptor(&descriptors2, 3, 3);
    geometry.config = kConfigUncalibrated;
    geometry.F << 0, 0, 1, 0, 0, -1, -1, 1, 0;
  }

  // Runs Match once, with cell size `cell_size`, a squared-error limit of 100 and fresh tables.
  ClaimTables Match(const double cell_size) {
    GuidedMatchingOptions options;
    options.cell_size = cell_size;
    GuidedMatcher matcher(options, descriptors1, descriptors2, keypoints1,
                          keypoints2, &geometry.F);
    ClaimTables tables(keypoints2.size());
    EXPECT_TRUE(
        matcher.Match(&tables.partners, &tables.distances, &geometry, 100.0));
    return tables;
  }

  FeatureKeypoints keypoints1;
  FeatureKeypoints keypoints2;
  FeatureDescriptors descriptors1;
  FeatureDescriptors descriptors2;
  TwoViewGeometry geometry;
};

TEST(GuidedMatcher, AnEpipolarLineThroughABoxCornerTakesNoPart) {
  struct Case {
    float offset;
    bool claimed;
  };
  // Offset 0 puts the line through the corners, so ClipLineToBox finds four points and the feature
  // gets no segment. Offset 2 clips it to the segment from (0, 2) to (98, 100).
  const Case kCases[] = {{0.0f, false}, {2.0f, true}};
  for (const Case& c : kCases) {
    DiagonalPair pair(c.offset);
    const ClaimTables tables = pair.Match(4.0);
    EXPECT_EQ(tables.partners[2], c.claimed ? 0 : -1) << c.offset;
    EXPECT_EQ(tables.distances[2], c.claimed ? 0.0f : FLT_MAX);
    // The decoy lies on the line too, but it is never the nearest descriptor.
    EXPECT_EQ(tables.partners[3], -1);
  }
}

TEST(GuidedMatcher, AMeanSegmentShorterThanTheCellSizeHasNoCandidates) {
  // A box of 5 x 5 pixels crossed by the row y = 2.5: the segment is 5
  // pixels long, shorter than h = 8, long enough for h = 2.
  FeatureKeypoints keypoints1 = {Keypoint(1, 2.5f)};
  // Trace: F times (1, 2.5, 1) is (0, -1, 2.5), the row y = 2.5; its ends (0, 2.5) and (5, 2.5)
  // truncate to (0, 2) and (5, 2).
  FeatureKeypoints keypoints2 = {Keypoint(0, 0), Keypoint(5, 5), Keypoint(2, 3),
                                 Keypoint(3, 2)};
  FeatureDescriptors descriptors1 = FeatureDescriptors::Zero(1, 128);
  FeatureDescriptors descriptors2 = FeatureDescriptors::Zero(4, 128);
  SetAxisDescriptor(&descriptors1, 0, 9);
  for (int row = 0; row < 4; ++row) {
    SetAxisDescriptor(&descriptors2, row, row == 2 ? 9 : row);
  }
  TwoViewGeometry geometry;
  geometry.config = kConfigUncalibrated;
  geometry.F << 0, 0, 0, 0, 0, -1, 0, 1, 0;

  struct Case {
    double cell_size;
    int32_t partner_of_target;
  };
  // h = 8 gives floor(5 / 8) = 0 samples, while h = 2 gives floor(5 / 2) = 2, at (2.5, 2) and (0,
  // 2).
  const Case kCases[] = {{8.0, -1}, {2.0, 0}};
  for (const Case& c : kCases) {
    GuidedMatchingOptions options;
    options.cell_size = c.cell_size;
    GuidedMatcher matcher(options, descriptors1, descriptors2, keypoints1,
                          keypoints2, &geometry.F);
    ClaimTables tables(4);
    matcher.Match(&tables.partners, &tables.distances, &geometry, 100.0);
    EXPECT_EQ(tables.partners[2], c.partner_of_target) << c.cell_size;
  }
}

TEST(GuidedMatcher, ClaimsNeedTheGeometricTestAndACloserDistance) {
  DiagonalPair pair(2.0f);
  // The target claimed before at a smaller distance keeps its claim.
  {
    GuidedMatcher matcher(GuidedMatchingOptions(), pair.descriptors1,
                          pair.descriptors2, pair.keypoints1, pair.keypoints2,
                          &pair.geometry.F);
    ClaimTables tables(4);
    // A claim already stored at distance 0 cannot be beaten, since the target's own distance of 0
    // is not strictly below it.
    tables.partners[2] = 5;
    tables.distances[2] = 0.0f;
    matcher.Match(&tables.partners, &tables.distances, &pair.geometry, 100.0);
    EXPECT_EQ(tables.partners[2], 5);
  }
  // A watermark has no model: every candidate is a geometric outlier.
  {
    pair.geometry.config = kConfigWatermark;
    const ClaimTables tables = pair.Match(4.0);
    EXPECT_EQ(tables.partners[2], -1);
  }
}

TEST(GuidedMatcher, MatchedFeaturesTakeNoPartAndTheMatchListIsEmptied) {
  DiagonalPair pair(2.0f);
  // The only feature of image 1 is matched already: nothing is searched.
  pair.geometry.inlier_matches = {FeatureMatch(0, 2)};
  ClaimTables tables = pair.Match(4.0);
  EXPECT_TRUE(pair.geometry.inlier_matches.empty());
  // All four entries stay unclaimed, the corners included, because image 1 has no unmatched
  // feature.
  EXPECT_EQ(tables.partners, std::vector<int32_t>(4, -1));
}

TEST(GuidedMatcher, FindsTheTrueMatchesOfASyntheticPair) {
  testing::SyntheticSceneOptions scene_options;
  scene_options.num_points = 600;
  scene_options.pixel_noise = 0.5;
  const testing::SyntheticScene scene =
      testing::MakeSyntheticScene(scene_options);
  const testing::SyntheticFeaturePair pair =
      testing::MakeSyntheticFeaturePair(scene, 0, 1, 0.02, 17);

  TwoViewGeometry geometry;
  geometry.config = kConfigUncalibrated;
  geometry.F = testing::TrueFundamentalMatrix(scene);
  // The first 100 points are already matched.
  std::set<point2D_t> matched2;
  for (point2D_t k = 0; k < 100; ++k) {
    geometry.inlier_matches.emplace_back(k, pair.partner2[k]);
    matched2.insert(pair.partner2[k]);
  }

  // The ratio and max_distance are written out at their default values.
  GuidedMatchingOptions options;
  options.cell_size = 8.0;
  options.ratio = 0.8;
  options.max_distance = 0.4;
  GuidedMatcher matcher(options, pair.descriptors1, pair.descriptors2,
                        pair.keypoints1, pair.keypoints2, &geometry.F);
  ClaimTables tables(pair.keypoints2.size());
  EXPECT_TRUE(matcher.Match(&tables.partners, &tables.distances, &geometry,
                            100.0 * 100.0));
  EXPECT_TRUE(geometry.inlier_matches.empty());

  size_t num_claims = 0;
  // Every claim must be a true match: an unmatched feature of image 2, claimed by a feature from
  // 100 up, paired with its true partner, at the squared descriptor distance recomputed here.
  for (size_t feature2 = 0; feature2 < tables.partners.size(); ++feature2) {
    const int32_t feature1 = tables.partners[feature2];
    if (feature1 < 0) {
      continue;
    }
    ++num_claims;
    EXPECT_EQ(matched2.count(static_cast<point2D_t>(feature2)), 0u);
    EXPECT_GE(feature1, 100);
    EXPECT_EQ(pair.partner2[feature1], feature2);
    EXPECT_FLOAT_EQ(
        tables.distances[feature2],
        (pair.descriptors1.row(feature1) - pair.descriptors2.row(feature2))
            .squaredNorm());
  }
  // At least 401 true claims are required.
  EXPECT_GT(num_claims, 400u);
}

}  // namespace
}  // namespace zephal
