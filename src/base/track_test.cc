/*
 * Tests that a default element is invalid, that equality depends on the order of its fields, and
 * that deleting removes every equal element.
 */
#include "base/track.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zephal {
namespace {

TEST(Track, DefaultElementIsInvalid) {
  const TrackElement element;
  EXPECT_EQ(element.image_id, kInvalidImageId);
  EXPECT_EQ(element.point2D_idx, kInvalidPoint2DIndex);
  EXPECT_EQ(TrackElement(1, 5), TrackElement(1, 5));
  EXPECT_NE(TrackElement(1, 5), TrackElement(5, 1));
}

TEST(Track, DeleteElementRemovesEveryMatchInOrder) {
  Track track;
  track.AddElement(1, 5);
  track.AddElement(2, 7);
  // {1, 5} now appears twice, at positions 0 and 2.
  track.AddElements({{1, 5}, {3, 5}, {1, 6}});
  track.DeleteElement(1, 5);
  const std::vector<TrackElement> expected = {{2, 7}, {3, 5}, {1, 6}};
  EXPECT_EQ(track.Elements(), expected);
  track.DeleteElement(9, 9);
  EXPECT_EQ(track.Elements(), expected);
  // Three elements remain, so index 3 is past the end.
  EXPECT_THROW(track.Element(3), std::out_of_range);
}

}  // namespace
}  // namespace zephal
