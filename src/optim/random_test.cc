/*
 * Tests RandomInteger's closed range, that each thread seeds its own engine with the fixed seed at
 * its first draw without disturbing others, and Shuffle's prefix permutation and bound check.
 */
#include "optim/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "util/random_seed.h"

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
    // Adding 1 maps the values -1 to 2 onto indices 0 to 3.
    ++counts[value + 1];
  }
  for (const int count : counts) {
    EXPECT_GT(count, 0);
  }
}

std::vector<int> Draws(int count) {
  std::vector<int> draws;
  for (int i = 0; i < count; ++i) {
    draws.push_back(RandomInteger(0, 1000000));
  }
  return draws;
}

TEST(RandomInteger, EachThreadSeedsItsOwnEngineWithTheFixedSeed) {
  // The fixed seed outlives this test and is read by every thread, so it is saved here and
  // restored at the end.
  const std::optional<uint32_t> run_seed = FixedRandomSeed();
  SetFixedRandomSeed(1234);
  SeedThreadRandomEngine();
  EXPECT_EQ(ThreadRandomSeed(), 1234u);
  const std::vector<int> first = Draws(3);
  const std::vector<int> next = Draws(3);

  // A new thread seeds itself at its first draw, with the same seed, and
  // leaves this thread's sequence where it was.
  SeedThreadRandomEngine(1234);
  Draws(3);
  std::vector<int> in_thread;
  uint32_t thread_seed = 0;
  std::thread thread([&] {
    in_thread = Draws(3);
    thread_seed = ThreadRandomSeed();
  });
  thread.join();
  EXPECT_EQ(in_thread, first);
  EXPECT_EQ(thread_seed, 1234u);
  EXPECT_EQ(Draws(3), next);

  // Another seed, another sequence.
  SeedThreadRandomEngine(1235);
  EXPECT_NE(Draws(3), first);
  SetFixedRandomSeed(run_seed);
}

TEST(Shuffle, PermutesTheSelectedPrefix) {
  std::vector<size_t> identity(10);
  std::iota(identity.begin(), identity.end(), 0);

  std::vector<size_t> untouched = identity;
  // With nothing to shuffle the loop never runs, so the order is unchanged.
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
