/*
 * Tests CombinationSampler's lexicographic walk: the order of subsets, the wrap to the first
 * subset after the last, restarting through Initialize, the subset count and its saturation, and
 * the check failure when more indices are asked for than exist.
 */
#include "optim/combination_sampler.h"

#include <gtest/gtest.h>

#include <vector>

namespace zephal {
namespace {

typedef std::vector<size_t> Sample;

TEST(CombinationSampler, WalksAllSubsetsInLexicographicOrderThenWraps) {
  CombinationSampler sampler(2);
  sampler.Initialize(5);
  // C(5,2) = 10, so the twelve expected samples end with the wrap to {0, 1} and {0, 2}.
  EXPECT_EQ(sampler.MaxNumSamples(), 10u);
  const std::vector<Sample> kExpected = {{0, 1}, {0, 2}, {0, 3}, {0, 4},
                                         {1, 2}, {1, 3}, {1, 4}, {2, 3},
                                         {2, 4}, {3, 4}, {0, 1}, {0, 2}};
  for (const Sample& expected : kExpected) {
    EXPECT_EQ(sampler.Sample(), expected);
  }

  // Initialize restarts at the first subset.
  sampler.Initialize(3);
  EXPECT_EQ(sampler.MaxNumSamples(), 3u);
  EXPECT_EQ(sampler.Sample(), (Sample{0, 1}));
  EXPECT_EQ(sampler.Sample(), (Sample{0, 2}));
  EXPECT_EQ(sampler.Sample(), (Sample{1, 2}));
  EXPECT_EQ(sampler.Sample(), (Sample{0, 1}));
}

TEST(CombinationSampler, SampleOfAllIsAlwaysTheWholeSet) {
  CombinationSampler sampler(3);
  sampler.Initialize(3);
  // With k = n there is a single subset, so every call returns it.
  EXPECT_EQ(sampler.MaxNumSamples(), 1u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sampler.Sample(), (Sample{0, 1, 2}));
  }
}

TEST(CombinationSampler, TripletsOfFour) {
  CombinationSampler sampler(3);
  sampler.Initialize(4);
  EXPECT_EQ(sampler.MaxNumSamples(), 4u);
  const std::vector<Sample> kExpected = {
      {0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}, {0, 1, 2}};
  for (const Sample& expected : kExpected) {
    EXPECT_EQ(sampler.Sample(), expected);
  }
}

TEST(CombinationSampler, MaxNumSamplesSaturatesInsteadOfWrapping) {
  CombinationSampler sampler(30);
  sampler.Initialize(200);
  // C(200,30) is about 4e35, far beyond 2^64, so the count is clamped to the largest size_t.
  EXPECT_EQ(sampler.MaxNumSamples(), std::numeric_limits<size_t>::max());
}

TEST(CombinationSamplerDeathTest, MoreThanAvailableFails) {
  CombinationSampler sampler(3);
  // The death test matches the CHECK's message text; asking for 3 of 2 fails in Initialize.
  EXPECT_DEATH(sampler.Initialize(2), "num_samples_ <= total_num_samples");
}

}  // namespace
}  // namespace zephal
