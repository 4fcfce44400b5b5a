#include "optim/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>
#include <vector>

namespace zephal {
namespace {

TEST(RandomInteger, StaysInClosedRangeAndReachesBothEnds) {
  EXPECT_EQ(RandomInteger(7, 7), 7);
  EXPECT_EQ(RandomInteger(-3, -3), -3);
  std::vector<int> counts(4, 0);
  for (int i = 0; i < 1000; ++i) {
    const int value = RandomInteger(-1, 2);
    ASSERT_GE(value, -1);
    ASSERT_LE(value, 2);
    ++counts[value + 1];
  }
  for (const int count : counts) {
    EXPECT_GT(count, 0);
  }
}

TEST(RandomInteger, SeedsEachThreadOnFirstDraw) {
  std::thread thread([] { EXPECT_EQ(RandomInteger(0, 0), 0); });
  thread.join();
  SeedThreadRandomEngine();
  EXPECT_EQ(RandomInteger(5, 5), 5);
}

TEST(Shuffle, PermutesTheSelectedPrefix) {
  std::vector<size_t> identity(10);
  std::iota(identity.begin(), identity.end(), 0);

  std::vector<size_t> untouched = identity;
  Shuffle(0, &untouched);
  EXPECT_EQ(untouched, identity);

  for (const uint32_t num_to_shuffle : {3u, 10u}) {
    std::vector<size_t> elems = identity;
    Shuffle(num_to_shuffle, &elems);
    std::vector<size_t> sorted = elems;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, identity) << "still a permutation";
  }
}

TEST(ShuffleDeathTest, MoreThanTheListFails) {
  std::vector<size_t> elems(3);
  EXPECT_DEATH(Shuffle(4, &elems), "num_to_shuffle <= elems->size()");
}

}  // namespace
}  // namespace zephal
