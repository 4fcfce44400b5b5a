/*
 * Tests that samples hold distinct in-range indices, that a sample of every index is a
 * permutation, that an oversized sample is rejected, that printing follows the flag and the
 * returned order, and that SampleXY keeps correspondences paired.
 */
#include "optim/random_sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <regex>
#include <set>
#include <string>

namespace zephal {
namespace {

TEST(RandomSampler, SamplesHoldDistinctIndicesInRange) {
  RandomSampler sampler(5);
  sampler.Initialize(8);
  EXPECT_EQ(sampler.MaxNumSamples(), std::numeric_limits<size_t>::max());
  for (int i = 0; i < 100; ++i) {
    const std::vector<size_t> sample = sampler.Sample();
    ASSERT_EQ(sample.size(), 5u);
    // A set of size 5 from five values means none repeats.
    EXPECT_EQ(std::set<size_t>(sample.begin(), sample.end()).size(), 5u);
    EXPECT_LT(*std::max_element(sample.begin(), sample.end()), 8u);
  }
}

TEST(RandomSampler, SampleOfAllIsPermutation) {
  RandomSampler sampler(4);
  // With k equal to n every index is drawn, so the sorted sample is 0 to 3.
  sampler.Initialize(4);
  std::vector<size_t> sample = sampler.Sample();
  std::sort(sample.begin(), sample.end());
  EXPECT_EQ(sample, (std::vector<size_t>{0, 1, 2, 3}));
}

TEST(RandomSamplerDeathTest, MoreThanAvailableFails) {
  RandomSampler sampler(3);
  // The failure message repeats the checked expression, which the pattern matches.
  EXPECT_DEATH(sampler.Initialize(2), "num_samples_ <= total_num_samples");
}

TEST(RandomSampler, PrintsEachSampleWhenAsked) {
  RandomSampler sampler(3, /*print_samples=*/true);
  sampler.Initialize(20);
  ::testing::internal::CaptureStdout();
  const std::vector<size_t> sample = sampler.Sample();
  sampler.Sample();
  const std::string output = ::testing::internal::GetCapturedStdout();

  // The printed line must list the returned sample in its own order; the regex then requires
  // exactly two such lines.
  const std::string first_line = std::to_string(sample[0]) + "," +
                                 std::to_string(sample[1]) + "," +
                                 std::to_string(sample[2]) + ",\n";
  EXPECT_EQ(output.substr(0, first_line.size()), first_line);
  EXPECT_TRUE(std::regex_match(output, std::regex("(([0-9]+,){3}\n){2}")))
      << output;
}

TEST(RandomSampler, PrintsNothingByDefault) {
  RandomSampler sampler(2);
  sampler.Initialize(5);
  ::testing::internal::CaptureStdout();
  sampler.Sample();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(Sampler, SampleXYCopiesTheSampledCorrespondences) {
  const std::vector<int> X = {0, 1, 2, 3, 4, 5};
  const std::vector<int> Y = {0, 10, 20, 30, 40, 50};
  std::vector<int> X_rand(3);
  std::vector<int> Y_rand(3);
  RandomSampler sampler(3);
  sampler.Initialize(X.size());
  sampler.SampleXY(X, Y, &X_rand, &Y_rand);
  for (size_t i = 0; i < 3; ++i) {
    // Y is 10 times X at every index, so this holds only if both copies used the same indices.
    EXPECT_EQ(Y_rand[i], 10 * X_rand[i]);
  }
}

TEST(SamplerDeathTest, SampleXYNeedsEqualLengths) {
  RandomSampler sampler(1);
  sampler.Initialize(2);
  std::vector<int> X_rand(1);
  std::vector<int> Y_rand(1);
  std::vector<int> short_Y_rand;
  // The first call has inputs of unequal length, the second output buffers of unequal length.
  EXPECT_DEATH(sampler.SampleXY(std::vector<int>{1, 2}, std::vector<int>{1},
                                &X_rand, &Y_rand),
               "X.size\\(\\) == Y.size\\(\\)");
  EXPECT_DEATH(sampler.SampleXY(std::vector<int>{1, 2}, std::vector<int>{1, 2},
                                &X_rand, &short_Y_rand),
               "X_rand->size\\(\\) == Y_rand->size\\(\\)");
}

}  // namespace
}  // namespace zephal
