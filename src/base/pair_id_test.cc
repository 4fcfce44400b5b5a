/*
 * Tests the packing of two image ids into one pair id: either order composes to the same value, a
 * split returns the smaller id first, and an id of kMaxNumImages or more stops the program through
 * a check.
 */
#include "base/pair_id.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

TEST(PairId, ComposeIsSymmetricAndSplitsSmallerFirst) {
  struct Case {
    image_t id1;
    image_t id2;
    image_pair_t pair_id;
  };
  // Each expected value is smaller * kMaxNumImages + larger. The rows written as products agree
  // with the first row when kMaxNumImages is 2147483647, e.g. 5 * 2147483647 + 5 = 5 * 2147483648.
  const Case kCases[] = {
      {3, 7, 3 * kMaxNumImages + 7},
      {7, 3, 3 * kMaxNumImages + 7},
      {0, 0, 0},
      {5, 5, 5 * 2147483648ull},
      {2147483646, 2147483646, 2147483646ull * 2147483648ull},
      {0, 2147483646, 2147483646},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.id1 << ", " << c.id2);
    EXPECT_EQ(ComposePairId(c.id1, c.id2), c.pair_id);
    image_t split1 = 0;
    image_t split2 = 0;
    SplitPairId(c.pair_id, &split1, &split2);
    EXPECT_EQ(split1, std::min(c.id1, c.id2));
    EXPECT_EQ(split2, std::max(c.id1, c.id2));
  }
}

TEST(PairId, ReversedMeansDescendingIds) {
  EXPECT_TRUE(IsImagePairReversed(7, 3));
  EXPECT_FALSE(IsImagePairReversed(3, 7));
  EXPECT_FALSE(IsImagePairReversed(4, 4));
}

TEST(PairIdDeathTest, IdsFromMaxNumImagesAreFatal) {
  EXPECT_DEATH(ComposePairId(2147483647, 1), "image_id1 < kMaxNumImages");
  EXPECT_DEATH(ComposePairId(1, 2147483647), "image_id2 < kMaxNumImages");
  image_t id1 = 0;
  image_t id2 = 0;
  // Dividing this value by kMaxNumImages gives a first id of at least kMaxNumImages, so the split
  // trips the check on image_id1.
  EXPECT_DEATH(SplitPairId(2147483647ull * 2147483647ull, &id1, &id2),
               "image_id1 < kMaxNumImages");
}

}  // namespace
}  // namespace zephal
