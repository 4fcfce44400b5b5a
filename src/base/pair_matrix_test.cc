/*
 * Checks the pair table's walk order, its replace, take, clear and reset behaviour, and the checks
 * that stop the program on bad cells. Each record gets its own config value, so a cell's record
 * can be told apart from the others.
 */
#include "base/pair_matrix.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace zephal {
namespace {

std::unique_ptr<TwoViewGeometry> GeometryWithConfig(int32_t config) {
  auto geometry = std::make_unique<TwoViewGeometry>();
  geometry->config = config;
  return geometry;
}

// Lists the cells as (row, column) in the table's iteration order, which is the order the walk
// test compares against.
std::vector<std::pair<uint32_t, uint32_t>> WalkOrder(const PairMatrix& table) {
  std::vector<std::pair<uint32_t, uint32_t>> cells;
  for (const auto& entry : table) {
    cells.emplace_back(entry.first.row, entry.first.column);
  }
  return cells;
}

TEST(PairMatrix, WalksColumnByColumnThenRowByRow) {
  PairMatrix table;
  table.Reset(4);
  table.Put(1, 3, GeometryWithConfig(2));
  table.Put(0, 2, GeometryWithConfig(2));
  table.Put(2, 3, GeometryWithConfig(2));
  table.Put(1, 2, GeometryWithConfig(2));
  table.Put(0, 1, GeometryWithConfig(2));
  table.Put(0, 3, GeometryWithConfig(2));
  // Column 1 holds only row 0, column 2 holds rows 0 and 1, and column 3 holds rows 0 to 2,
  // whatever the scattered insertion order above.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};
  EXPECT_EQ(WalkOrder(table), expected);
  EXPECT_EQ(table.NumEntries(), 6u);
  EXPECT_EQ(table.size(), 4u);
}

TEST(PairMatrix, PutReplacesTakeEmptiesTheCellAndResetSizesAnew) {
  PairMatrix table;
  table.Reset(3);
  table.Put(0, 2, GeometryWithConfig(3));
  table.Put(0, 2, GeometryWithConfig(6));
  EXPECT_EQ(table.NumEntries(), 1u);
  ASSERT_NE(table.Find(0, 2), nullptr);
  EXPECT_EQ(table.Find(0, 2)->config, 6);
  EXPECT_EQ(table.Find(1, 2), nullptr);

  std::unique_ptr<TwoViewGeometry> taken = table.Take(0, 2);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->config, 6);
  EXPECT_TRUE(table.Empty());
  EXPECT_EQ(table.Take(0, 2), nullptr);

  table.Put(1, 2, GeometryWithConfig(2));
  // Clear drops the records but keeps the 3 x 3 size, while Reset below also resizes the table.
  table.Clear();
  EXPECT_TRUE(table.Empty());
  EXPECT_EQ(table.size(), 3u);
  table.Put(0, 1, GeometryWithConfig(2));
  table.Reset(5);
  EXPECT_TRUE(table.Empty());
  EXPECT_EQ(table.size(), 5u);
}

TEST(PairMatrixDeathTest, CellsOutsideTheUpperTriangleAreCallerBugs) {
  PairMatrix table;
  table.Reset(3);
  EXPECT_DEATH(table.Put(1, 1, GeometryWithConfig(2)), "row < column");
  EXPECT_DEATH(table.Put(2, 1, GeometryWithConfig(2)), "row < column");
  // Column 3 equals size 3, so it lies outside a 3 x 3 table.
  EXPECT_DEATH(table.Put(1, 3, GeometryWithConfig(2)), "column < size_");
  EXPECT_DEATH(table.Put(0, 1, nullptr), "geometry != nullptr");
}

}  // namespace
}  // namespace zephal
