#ifndef ZEPHAL_ENGINE_CASCADE_HASHER_H_
#define ZEPHAL_ENGINE_CASCADE_HASHER_H_

// Cascade hashing: approximate nearest-neighbour matching of SIFT descriptors
// without a search tree. Every descriptor, centred on its image's mean
// descriptor, is reduced by random Gaussian projections to a 128-bit code (the
// signs of a 128 x 128 projection) and six 10-bit bucket numbers (the signs of
// six 10 x 128 projections). A query's candidates are the descriptors of the
// other image that share at least one of its six buckets; they are ranked by
// the Hamming distance of their codes, and only the best-ranked 11 are
// compared by true squared Euclidean distance before a ratio test.
//
// The projections come from the process-wide random engine reseeded with 55,
// drawn by hand so that every machine builds the same hasher.

#include <Eigen/Core>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/features.h"

namespace zephal {

// The hashing of one image's descriptors.
struct HashedImage {
  static constexpr int kNumBucketGroups = 6;
  static constexpr int kNumBucketBits = 10;
  static constexpr int kNumBucketsPerGroup = 1 << kNumBucketBits;

  struct HashedDescriptor {
    // Bit k: component k of the primary projection of the centred
    // descriptor is positive.
    std::bitset<128> hash_code;
    // One bucket per group, 0 .. 1023; the first projection row gives the
    // most significant bit.
    std::array<uint16_t, kNumBucketGroups> bucket_ids{};
  };

  // Mean of the image's descriptor rows (empty when it has none).
  Eigen::VectorXf mean_descriptor;
  // One entry per descriptor row, in row order.
  std::vector<HashedDescriptor> hashed_descriptors;
  // buckets[g][b]: the rows whose bucket in group g is b, ascending.
  std::vector<std::vector<std::vector<uint32_t>>> buckets;
};

class CascadeHasher {
 public:
  static constexpr int kDescriptorDimension = 128;
  // Fewer gathered bucket entries than this (duplicates counted) leave a
  // query without a match.
  static constexpr size_t kMinNumGatheredCandidates = 11;
  // At most this many candidates per query are compared by true distance.
  static constexpr size_t kNumScoredCandidates = 11;

  // Reseeds the process-wide random engine with 55 (which every later user
  // of that engine sees) and draws the primary projection row by row, then
  // the six bucket projections in group order, each row by row. Only the
  // dimension 128 is supported. Returns true.
  bool Initialize(int descriptor_dimension);

  // Hashes a block of descriptor rows. An empty block gives a result with
  // empty buckets, no mean and no hashed descriptors. Needs Initialize.
  HashedImage HashDescriptors(const FeatureDescriptors& descriptors) const;

  // Appends to `matches`, for each row p of image 1 in order that passes
  // the tests, the match {p, nearest scored row of image 2, its squared
  // distance}. The query is accepted when best <= ratio² · second (computed
  // in double precision) and best <= max_squared_distance: both limits are
  // inclusive. `descriptors1` and `descriptors2` are the blocks that gave
  // the hashed images. Safe to call from several threads at once.
  void MatchHashed(const HashedImage& hashed_image1,
                   const FeatureDescriptors& descriptors1,
                   const HashedImage& hashed_image2,
                   const FeatureDescriptors& descriptors2, double ratio,
                   float max_squared_distance, FeatureMatches* matches) const;

  const Eigen::MatrixXf& primary_projection() const {
    return primary_projection_;
  }
  const Eigen::MatrixXf& bucket_projection(int group) const {
    return bucket_projections_.at(group);
  }

 private:
  Eigen::MatrixXf primary_projection_;
  std::array<Eigen::MatrixXf, HashedImage::kNumBucketGroups>
      bucket_projections_;
};

// A standard normal deviate by the Marsaglia polar method: two 32-bit draws
// u1, u2 give x = 2·u1/2³² − 1 and y = 2·u2/2³² − 1, repeated while
// s = x² + y² is at least 1 (or exactly 0, where the formula is undefined);
// the result is x·sqrt(−2·ln(s)/s) and the partner deviate is dropped.
template <typename Engine>
double PolarNormalDeviate(Engine* engine) {
  constexpr double kDrawToUnit = 1.0 / 4294967296.0;
  double x;
  double s;
  do {
    x = 2.0 * static_cast<uint32_t>((*engine)()) * kDrawToUnit - 1.0;
    const double y =
        2.0 * static_cast<uint32_t>((*engine)()) * kDrawToUnit - 1.0;
    s = x * x + y * y;
  } while (s >= 1.0 || s == 0.0);
  return x * std::sqrt(-2.0 * std::log(s) / s);
}

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_CASCADE_HASHER_H_
