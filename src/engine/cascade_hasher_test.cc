/*
 * Checks CascadeHasher against values worked out independently. The projections are redrawn from a
 * fresh Mersenne Twister seeded with 55 and compared entry by entry, codes and buckets are
 * recomputed from the centred descriptors, and the polar method is driven by scripted draws. The
 * matching tests skip hashing: HandHashedPair builds both hashings by hand, so the gathering
 * minimum, the Hamming ranking that picks the scored eleven, and the inclusive ratio and distance
 * limits can each be hit exactly.
 */
#include "engine/cascade_hasher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "util/random.h"

namespace zephal {
namespace {

// The projections are normal deviates drawn one by one by the polar method
// from the Mersenne Twister reseeded with 55: redrawn here by hand.
std::vector<float> ExpectedDeviates(const size_t count, std::mt19937* engine) {
  // Each pair of draws, kept or rejected, advances the engine by two, and a kept pair yields only
  // the x deviate, as PolarNormalDeviate does.
  std::vector<float> deviates;
  while (deviates.size() < count) {
    const double u1 = static_cast<double>((*engine)());
    const double u2 = static_cast<double>((*engine)());
    const double x = 2.0 * u1 / 4294967296.0 - 1.0;
    const double y = 2.0 * u2 / 4294967296.0 - 1.0;
    const double s = x * x + y * y;
    if (s >= 1.0) {
      continue;
    }
    deviates.push_back(
        static_cast<float>(x * std::sqrt(-2.0 * std::log(s) / s)));
  }
  return deviates;
}

TEST(CascadeHasher, ProjectionsAreTheDeviatesOfSeed55InFillOrder) {
  // Initialize reseeds with 55 itself, so this earlier seed must leave no trace in the
  // projections.
  SetRandomSeed(12345);
  CascadeHasher hasher;
  ASSERT_TRUE(hasher.Initialize(128));

  std::mt19937 engine(55);
  // The primary projection is drawn first: 128 · 128 = 16384 deviates fill row 0 left to right,
  // then row 1, hence index row · 128 + col.
  const std::vector<float> primary = ExpectedDeviates(128 * 128, &engine);
  for (int row = 0; row < 128; ++row) {
    for (int col = 0; col < 128; ++col) {
      ASSERT_EQ(hasher.primary_projection()(row, col), primary[row * 128 + col])
          << row << ", " << col;
    }
  }
  for (int group = 0; group < 6; ++group) {
    // The same engine carries on, so group 0's 1280 deviates follow the primary ones, and group
    // 1's follow those.
    const std::vector<float> bucket = ExpectedDeviates(10 * 128, &engine);
    ASSERT_EQ(hasher.bucket_projection(group).rows(), 10);
    for (int row = 0; row < 10; ++row) {
      for (int col = 0; col < 128; ++col) {
        ASSERT_EQ(hasher.bucket_projection(group)(row, col),
                  bucket[row * 128 + col]);
      }
    }
  }
  // The process-wide engine drew exactly these numbers after the reseed.
  EXPECT_EQ(random_engine(), engine());
}

TEST(CascadeHasher, TwoInitializedHashersAreIdentical) {
  CascadeHasher first;
  CascadeHasher second;
  ASSERT_TRUE(first.Initialize(128));
  // Moving the process-wide engine between the two calls shows that the reseed, not the engine's
  // earlier state, fixes the projections.
  random_engine.discard(1000);
  ASSERT_TRUE(second.Initialize(128));
  EXPECT_EQ(first.primary_projection(), second.primary_projection());
  for (int group = 0; group < 6; ++group) {
    EXPECT_EQ(first.bucket_projection(group), second.bucket_projection(group));
  }
}

// Scripted 32-bit draws.
struct ScriptedEngine {
  uint32_t operator()() { return draws.at(next++); }
  std::vector<uint32_t> draws;
  size_t next = 0;
};

TEST(PolarNormalDeviate, RedrawsOutsideTheOpenUnitDiscAndDropsThePartner) {
  // (2^31, 2^31) is the origin, where the formula is undefined; (0, 0) is
  // the corner (-1, -1) outside the disc; (3·2^30, 2^31) is (0.5, 0).
  ScriptedEngine engine;
  // Three pairs are scripted. The first two are rejected (s = 0, then s = 2). The third gives x =
  // 0.5 and y = 0, so s = 0.25. The seventh draw shows whether a further draw is taken for the
  // dropped partner.
  engine.draws = {1u << 31, 1u << 31, 0u, 0u, 3u << 30, 1u << 31, 7u};
  const double s = 0.25;
  EXPECT_DOUBLE_EQ(PolarNormalDeviate(&engine),
                   0.5 * std::sqrt(-2.0 * std::log(s) / s));
  EXPECT_EQ(engine.next, 6u);
}

TEST(CascadeHasher, HashesCentredDescriptorsIntoCodesAndBuckets) {
  CascadeHasher hasher;
  ASSERT_TRUE(hasher.Initialize(128));
  std::mt19937 rng(7);
  // Uniform entries in [0, 1) have a mean far from zero, so the expected signs depend on
  // subtracting it.
  std::uniform_real_distribution<float> entry(0.0f, 1.0f);
  FeatureDescriptors descriptors(40, 128);
  for (Eigen::Index i = 0; i < descriptors.size(); ++i) {
    descriptors.data()[i] = entry(rng);
  }
  const HashedImage hashed = hasher.HashDescriptors(descriptors);

  const Eigen::VectorXf mean = descriptors.colwise().mean().transpose();
  ASSERT_EQ(hashed.mean_descriptor.size(), 128);
  EXPECT_TRUE(hashed.mean_descriptor.isApprox(mean, 1e-5f));
  ASSERT_EQ(hashed.hashed_descriptors.size(), 40u);
  ASSERT_EQ(hashed.buckets.size(), 6u);
  for (int row = 0; row < 40; ++row) {
    const Eigen::VectorXf centred =
        descriptors.row(row).transpose() - hashed.mean_descriptor;
    const Eigen::VectorXf primary = hasher.primary_projection() * centred;
    for (int k = 0; k < 128; ++k) {
      // Entries this close to zero may round either way in another order.
      if (std::abs(primary(k)) > 1e-4f) {
        EXPECT_EQ(hashed.hashed_descriptors[row].hash_code[k], primary(k) > 0);
      }
    }
    for (int group = 0; group < 6; ++group) {
      const uint16_t bucket = hashed.hashed_descriptors[row].bucket_ids[group];
      const Eigen::VectorXf projected =
          hasher.bucket_projection(group) * centred;
      // Bucket bits are compared only when all ten projections are clear of zero, since one
      // flipped bit changes the whole bucket number. Membership below is checked in every case.
      if ((projected.array().abs() > 1e-4f).all()) {
        uint16_t expected = 0;
        for (int bit = 0; bit < 10; ++bit) {
          // Shifting left before adding each bit makes row 0 the most significant: signs +, −, …,
          // − give 1 << 9 = 512.
          expected =
              static_cast<uint16_t>(expected << 1 | (projected(bit) > 0));
        }
        EXPECT_EQ(bucket, expected);
      }
      const std::vector<uint32_t>& list = hashed.buckets[group][bucket];
      EXPECT_NE(std::find(list.begin(), list.end(), row), list.end());
    }
  }
  for (int group = 0; group < 6; ++group) {
    ASSERT_EQ(hashed.buckets[group].size(), 1024u);
    size_t total = 0;
    for (const std::vector<uint32_t>& list : hashed.buckets[group]) {
      EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
      total += list.size();
    }
    // Each row was found in its bucket above, so a total of 40 means it sits in exactly one bucket
    // of each group.
    EXPECT_EQ(total, 40u);
  }
}

TEST(CascadeHasher, EmptyBlockHashesToEmptyBuckets) {
  CascadeHasher hasher;
  ASSERT_TRUE(hasher.Initialize(128));
  const HashedImage hashed = hasher.HashDescriptors(FeatureDescriptors(0, 128));
  EXPECT_EQ(hashed.mean_descriptor.size(), 0);
  EXPECT_TRUE(hashed.hashed_descriptors.empty());
  ASSERT_EQ(hashed.buckets.size(), 6u);
  EXPECT_EQ(hashed.buckets[5].size(), 1024u);

  FeatureMatches matches;
  FeatureDescriptors other = FeatureDescriptors::Ones(3, 128);
  const HashedImage hashed_other = hasher.HashDescriptors(other);
  // Empty image 1 has no queries. The reverse call below has queries, but the empty image 2 yields
  // no gathered entries, fewer than kMinNumGatheredCandidates.
  hasher.MatchHashed(hashed, FeatureDescriptors(0, 128), hashed_other, other,
                     1.0, 10.0f, &matches);
  hasher.MatchHashed(hashed_other, other, hashed, FeatureDescriptors(0, 128),
                     1.0, 10.0f, &matches);
  EXPECT_TRUE(matches.empty());
}

// Hand-made hashings: every query of image 1 has bucket 0 in each group and
// the code 0; image 2's rows are put into bucket 0 of chosen groups with
// chosen Hamming distances.
struct HandHashedPair {
  // Descriptors start at zero, and a default HashedDescriptor has code 0 and every bucket id 0, so
  // each query of image 1 looks in bucket 0 of all six groups.
  HandHashedPair(const int num_rows1, const int num_rows2)
      : descriptors1(FeatureDescriptors::Zero(num_rows1, 128)),
        descriptors2(FeatureDescriptors::Zero(num_rows2, 128)) {
    for (HashedImage* image : {&image1, &image2}) {
      image->buckets.assign(6, std::vector<std::vector<uint32_t>>(1024));
    }
    image1.hashed_descriptors.resize(num_rows1);
    image2.hashed_descriptors.resize(num_rows2);
  }

