/*
 * Tests the random helpers against known outputs of std::mt19937. After a seed is set, each
 * expectation recomputes by hand how a helper maps raw 32-bit draws, divided by 2^32, into a
 * range, a bound, a Gaussian or a vector. A few long runs check ranges and moments.
 */
#include "util/random.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zephal {
namespace {

TEST(RandomEngine, SeedRepeatsTheReferenceSequence) {
  // The first outputs of the reference MT19937 for its default seed 5489.
  const uint32_t kReference[] = {3499211612u, 581869302u, 3890346734u,
                                 3586334585u, 545404204u};
  SetRandomSeed(5489);
  for (const uint32_t expected : kReference) {
    // A bound of -1 is expected to return each raw draw unchanged.
    EXPECT_EQ(RandomUniformInteger(-1), expected);
  }
  // The 10000th output, the reference check value.
  SetRandomSeed(5489);
  random_engine.discard(9999);
  EXPECT_EQ(random_engine(), 4123659995u);
}

TEST(RandomEngine, FixedSeedIs55) {
  SeedRandomEngineFixed();
  const uint32_t first = random_engine();
  SetRandomSeed(55);
  EXPECT_EQ(random_engine(), first);
}

TEST(RandomUniformReal, MapsOneDrawIntoTheRange) {
  SetRandomSeed(5489);
  // One draw u is scaled to min + u * (max - min): 3499211612 / 2^32 is about 0.815, which gives
  // about 2.26.
  EXPECT_EQ(RandomUniformReal(-1.0, 3.0), 3499211612u / 4294967296.0 * 4 - 1);
  EXPECT_EQ(RandomUniformReal(2.0, 2.0), 2.0);
  EXPECT_EQ(RandomUniformReal(2.0f, 2.0f), 2.0f);
  for (int i = 0; i < 1000; ++i) {
    const double value = RandomUniformReal(5.0, 6.0);
    EXPECT_GE(value, 5.0);
    EXPECT_LT(value, 6.0);
  }
}

TEST(RandomUniformInteger, ZeroMakesNoDraw) {
  SetRandomSeed(7);
  const std::mt19937 before = random_engine;
  EXPECT_EQ(RandomUniformInteger(0), 0u);
  // Comparing against the copied engine shows that a zero bound uses no draw.
  EXPECT_TRUE(random_engine == before);
}

TEST(RandomUniformInteger, StaysInRangeAndCoversIt) {
  SetRandomSeed(1);
  int counts[7] = {};
  // 7000 draws over the seven values 0 to 6 expect about 1000 each, and 800 to 1200 allows for
  // chance.
  for (int i = 0; i < 7000; ++i) {
    const uint32_t value = RandomUniformInteger(6);
    ASSERT_LE(value, 6u);
    ++counts[value];
  }
  for (const int count : counts) {
    EXPECT_GT(count, 800);
    EXPECT_LT(count, 1200);
  }
}

TEST(RandomUniformInteger, LargestSignedBoundDoesNotOverflow) {
  // max + 1 is 2^31, beyond a signed int; the whole range divides evenly.
  SetRandomSeed(5489);
  // With this seed the first draw, 3499211612, reduces to 1351727964.
  EXPECT_EQ(RandomUniformInteger(2147483647), 3499211612u % 2147483648u);
}

TEST(RandomGaussian, PolarMethodOnTheReferenceDraws) {
  SetRandomSeed(5489);
  const double x1 = 2 * (3499211612u / 4294967296.0) - 1;
  const double x2 = 2 * (581869302u / 4294967296.0) - 1;
  const double s = x1 * x1 + x2 * x2;
  // The polar method rejects pairs outside the unit circle. This seed's first pair lies inside, so
  // a single attempt decides the result.
  ASSERT_LT(s, 1);
  const double expected = 3 + 2 * std::sqrt(-2 * std::log(s) / s) * x1;
  EXPECT_EQ(RandomGaussian(3, 2), expected);
}

TEST(RandomGaussian, HasTheRequestedMoments) {
  SetRandomSeed(3);
  const int kNumDraws = 20000;
  double sum = 0;
  double sum_squares = 0;
  for (int i = 0; i < kNumDraws; ++i) {
    const double value = RandomGaussian(1.5, 0.5);
    ASSERT_TRUE(std::isfinite(value));
    sum += value;
    sum_squares += value * value;
  }
  const double mean = sum / kNumDraws;
  const double variance = sum_squares / kNumDraws - mean * mean;
  EXPECT_NEAR(mean, 1.5, 0.02);
  EXPECT_NEAR(std::sqrt(variance), 0.5, 0.02);
}

TEST(RandomVector, DrawsComponentsFromLastToFirst) {
  SetRandomSeed(5489);
  const Eigen::Vector3d v = RandomVector3(0, 1);
  // The first draw lands in the last component.
  EXPECT_EQ(v(2), 3499211612u / 4294967296.0);
  EXPECT_EQ(v(1), 581869302u / 4294967296.0);
  EXPECT_EQ(v(0), 3890346734u / 4294967296.0);

  SetRandomSeed(5489);
  const Eigen::Vector2d w = RandomVector2();
  EXPECT_EQ(w(1), 3499211612u / 4294967296.0 * 2 - 1);
  EXPECT_EQ(w(0), 581869302u / 4294967296.0 * 2 - 1);

  SetRandomSeed(5489);
  const Eigen::Vector4d u = RandomVector4(-3, 3);
  EXPECT_EQ(u(3), 3499211612u / 4294967296.0 * 6 - 3);
  // The fourth draw fills u(0).
  EXPECT_EQ(u(0), 3586334585u / 4294967296.0 * 6 - 3);
}

}  // namespace
}  // namespace zephal
