/*
 * Hashes feature descriptors with random projections and matches two hashed images through those
 * hashes. Initialize must run first: it seeds the shared random engine with a fixed seed and fills
 * one square primary projection and one projection per bucket group, so the hashes repeat across
 * runs. HashDescriptors centres each row on the image's mean descriptor and gives it a sign-bit
 * hash code plus one bucket id per group, listing the rows of each bucket. MatchHashed gathers the
 * rows of image 2 that share a bucket with the query, ranks them by Hamming distance, computes
 * exact squared distances for the closest few and keeps the best one that passes a ratio test and
 * a distance bound.
 */
#include "engine/cascade_hasher.h"

#include <glog/logging.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "util/random.h"

namespace zephal {
namespace {

// by_hamming has one list for each distance from 0 to this value.
constexpr int kMaxHammingDistance = 128;

// Filled row by row from the shared engine, so the fill order decides the values.
void FillWithNormalDeviates(Eigen::MatrixXf* matrix) {
  for (Eigen::Index row = 0; row < matrix->rows(); ++row) {
    for (Eigen::Index col = 0; col < matrix->cols(); ++col) {
      (*matrix)(row, col) =
          static_cast<float>(PolarNormalDeviate(&random_engine));
    }
  }
}

}  // namespace

bool CascadeHasher::Initialize(const int descriptor_dimension) {
  CHECK_EQ(descriptor_dimension, kDescriptorDimension);
  // Seeding before the fills makes the primary projection, then each group's projection in order,
  // the same on every run.
  SeedRandomEngineFixed();
  primary_projection_.resize(descriptor_dimension, descriptor_dimension);
  FillWithNormalDeviates(&primary_projection_);
  for (Eigen::MatrixXf& projection : bucket_projections_) {
    // One row per bucket bit; the sign of each row's product gives one bit of the id.
    projection.resize(HashedImage::kNumBucketBits, descriptor_dimension);
    FillWithNormalDeviates(&projection);
  }
  return true;
}

HashedImage CascadeHasher::HashDescriptors(
    const FeatureDescriptors& descriptors) const {
  // A default matrix has 0 rows, so this holds only after Initialize.
  CHECK_EQ(primary_projection_.rows(), kDescriptorDimension)
      << "The cascade hasher is not initialized.";
  HashedImage hashed;
  // Bucket lists exist even for an empty image, so MatchHashed's size check on them holds.
  hashed.buckets.assign(
      HashedImage::kNumBucketGroups,
      std::vector<std::vector<uint32_t>>(HashedImage::kNumBucketsPerGroup));
  const Eigen::Index num_rows = descriptors.rows();
  if (num_rows == 0) {
    return hashed;
  }
  CHECK_EQ(descriptors.cols(), kDescriptorDimension);

  // Column means; with centring, each sign bit splits this image's descriptors around their mean.
  hashed.mean_descriptor =
      descriptors.colwise().sum().transpose() / static_cast<float>(num_rows);
  hashed.hashed_descriptors.resize(num_rows);
  // Matrix-vector products row by row: a matrix product of the whole block
  // would spread over threads that the caller may be using already.
  Eigen::VectorXf centred(kDescriptorDimension);
  Eigen::VectorXf primary(kDescriptorDimension);
  Eigen::VectorXf projected(HashedImage::kNumBucketBits);
  for (Eigen::Index row = 0; row < num_rows; ++row) {
    HashedImage::HashedDescriptor& hashed_descriptor =
        hashed.hashed_descriptors[row];
    centred = descriptors.row(row).transpose() - hashed.mean_descriptor;
    primary.noalias() = primary_projection_ * centred;
    for (int k = 0; k < kDescriptorDimension; ++k) {
      // Bit k is set when the k-th projection is positive.
      hashed_descriptor.hash_code[k] = primary(k) > 0;
    }
    for (int group = 0; group < HashedImage::kNumBucketGroups; ++group) {
      projected.noalias() = bucket_projections_[group] * centred;
      uint16_t bucket_id = 0;
      for (int bit = 0; bit < HashedImage::kNumBucketBits; ++bit) {
        // Bits shift in from the right, so signs +, -, + give 101, bucket 5.
        bucket_id = static_cast<uint16_t>((bucket_id << 1) |
                                          (projected(bit) > 0 ? 1 : 0));
      }
      hashed_descriptor.bucket_ids[group] = bucket_id;
    }
  }
  // Rows enter their bucket lists in ascending order.
  for (int group = 0; group < HashedImage::kNumBucketGroups; ++group) {
    for (Eigen::Index row = 0; row < num_rows; ++row) {
      // The rows of each bucket list are in ascending order.
      hashed.buckets[group][hashed.hashed_descriptors[row].bucket_ids[group]]
          .push_back(static_cast<uint32_t>(row));
    }
  }
  return hashed;
}

void CascadeHasher::MatchHashed(const HashedImage& hashed_image1,
                                const FeatureDescriptors& descriptors1,
                                const HashedImage& hashed_image2,
                                const FeatureDescriptors& descriptors2,
                                const double ratio,
                                const float max_squared_distance,
                                FeatureMatches* matches) const {
  CHECK_NOTNULL(matches);
  const size_t num_rows1 = hashed_image1.hashed_descriptors.size();
  const size_t num_rows2 = hashed_image2.hashed_descriptors.size();
  // If either image is empty, nothing is appended.
  if (num_rows1 == 0 || num_rows2 == 0) {
    return;
  }
  // Distances are taken from the blocks: they must be the hashed ones.
  CHECK_EQ(static_cast<size_t>(descriptors1.rows()), num_rows1);
  CHECK_EQ(static_cast<size_t>(descriptors2.rows()), num_rows2);
  CHECK_EQ(hashed_image2.buckets.size(),
           static_cast<size_t>(HashedImage::kNumBucketGroups));
  // Matches are appended after any already in the vector.
  matches->reserve(matches->size() + std::min(num_rows1, num_rows2));

  // Squared distances are compared, so the ratio is squared too.
  const double ratio_squared = ratio * ratio;
  // ranked[m]: row m of image 2 was already ranked for the current query.
  // Gathering clears the flags of the rows it finds, so stale flags of
  // earlier queries never matter.
  std::vector<char> ranked(num_rows2, 0);
  std::array<std::vector<uint32_t>, kMaxHammingDistance + 1> by_hamming;
  std::vector<uint32_t> gathered;
  std::vector<std::pair<float, uint32_t>> scored;
  scored.reserve(kNumScoredCandidates);

  for (size_t row1 = 0; row1 < num_rows1; ++row1) {
    const HashedImage::HashedDescriptor& query =
        hashed_image1.hashed_descriptors[row1];

    gathered.clear();
    for (int group = 0; group < HashedImage::kNumBucketGroups; ++group) {
      for (const uint32_t row2 :
           hashed_image2.buckets[group][query.bucket_ids[group]]) {
        gathered.push_back(row2);
        ranked[row2] = 0;
      }
    }
    // With too few candidates this row gets no match.
    if (gathered.size() < kMinNumGatheredCandidates) {
      continue;
    }

    for (std::vector<uint32_t>& rows : by_hamming) {
      rows.clear();
    }
    for (const uint32_t row2 : gathered) {
      // A row found through several groups is ranked once.
      if (ranked[row2]) {
        continue;
      }
      ranked[row2] = 1;
      const size_t distance =
          (query.hash_code ^ hashed_image2.hashed_descriptors[row2].hash_code)
              .count();
      // The distance indexes by_hamming directly.
      by_hamming[distance].push_back(row2);
    }

    scored.clear();
    // Distances rise from 0 until kNumScoredCandidates are scored; within one distance, rows
    // follow the gathering order: by group, then ascending row.
    for (int distance = 0; distance <= kMaxHammingDistance &&
                           scored.size() < kNumScoredCandidates;
         ++distance) {
      for (const uint32_t row2 : by_hamming[distance]) {
        const float squared_distance =
            (descriptors1.row(row1) - descriptors2.row(row2)).squaredNorm();
        scored.emplace_back(squared_distance, row2);
        if (scored.size() == kNumScoredCandidates) {
          break;
        }
      }
    }

    // The earlier scored candidate wins a tie for the best place.
    float best = std::numeric_limits<float>::max();
    float second = std::numeric_limits<float>::max();
    uint32_t best_row2 = 0;
    for (const auto& candidate : scored) {
      if (candidate.first < best) {
        second = best;
        best = candidate.first;
        best_row2 = candidate.second;
      } else if (candidate.first < second) {
        // A candidate equal to best becomes second, so two equal distances fail a ratio below 1.
        second = candidate.first;
      }
    }
    // Example: best 0.36 and second 1.0 with ratio 0.8 pass, since 0.36 <= 0.64; with a single
    // candidate, second stays at the float maximum and only the bound can reject.
    if (static_cast<double>(best) <= ratio_squared * second &&
        best <= max_squared_distance) {
      // The row indices serve as point indices; the squared distance goes with the match.
      matches->emplace_back(static_cast<point2D_t>(row1), best_row2, best);
    }
  }
}

}  // namespace zephal
