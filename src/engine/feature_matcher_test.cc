/*
 * Tests the cascade-hashing matcher on synthetic descriptor pairs whose true partners are known,
 * and on small hand-made blocks. They check which matches it finds and in what order, how the
 * minimum match count decides success, and what unknown image ids do. A hand-made tie shows how
 * the ratio switch treats equal distances. The last tests check the pair list of the base
 * interface and the factory, including its fatal cases.
 */
#include "engine/feature_matcher.h"

#include <gtest/gtest.h>

#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

// Sets every value explicitly, so the tests do not depend on the defaults in the header.
FeatureMatcher::Options MatcherOptions() {
  FeatureMatcher::Options options;
  options.ratio = 0.8f;
  options.max_distance = 0.4;
  options.min_num_matches = 15;
  return options;
}

TEST(CascadeHashingFeatureMatcher, FindsTheTruePartnersOfASyntheticPair) {
  testing::SyntheticSceneOptions scene_options;
  // Enough descriptors to fill the 1024 buckets of a group with a few each,
  // as a photograph does: with fewer, most queries gather too few entries.
  scene_options.num_points = 3000;
  const testing::SyntheticScene scene =
      testing::MakeSyntheticScene(scene_options);
  const testing::SyntheticFeaturePair pair =
      testing::MakeSyntheticFeaturePair(scene, 0, 1, 0.02, 11);

  InMemoryFeaturesAndMatchesDatabase store;
  store.PutImageFeatures(1, &pair.descriptors1);
  store.PutImageFeatures(2, &pair.descriptors2);
  CascadeHashingFeatureMatcher matcher(MatcherOptions(), &store);
  matcher.AddImage(1);
  matcher.AddImage(2);

  FeatureMatches matches;
  EXPECT_TRUE(
      matcher.MatchPair(pair.descriptors1, pair.descriptors2, 1, 2, &matches));
  // Most points are found, every one of them correctly, in query order,
  // each with its squared descriptor distance.
  EXPECT_GT(matches.size(), 2400u);
  for (size_t i = 0; i < matches.size(); ++i) {
    const FeatureMatch& match = matches[i];
    // partner2 gives, for a row of image 1, its true row in image 2; every reported match must be
    // that one.
    EXPECT_EQ(match.point2D_idx2, pair.partner2[match.point2D_idx1]);
    EXPECT_FLOAT_EQ(match.distance, (pair.descriptors1.row(match.point2D_idx1) -
                                     pair.descriptors2.row(match.point2D_idx2))
                                        .squaredNorm());
    if (i > 0) {
      // Strictly rising query rows also mean each query row gives at most one match.
      EXPECT_LT(matches[i - 1].point2D_idx1, match.point2D_idx1);
    }
  }

  // The other direction through the same hashings.
  FeatureMatches reverse;
  // Image 2 as the query side reuses the hashings made by AddImage; nothing is hashed again.
  EXPECT_TRUE(
      matcher.MatchPair(pair.descriptors2, pair.descriptors1, 2, 1, &reverse));
  EXPECT_GT(reverse.size(), 2400u);
}

TEST(CascadeHashingFeatureMatcher, ReportsSuccessFromTheMinimumMatchCount) {
  testing::SyntheticSceneOptions scene_options;
  scene_options.num_points = 2000;
  const testing::SyntheticScene scene =
      testing::MakeSyntheticScene(scene_options);
  const testing::SyntheticFeaturePair pair =
      testing::MakeSyntheticFeaturePair(scene, 0, 1, 0.0, 5);
  InMemoryFeaturesAndMatchesDatabase store;
  store.PutImageFeatures(1, &pair.descriptors1);
  store.PutImageFeatures(2, &pair.descriptors2);

  // A first matcher's count sets the thresholds; each fresh matcher below must find the same
  // number again.
  FeatureMatches matches;
  {
    CascadeHashingFeatureMatcher matcher(MatcherOptions(), &store);
    matcher.AddImage(1);
    matcher.AddImage(2);
    matcher.MatchPair(pair.descriptors1, pair.descriptors2, 1, 2, &matches);
  }
  ASSERT_GT(matches.size(), 2u);
  struct Case {
    int32_t min_num_matches;
    bool success;
  };
  const int32_t count = static_cast<int32_t>(matches.size());
  // A threshold equal to the count succeeds, since the check is >=, and one above it fails: with
  // 1900 matches, 1900 passes and 1901 does not.
  const Case kCases[] = {{count, true}, {count + 1, false}};
  for (const Case& c : kCases) {
    FeatureMatcher::Options options = MatcherOptions();
    options.min_num_matches = c.min_num_matches;
    CascadeHashingFeatureMatcher matcher(options, &store);
    matcher.AddImage(1);
    matcher.AddImage(2);
    FeatureMatches again;
    EXPECT_EQ(
        matcher.MatchPair(pair.descriptors1, pair.descriptors2, 1, 2, &again),
        c.success);
    EXPECT_EQ(again.size(), matches.size());
  }
}

