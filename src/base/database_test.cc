/*
 * Tests the in-memory features-and-matches store. Feature blocks are held by pointer, and a later
 * put for the same image id replaces the earlier one. Pair records are keyed by the ordered pair
 * of names, so ("a", "b") and ("b", "a") are separate entries. A lookup of an absent key aborts
 * with a map-key-not-found check.
 */
#include "base/database.h"

#include <gtest/gtest.h>

#include <memory>

namespace zephal {
namespace {

TEST(InMemoryFeaturesAndMatchesDatabase, PutImageFeaturesReplacesAndLends) {
  const FeatureDescriptors first = FeatureDescriptors::Ones(2, 128);
  const FeatureDescriptors second = FeatureDescriptors::Zero(3, 128);
  {
    auto database = std::make_unique<InMemoryFeaturesAndMatchesDatabase>();
    EXPECT_FALSE(database->HasImageFeatures(4));
    database->PutImageFeatures(4, &first);
    // Putting image 4 twice keeps one entry, which now points at the second block, so there are
    // two images (4 and 9), not three.
    database->PutImageFeatures(4, &second);
    database->PutImageFeatures(9, &first);
    EXPECT_TRUE(database->HasImageFeatures(4));
    EXPECT_EQ(database->ImageFeatures(4), &second);
    EXPECT_EQ(database->NumImages(), 2);
    std::vector<image_t> ids = database->ImageIds();
    // The test does not rely on the order of ImageIds, so it sorts the ids before comparing.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, std::vector<image_t>({4, 9}));
  }
  // Destroying the store leaves the lent blocks alone.
  EXPECT_EQ(first.rows(), 2);
  EXPECT_TRUE(first.isOnes());
  EXPECT_EQ(second.rows(), 3);
}

TEST(InMemoryFeaturesAndMatchesDatabase, PairsAreOrderedKeys) {
  InMemoryFeaturesAndMatchesDatabase database;
  NamedImagePairMatches record;
  record.name1 = "x";
  record.name2 = "y";
  record.matches = {{1, 2}};
  database.PutImagePairMatches("b", "a", record);
  database.PutImagePairMatches("a", "z", NamedImagePairMatches());
  database.PutImagePairMatches("a", "b", record);
  record.matches.emplace_back(3, 4);
  // This second put for ("b", "a") replaces the first record, so that key holds two matches while
  // ("a", "b") keeps one; three keys remain in all.
  database.PutImagePairMatches("b", "a", record);

  EXPECT_EQ(database.NumImagePairs(), 3);
  EXPECT_EQ(database.ImagePairs(),
            std::vector<ImageNamePair>({{"a", "b"}, {"a", "z"}, {"b", "a"}}));
  const NamedImagePairMatches stored = database.ImagePairMatches("b", "a");
  // name1 is "x", the record's own field and not the key "b": the key and the names inside the
  // record are independent.
  EXPECT_EQ(stored.name1, "x");
  EXPECT_EQ(stored.matches.size(), 2);
  EXPECT_EQ(database.ImagePairMatches("a", "b").matches.size(), 1);
}

TEST(InMemoryFeaturesAndMatchesDatabaseDeathTest, MissingKeysAreFatal) {
  InMemoryFeaturesAndMatchesDatabase database;
  // The expected message is the map lookup check, which prints the missing key.
  EXPECT_DEATH(database.ImageFeatures(12),
               "it != collection.end\\(\\) Map key not found: 12");
  EXPECT_DEATH(database.ImagePairMatches("a", "b"),
               "it != collection.end\\(\\) ");
}

}  // namespace
}  // namespace zephal
