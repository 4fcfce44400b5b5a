/*
 * Checks the column-wise reading of the fundamental entries, the edge choices of ClipEpipolarLine
 * and the layout scales. It also checks that keypoints that are not finite draw nothing, while
 * huge ones are pulled back.
 */
#include "gui/core/match_drawing.h"

#include <gtest/gtest.h>

#include <limits>

namespace zephal {
namespace {

TEST(MatchDrawing, EpipolarLinesReadTheEntriesColumnAfterColumn) {
  // F = [[1 4 7] [2 5 8] [3 6 9]].
  const FundamentalEntries f = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The coefficient a is the first row of F dotted with (10, 100, 1), giving 417.
  const EpipolarLine in_second = EpipolarLineInSecond(f, 10, 100);
  EXPECT_EQ(in_second.a, 1 * 10 + 4 * 100 + 7);
  EXPECT_EQ(in_second.b, 2 * 10 + 5 * 100 + 8);
  EXPECT_EQ(in_second.c, 3 * 10 + 6 * 100 + 9);
  const EpipolarLine in_first = EpipolarLineInFirst(f, 10, 100);
  EXPECT_EQ(in_first.a, 1 * 10 + 2 * 100 + 3);
  EXPECT_EQ(in_first.b, 4 * 10 + 5 * 100 + 6);
  EXPECT_EQ(in_first.c, 7 * 10 + 8 * 100 + 9);
}

TEST(MatchDrawing, EpipolarLinesAreClippedToTheEdges) {
  struct Case {
    const char* what;
    EpipolarLine line;
    int width;
    int height;
    bool drawn;
    QLine expected;
  };
  // Trace of far end: a = 1e-9 passes the tiny test, the start is (0, 75) and the top crossing is
  // x = 7.5e10. Clipped at x = 1e6, y = 75 - 75 * 1e6 / 7.5e10 = 74.999, which truncates to 74.
  const Case kCases[] = {
      {"vertical", {1, 0, -50}, 200, 150, false, {}},
      {"horizontal", {0, 1, -50}, 200, 150, false, {}},
      {"nearly vertical", {1, 1e-17f, -50}, 200, 150, false, {}},
      {"left to top edge", {1, 1, -100}, 200, 150, true, {0, 100, 100, 0}},
      // y = x - 50: above the photograph at x = 0, so from the right edge.
      {"right to top edge", {-1, 1, 50}, 200, 150, true, {199, 149, 50, 0}},
      // y = x + 50: left of the photograph at y = 0, so to the bottom edge.
      {"left to bottom edge", {1, -1, 50}, 200, 150, true, {0, 50, 99, 149}},
      {"same line, other size", {1, -1, 50}, 80, 60, true, {0, 50, 9, 59}},
      // Nearly horizontal: its top crossing lies far right, the end is
      // pulled back along the line.
      {"far end", {1e-9f, 1, -75}, 200, 150, true, {0, 75, 1000000, 74}},
  };
  for (const Case& c : kCases) {
    const std::optional<QLine> clipped =
        ClipEpipolarLine(c.line, c.width, c.height);
    ASSERT_EQ(clipped.has_value(), c.drawn) << c.what;
    if (c.drawn) {
      EXPECT_EQ(*clipped, c.expected) << c.what;
    }
  }
}

TEST(MatchDrawing, PhotographsFillHalfTheWidgetEach) {
  const MatchLayout layout =
      MatchLayoutOf(QSize(801, 600), QSize(4000, 3000), QSize(800, 1200));
  EXPECT_EQ(layout.half_width, 400);
  EXPECT_DOUBLE_EQ(layout.sx1, 0.1);
  EXPECT_DOUBLE_EQ(layout.sy1, 0.2);
  EXPECT_DOUBLE_EQ(layout.sx2, 0.5);
  EXPECT_DOUBLE_EQ(layout.sy2, 0.5);
  EXPECT_EQ(MatchLineOf(layout, 1005, 1002, 99, 3), QLine(100, 200, 449, 1));
  // A default QSize has width -1, which is not above 0, so its scale is 0.
  EXPECT_EQ(MatchLayoutOf(QSize(801, 600), QSize(), QSize(10, 10)).sx1, 0.0);
}

TEST(MatchDrawing, KeypointsThatAreNoCoordinatesDrawNoLine) {
  const MatchLayout layout =
      MatchLayoutOf(QSize(800, 600), QSize(400, 600), QSize(400, 600));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(MatchLineOf(layout, nan, 1, 2, 3).has_value());
  EXPECT_FALSE(MatchLineOf(layout, 1, 1, inf, 3).has_value());
  // Here sx2 is 1, so the end lands near x = 3e9 + 400, beyond int; the clip stops it at 1e6, with
  // y still 0.
  const std::optional<QLine> far = MatchLineOf(layout, 0, 0, 3e9f, 0);
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(*far, QLine(0, 0, 1000000, 0));
}

}  // namespace
}  // namespace zephal
