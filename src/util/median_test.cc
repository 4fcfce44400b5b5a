/*
 * Tests that Median picks the middle value of odd-length lists and averages the two middle values
 * of even-length ones, leaves its argument's order unchanged, and dies on an empty list.
 */
#include "util/median.h"

#include <gtest/gtest.h>

#include <vector>

namespace zephal {
namespace {

TEST(Median, OddEvenAndSingleLists) {
  struct Case {
    std::vector<double> elems;
    double median;
  };
  const Case kCases[] = {
      {{3.0}, 3.0},
      {{1.0, 5.0}, 3.0},
      {{4.0, 1.0, 3.0, 2.0}, 2.5},
      {{5.0, -1.0, 3.0}, 3.0},
      {{2.0, 2.0, 2.0, 7.0}, 2.0},
  };
  for (const Case& c : kCases) {
    // The copy lets the next check catch a Median that sorts its argument in place.
    const std::vector<double> before = c.elems;
    EXPECT_EQ(Median(c.elems), c.median);
    EXPECT_EQ(c.elems, before) << "the argument keeps its order";
  }
}

TEST(MedianDeathTest, EmptyListFails) {
  EXPECT_DEATH(Median({}), "!elems.empty\\(\\)");
}

}  // namespace
}  // namespace zephal