  // Groups past num_groups get bucket 1, where no query looks. The code has its first
  // hamming_distance bits set, so its distance to the zero query code equals that count.
  void Place(const uint32_t row2, const int num_groups,
             const int hamming_distance) {
    for (int group = 0; group < num_groups; ++group) {
      image2.buckets[group][0].push_back(row2);
    }
    for (int group = num_groups; group < 6; ++group) {
      image2.hashed_descriptors[row2].bucket_ids[group] = 1;
      image2.buckets[group][1].push_back(row2);
    }
    image2.hashed_descriptors[row2].hash_code.reset();
    for (int bit = 0; bit < hamming_distance; ++bit) {
      image2.hashed_descriptors[row2].hash_code.set(bit);
    }
  }

  FeatureMatches Match(const double ratio, const float max_squared_distance) {
    CascadeHasher hasher;
    FeatureMatches matches;
    hasher.MatchHashed(image1, descriptors1, image2, descriptors2, ratio,
                       max_squared_distance, &matches);
    return matches;
  }

  HashedImage image1;
  HashedImage image2;
  FeatureDescriptors descriptors1;
  FeatureDescriptors descriptors2;
};

TEST(CascadeHasher, ElevenGatheredEntriesAreNeededForAMatch) {
  struct Case {
    int groups_of_second_row;
    size_t expected_matches;
  };
  // Row 0 (the exact partner) sits in all six buckets of the query.
  const Case kCases[] = {{4, 0}, {5, 1}};
  for (const Case& c : kCases) {
    HandHashedPair pair(1, 2);
    pair.descriptors2(1, 0) = 1.0f;
    pair.Place(0, 6, 0);
    pair.Place(1, c.groups_of_second_row, 0);
    const FeatureMatches matches = pair.Match(0.8, 10.0f);
    ASSERT_EQ(matches.size(), c.expected_matches) << c.groups_of_second_row;
    if (!matches.empty()) {
      EXPECT_EQ(matches[0].point2D_idx1, 0u);
      EXPECT_EQ(matches[0].point2D_idx2, 0u);
      EXPECT_EQ(matches[0].distance, 0.0f);
    }
  }
}

TEST(CascadeHasher, ScoresTheElevenClosestCodesInGatheringOrder) {
  // Rows 0..11 at Hamming distance 3, row 12 at 0: the scored eleven are
  // row 12 and rows 0..9. Row 11, a perfect partner, is never scored; row 5
  // is the closest scored one.
  HandHashedPair pair(1, 13);
  pair.descriptors2.col(0).setConstant(1.0f);
  pair.descriptors2(11, 0) = 0.0f;
  pair.descriptors2(5, 0) = 0.1f;
  // Placing rows in ascending order fills the single bucket list as 0, 1, …, 12, and that order
  // settles the ties at Hamming distance 3.
  for (uint32_t row = 0; row < 12; ++row) {
    pair.Place(row, 1, 3);
  }
  pair.Place(12, 1, 0);
  const FeatureMatches matches = pair.Match(0.8, 10.0f);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].point2D_idx2, 5u);
  EXPECT_FLOAT_EQ(matches[0].distance, 0.01f);
}