TEST(CascadeHashingFeatureMatcher, ImagesNeverAddedGiveNoMatches) {
  const FeatureDescriptors descriptors = FeatureDescriptors::Ones(20, 128);
  InMemoryFeaturesAndMatchesDatabase store;
  store.PutImageFeatures(1, &descriptors);
  CascadeHashingFeatureMatcher matcher(MatcherOptions(), &store);
  EXPECT_EQ(matcher.cascade_hasher(), nullptr);
  matcher.AddImage(1);
  EXPECT_NE(matcher.cascade_hasher(), nullptr);

  // A record already present shows that a false result leaves `matches` untouched.
  FeatureMatches matches = {FeatureMatch(4, 5)};
  EXPECT_FALSE(matcher.MatchPair(descriptors, descriptors, 1, 2, &matches));
  // Either order fails: one id that was never added is enough.
  EXPECT_FALSE(matcher.MatchPair(descriptors, descriptors, 2, 1, &matches));
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].point2D_idx1, 4u);
}

// Twelve copies of one descriptor in image 2, all at the same distance from
// the single query, which meets a tie of its two closest candidates. (Both
// blocks centre to zero exactly, so all share bucket 0 of every group.)
TEST(CascadeHashingFeatureMatcher, WithoutRatioTestEqualDistancesMatch) {
  FeatureDescriptors query = FeatureDescriptors::Zero(1, 128);
  query(0, 0) = 1.0f;
  FeatureDescriptors copies = FeatureDescriptors::Zero(12, 128);
  copies.col(0).setConstant(0.5f);
  copies.col(1).setConstant(0.5f);
  InMemoryFeaturesAndMatchesDatabase store;
  store.PutImageFeatures(1, &query);
  store.PutImageFeatures(2, &copies);

  struct Case {
    bool use_ratio_test;
    size_t expected_matches;
  };
  // Every copy is at squared distance 0.5² + 0.5² = 0.5 from the query. With the ratio test, 0.5 ≤
  // 0.64·0.5 = 0.32 fails; without it, 0.5 ≤ 1·0.5 holds and one match results.
  const Case kCases[] = {{true, 0}, {false, 1}};
  for (const Case& c : kCases) {
    FeatureMatcher::Options options = MatcherOptions();
    options.use_ratio_test = c.use_ratio_test;
    // A limit of 1.0 admits the squared distance 0.5, which the default 0.4 (0.16 squared) would
    // reject.
    options.max_distance = 1.0;
    CascadeHashingFeatureMatcher matcher(options, &store);
    matcher.AddImage(1);
    matcher.AddImage(2);
    FeatureMatches matches;
    matcher.MatchPair(query, copies, 1, 2, &matches);
    EXPECT_EQ(matches.size(), c.expected_matches) << c.use_ratio_test;
  }
}

TEST(FeatureMatcher, BuildImagePairsListsEveryPairOnce) {
  InMemoryFeaturesAndMatchesDatabase store;
  CascadeHashingFeatureMatcher matcher(MatcherOptions(), &store);
  // Empty until BuildImagePairs fills the list.
  EXPECT_TRUE(matcher.ImagePairs().empty());
  matcher.BuildImagePairs({"a", "b", "c"});
  const std::vector<ImageNamePair> expected = {
      {"a", "b"}, {"a", "c"}, {"b", "c"}};
  EXPECT_EQ(matcher.ImagePairs(), expected);
}

TEST(FeatureMatcher, CreateFeatureMatcherMakesTheCascadeHashingMatcher) {
  InMemoryFeaturesAndMatchesDatabase store;
  const std::unique_ptr<FeatureMatcher> matcher = CreateFeatureMatcher(
      kCascadeHashingMatchingStrategy, MatcherOptions(), &store);
  EXPECT_NE(dynamic_cast<CascadeHashingFeatureMatcher*>(matcher.get()),
            nullptr);
}

TEST(FeatureMatcherDeathTest, BadStrategyAndMissingImagesAreFatal) {
  InMemoryFeaturesAndMatchesDatabase store;
  EXPECT_DEATH(CreateFeatureMatcher(0, MatcherOptions(), &store),
               "Invalid matching strategy specified.");
  CascadeHashingFeatureMatcher matcher(MatcherOptions(), &store);
  // AddImage of an id that the store lacks dies with the store's lookup message.
  EXPECT_DEATH(matcher.AddImage(7), "Map key not found: 7");
}

}  // namespace
}  // namespace zephal
