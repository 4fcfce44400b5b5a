/*
 * Checks BinomialCoefficient on exact values, including k > n, k = 0 and symmetric cases, and on
 * results beyond 64 bits, which must come back as the largest 64-bit value.
 */
#include "util/math.h"

#include <gtest/gtest.h>

#include <limits>

namespace zephal {
namespace {

TEST(BinomialCoefficient, Values) {
  struct Case {
    uint64_t n;
    uint64_t k;
    uint64_t expected;
  };
  const Case kCases[] = {
      {5, 2, 10},
      {7, 0, 1},
      {0, 0, 1},
      {3, 5, 0},
      {10, 10, 1},
      {52, 5, 2598960},
      {100, 1, 100},
      {1000000, 999999, 1000000},
      {62, 31, 465428353255261088ull},
      // 67 * C(66, 32) overflows 64 bits, but the result itself fits.
      {67, 33, 14226520737620288370ull},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(BinomialCoefficient(c.n, c.k), c.expected)
        << "C(" << c.n << ", " << c.k << ")";
  }
}

TEST(BinomialCoefficient, SaturatesInsteadOfWrapping) {
  const uint64_t kLargest = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(BinomialCoefficient(68, 34), kLargest);
  EXPECT_EQ(BinomialCoefficient(1000, 500), kLargest);
  EXPECT_EQ(BinomialCoefficient(kLargest, 2), kLargest);
  // k = n - 1 is turned into k = 1, so one step gives exactly n, which equals the saturation
  // value.
  EXPECT_EQ(BinomialCoefficient(kLargest, kLargest - 1), kLargest);
}

}  // namespace
}  // namespace zephal
