#ifndef ZEPHAL_ENGINE_PAIR_CLAIMS_H_
#define ZEPHAL_ENGINE_PAIR_CLAIMS_H_

// The claim tables of the pair-matching stage and the steps that work on
// them. For a pair of the earlier image j and the later image i, each image
// has a table with one entry per feature: the feature of the other image
// that claims it (-1 for none) and the claim's squared descriptor distance
// (FLT_MAX for none). A claim replaces the present one only when its
// distance is strictly smaller, so on equal distances the earlier claim
// keeps the feature. A match survives when the two tables name each other.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/features.h"

namespace zephal {

struct ClaimTable {
  std::vector<int32_t> partners;
  std::vector<float> distances;

  // `num_features` entries, all unclaimed.
  void Reset(size_t num_features);
  size_t size() const { return partners.size(); }
  // Enters the claim of `partner` on `feature` when `distance` is strictly
  // below the present claim's; returns whether it did.
  bool Claim(uint32_t feature, int32_t partner, float distance);
};

// Kd-tree claims. Query q (ascending) has its two nearest neighbours in the
// other image at nearest[2q] and nearest[2q + 1], with squared distances
// d0 = distances[2q] and d1 = distances[2q + 1]: q claims nearest[2q] in
// `table` when d0 < ratio_squared · d1 (strict), d0 <= max_squared_distance
// and d0 is strictly below the present claim.
void ClaimNearestNeighbours(const std::vector<int>& nearest,
                            const std::vector<float>& distances,
                            float ratio_squared, float max_squared_distance,
                            ClaimTable* table);

// Hashing claims: each match {feature of the other image, feature of this
// image, squared distance}, in list order, claims its second feature for its
// first.
void ClaimMatches(const FeatureMatches& matches, ClaimTable* table);

// The mutual check: a feature f of j whose claimed feature g of i claims f
// back. Resets `table_i` to the kept matches (g claimed by f with f's
// distance) and returns them as {f, g, 0} in ascending g: the putative
// matches of the pair.
FeatureMatches MutualMatches(const ClaimTable& table_j, ClaimTable* table_i);

// The cell size of guided matching for a pair with `num_inliers` verified
// inliers: `max_cell_size` below 20, 2.0 above 100, on the straight line
// between them in between.
double GuidedCellSize(size_t num_inliers, double max_cell_size);

// The two-sided re-check of a guided match of feature m of j and feature g
// of i: the nearest and second-nearest squared distances b1 <= b2 of
// descriptor m of j over every descriptor of i, and of descriptor g of i
// over every descriptor of j, must each have b1 <= max_squared_distance and
// b1 <= ratio_squared · b2.
bool PassesTwoSidedCheck(const FeatureDescriptors& descriptors_j, uint32_t m,
                         const FeatureDescriptors& descriptors_i, uint32_t g,
                         float max_squared_distance, float ratio_squared);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_PAIR_CLAIMS_H_