TEST(CascadeHasher, RatioAndDistanceLimitsAreInclusive) {
  struct Case {
    float best_entry;
    float second_entry;
    double ratio;
    float max_squared_distance;
    bool matched;
  };
  // Squared distances are the squared entries: 0.25 against 1.0.
  const Case kCases[] = {
      {0.5f, 1.0f, 0.5, 10.0f, true},    // best == ratio² · second
      {0.5f, 1.0f, 0.49, 10.0f, false},  // just above ratio² · second
      {0.5f, 1.0f, 0.8, 0.25f, true},    // best == the distance limit
      {0.5f, 1.0f, 0.8, 0.2499f, false},
      {1.0f, 1.0f, 1.0, 10.0f, true},  // ratio 1 accepts equal distances
      {1.0f, 1.0f, 0.99, 10.0f, false},
  };
  // Row 1 holds the best entry and row 0 the second. For example, ratio 0.49 gives 0.49² = 0.2401,
  // and 0.25 <= 0.2401 · 1 fails; ratio 0.99 gives 0.9801 against the tie at 1.
  for (const Case& c : kCases) {
    HandHashedPair pair(1, 2);
    pair.descriptors2(0, 0) = c.second_entry;
    pair.descriptors2(1, 0) = c.best_entry;
    // Both rows in all six groups gather 12 entries, above the minimum, so only the two limits
    // decide.
    pair.Place(0, 6, 0);
    pair.Place(1, 6, 0);
    const FeatureMatches matches = pair.Match(c.ratio, c.max_squared_distance);
    EXPECT_EQ(matches.size(), c.matched ? 1u : 0u)
        << c.best_entry << " " << c.ratio << " " << c.max_squared_distance;
  }
}

}  // namespace
}  // namespace zephal
