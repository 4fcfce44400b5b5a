/*
 * Checks the pyramid's scores on small grids. An empty pyramid reports zeros. Counts rise only on
 * newly occupied cells and fall back on removal. Covering every finest cell reaches MaxScore.
 * Positions map to the clamped finest cell. Copies keep their own counters. A pyramid without
 * levels, width or height dies on its first point.
 */
#include "estimators/visibility_pyramid.h"

#include <gtest/gtest.h>

#include <limits>

namespace zephal {
namespace {

// 4 + 16 + 64 + 256 + 1024 + 4096: one point occupies one cell per level.
const uint64_t kOneCellPerLevel = 5460;

TEST(VisibilityPyramid, EmptyPyramidHoldsNothing) {
  const VisibilityPyramid pyramid;
  EXPECT_EQ(pyramid.NumLevels(), 0);
  EXPECT_EQ(pyramid.Width(), 0);
  EXPECT_EQ(pyramid.Height(), 0);
  EXPECT_EQ(pyramid.Score(), 0);
  EXPECT_EQ(pyramid.MaxScore(), 0);
}

TEST(VisibilityPyramid, ScoreRisesOncePerNewCellAndReturnsToZero) {
  VisibilityPyramid pyramid(6, 1000, 500);
  // Six levels, each with (2^(l+1))^2 cells of weight (2^(l+1))^2, give 16 + 256 + ... + 16^6, a
  // geometric sum equal to 16 * (16^6 - 1) / 15.
  EXPECT_EQ(pyramid.MaxScore(), 16 * (16777216 - 1) / 15);

  pyramid.AddPoint(10, 10);
  EXPECT_EQ(pyramid.Score(), kOneCellPerLevel);
  pyramid.AddPoint(12, 12);  // Same finest cell.
  EXPECT_EQ(pyramid.Score(), kOneCellPerLevel);
  pyramid.AddPoint(990, 490);
  EXPECT_EQ(pyramid.Score(), 2 * kOneCellPerLevel);

  pyramid.RemovePoint(990, 490);
  EXPECT_EQ(pyramid.Score(), kOneCellPerLevel);
  pyramid.RemovePoint(10, 10);  // (12, 12) still occupies the cell.
  EXPECT_EQ(pyramid.Score(), kOneCellPerLevel);
  pyramid.RemovePoint(12, 12);
  EXPECT_EQ(pyramid.Score(), 0);
}

TEST(VisibilityPyramid, CoveringEveryFinestCellGivesTheMaximum) {
  // There are 64 finest cells per side, each 10 pixels wide. The points at 10 * c + 5 sit in the
  // middle of each of them, so every coarser cell is occupied too.
  VisibilityPyramid pyramid(6, 640, 640);
  for (int row = 0; row < 64; ++row) {
    for (int column = 0; column < 64; ++column) {
      pyramid.AddPoint(10 * column + 5, 10 * row + 5);
    }
  }
  EXPECT_EQ(pyramid.Score(), pyramid.MaxScore());
}

TEST(VisibilityPyramid, CellOfPoint) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y;
    uint64_t column, row;
  };
  // On 1000 x 500 with 64 finest cells per side, a column is x * 64 / 1000. So 999.9 gives 63.99
  // and falls in 63, while 1000 and beyond clamp to 63.
  const Case kCases[] = {
      {0, 0, 0, 0},
      {500, 250, 32, 32},  // The second halves start
                           // exactly at the middle.
      {999.9, 499.9, 63, 63},
      {1000, 500, 63, 63},
      {1e300, kInf, 63, 63},
      {-0.5, -1e-9, 0, 0},
      {-1e300, -kInf, 0, 0},
      {kNaN, 250, 0, 32},
  };
  const VisibilityPyramid pyramid(6, 1000, 500);
  for (const Case& c : kCases) {
    uint64_t column, row;
    pyramid.CellOfPoint(c.x, c.y, &column, &row);
    EXPECT_EQ(column, c.column) << c.x;
    EXPECT_EQ(row, c.row) << c.y;
  }
}

TEST(VisibilityPyramid, OutsidePositionsAddAndRemoveCleanly) {
  VisibilityPyramid pyramid(6, 1000, 500);
  pyramid.AddPoint(-3, std::numeric_limits<double>::quiet_NaN());
  pyramid.AddPoint(2000, 900);
  // (-3, NaN) falls into cell (0, 0) and (2000, 900) into (63, 63), two separate cells on every
  // level.
  EXPECT_EQ(pyramid.Score(), 2 * kOneCellPerLevel);
  pyramid.RemovePoint(-3, std::numeric_limits<double>::quiet_NaN());
  pyramid.RemovePoint(2000, 900);
  EXPECT_EQ(pyramid.Score(), 0);
}

TEST(VisibilityPyramid, CopiesCarryTheirCounters) {
  VisibilityPyramid pyramid(3, 100, 100);
  pyramid.AddPoint(1, 1);
  VisibilityPyramid copy = pyramid;
  copy.RemovePoint(1, 1);
  EXPECT_EQ(copy.Score(), 0);
  EXPECT_EQ(pyramid.Score(), 4 + 16 + 64);
}

TEST(VisibilityPyramidDeathTest, PreconditionsAreChecked) {
  VisibilityPyramid empty;
  EXPECT_DEATH(empty.AddPoint(1, 1), "pyramid_.size\\(\\) > 0");
  EXPECT_DEATH(empty.RemovePoint(1, 1), "pyramid_.size\\(\\) > 0");
  VisibilityPyramid no_width(6, 0, 100);
  EXPECT_DEATH(no_width.AddPoint(1, 1), "width_ > 0");
  VisibilityPyramid no_height(6, 100, 0);
  EXPECT_DEATH(no_height.AddPoint(1, 1), "height_ > 0");
}

}  // namespace
}  // namespace zephal
