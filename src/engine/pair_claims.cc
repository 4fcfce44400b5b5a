/*
 * Implements the claim tables and the checks built on them. Nearest-neighbour or hashed matches
 * enter claims under a strict less-than rule. MutualMatches keeps only claims that name each other
 * and rewrites the later image's table to them. PassesTwoSidedCheck re-tests a guided match by
 * brute force over both descriptor sets. Throughout, a claim of equal distance never displaces one
 * already entered, so the order of entry decides ties.
 */
#include "engine/pair_claims.h"

#include <glog/logging.h>

#include <algorithm>
#include <cfloat>

namespace zephal {
namespace {

// Nearest and second-nearest squared distance of `query` over the rows of
// `descriptors`; FLT_MAX where there is none.
void TwoNearestDistances(const FeatureDescriptors& descriptors,
                         const Eigen::Ref<const Eigen::RowVectorXf>& query,
                         float* b1, float* b2) {
  *b1 = FLT_MAX;
  *b2 = FLT_MAX;
  for (Eigen::Index h = 0; h < descriptors.rows(); ++h) {
    const float distance = (descriptors.row(h) - query).squaredNorm();
    // An equal distance falls to the second branch, so two equally near rows give b1 == b2. With a
    // single row, b2 stays FLT_MAX.
    if (distance < *b1) {
      *b2 = *b1;
      *b1 = distance;
    } else if (distance < *b2) {
      *b2 = distance;
    }
  }
}

bool IsDistinctive(float b1, float b2, float max_squared_distance,
                   float ratio_squared) {
  // Written as !(b1 > ratio · b2), so the ratio bound is inclusive, unlike the strict one in
  // ClaimNearestNeighbours. A lone row, whose b2 is FLT_MAX, passes the ratio part.
  return b1 <= max_squared_distance && !(b1 > ratio_squared * b2);
}

}  // namespace

void ClaimTable::Reset(size_t num_features) {
  partners.assign(num_features, -1);
  distances.assign(num_features, FLT_MAX);
}

bool ClaimTable::Claim(uint32_t feature, int32_t partner, float distance) {
  CHECK_LT(feature, partners.size());
  // Negated, so a NaN distance never replaces the present claim, just as an equal one never does.
  if (!(distance < distances[feature])) return false;
  partners[feature] = partner;
  distances[feature] = distance;
  return true;
}

void ClaimNearestNeighbours(const std::vector<int>& nearest,
                            const std::vector<float>& distances,
                            float ratio_squared, float max_squared_distance,
                            ClaimTable* table) {
  CHECK_EQ(nearest.size(), distances.size());
  // Half the list length; a trailing odd entry is ignored.
  const size_t num_queries = nearest.size() / 2;
  for (size_t q = 0; q < num_queries; ++q) {
    const int neighbour = nearest[2 * q];
    const float d0 = distances[2 * q];
    const float d1 = distances[2 * q + 1];
    // A negative neighbour is a slot the search left unfilled.
    if (neighbour < 0 || !(d0 < ratio_squared * d1) ||
        !(d0 <= max_squared_distance)) {
      continue;
    }
    table->Claim(static_cast<uint32_t>(neighbour), static_cast<int32_t>(q), d0);
  }
}

void ClaimMatches(const FeatureMatches& matches, ClaimTable* table) {
  for (const FeatureMatch& match : matches) {
    table->Claim(match.point2D_idx2, static_cast<int32_t>(match.point2D_idx1),
                 match.distance);
  }
}

FeatureMatches MutualMatches(const ClaimTable& table_j, ClaimTable* table_i) {
  std::vector<FeatureMatch> kept;
  for (size_t f = 0; f < table_j.size(); ++f) {
    // Example: with table_j {2, 0, 1, -1} and table_i {3, 2, 0}, j0→i2→j0 and j2→i1→j2 are kept,
    // but j1→i0→j3 is not.
    const int32_t g = table_j.partners[f];
    if (g >= 0 && static_cast<size_t>(g) < table_i->size() &&
        table_i->partners[g] == static_cast<int32_t>(f)) {
      kept.emplace_back(static_cast<point2D_t>(f), static_cast<point2D_t>(g),
                        table_j.distances[f]);
    }
  }
  // The size is kept. Only the mutual matches remain claimed, with j's distance, so later steps
  // see i's table as the putative set.
  table_i->Reset(table_i->size());
  for (const FeatureMatch& match : kept) {
    table_i->partners[match.point2D_idx2] =
        static_cast<int32_t>(match.point2D_idx1);
    table_i->distances[match.point2D_idx2] = match.distance;
  }
  FeatureMatches putative;
  putative.reserve(kept.size());
  // Scanning i's table gives the output in ascending g, whatever order j's scan found the matches
  // in.
  for (size_t g = 0; g < table_i->size(); ++g) {
    if (table_i->partners[g] >= 0) {
      putative.emplace_back(static_cast<point2D_t>(table_i->partners[g]),
                            static_cast<point2D_t>(g), 0.0f);
    }
  }
  return putative;
}

double GuidedCellSize(size_t num_inliers, double max_cell_size) {
  if (num_inliers < 20) return max_cell_size;
  if (num_inliers > 100) return 2.0;
  // At 60 inliers with max_cell_size 16: 16 − 40 · 14 / 80 = 9. The line meets 16 at 20 inliers
  // and 2 at 100.
  return max_cell_size - (static_cast<double>(num_inliers) - 20.0) *
                             (max_cell_size - 2.0) / 80.0;
}

bool PassesTwoSidedCheck(const FeatureDescriptors& descriptors_j, uint32_t m,
                         const FeatureDescriptors& descriptors_i, uint32_t g,
                         float max_squared_distance, float ratio_squared) {
  CHECK_LT(m, descriptors_j.rows());
  CHECK_LT(g, descriptors_i.rows());
  float b1;
  float b2;
  // Each side costs a full pass over the other image's descriptors.
  TwoNearestDistances(descriptors_i, descriptors_j.row(m), &b1, &b2);
  if (!IsDistinctive(b1, b2, max_squared_distance, ratio_squared)) {
    return false;
  }
  TwoNearestDistances(descriptors_j, descriptors_i.row(g), &b1, &b2);
  return IsDistinctive(b1, b2, max_squared_distance, ratio_squared);
}

}  // namespace zephal
