#include "engine/pair_claims.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace zephal {
namespace {

TEST(GuidedCellSize, FallsOnAStraightLineFromTwentyToAHundredInliers) {
  struct Case {
    size_t num_inliers;
    double cell_size;
  };
  const Case kCases[] = {{0, 16.0},  {19, 16.0}, {20, 16.0}, {60, 9.0},
                         {100, 2.0}, {101, 2.0}, {5000, 2.0}};
  for (const Case& c : kCases) {
    EXPECT_DOUBLE_EQ(GuidedCellSize(c.num_inliers, 16.0), c.cell_size)
        << c.num_inliers;
  }
}

TEST(ClaimNearestNeighbours,
     StrictRatioInclusiveDistanceAndEarlierClaimOnTies) {
  ClaimTable table;
  table.Reset(3);
  // Query q: nearest at 2q, second at 2q + 1.
  const std::vector<int> nearest = {0, 1, 0, 2, 1, 0, 2, 0, 1, 2};
  const std::vector<float> distances = {
      0.10f, 0.20f,  // q0 claims 0 (0.10 < 0.64 * 0.20)
      0.10f, 0.30f,  // q1: the same distance on 0, the earlier claim stays
      0.16f, 0.25f,  // q2: exactly 0.64 * 0.25: no claim
      0.16f, 0.30f,  // q3 claims 2 at exactly the distance limit
      0.17f, 0.90f,  // q4: beyond the distance limit
  };
  ClaimNearestNeighbours(nearest, distances, 0.64f, 0.16f, &table);
  EXPECT_EQ(table.partners, std::vector<int32_t>({0, -1, 3}));
  EXPECT_EQ(table.distances, std::vector<float>({0.10f, FLT_MAX, 0.16f}));
}

TEST(ClaimMatches, ACloserLaterMatchReplacesTheClaim) {
  ClaimTable table;
  table.Reset(2);
  ClaimMatches({{4, 1, 0.3f}, {5, 1, 0.3f}, {6, 1, 0.2f}, {7, 0, 0.5f}},
               &table);
  EXPECT_EQ(table.partners, std::vector<int32_t>({7, 6}));
  EXPECT_EQ(table.distances, std::vector<float>({0.5f, 0.2f}));
}

TEST(MutualMatches, KeepsOnlyClaimsThatNameEachOtherInAscendingOrderOfI) {
  ClaimTable table_j;
  table_j.Reset(4);
  ClaimTable table_i;
  table_i.Reset(3);
  // j0 <-> i2, j1 -> i0 but i0 -> j3, j2 <-> i1, j3 unclaimed.
  table_j.partners = {2, 0, 1, -1};
  table_j.distances = {0.1f, 0.2f, 0.3f, FLT_MAX};
  table_i.partners = {3, 2, 0};
  table_i.distances = {0.05f, 0.3f, 0.1f};
  const FeatureMatches putative = MutualMatches(table_j, &table_i);
  ASSERT_EQ(putative.size(), 2u);
  EXPECT_EQ(putative[0].point2D_idx1, 2u);
  EXPECT_EQ(putative[0].point2D_idx2, 1u);
  EXPECT_EQ(putative[1].point2D_idx1, 0u);
  EXPECT_EQ(putative[1].point2D_idx2, 2u);
  EXPECT_EQ(putative[0].distance, 0.0f);
  EXPECT_EQ(table_i.partners, std::vector<int32_t>({-1, 2, 0}));
  EXPECT_EQ(table_i.distances, std::vector<float>({FLT_MAX, 0.3f, 0.1f}));
}

FeatureDescriptors Rows(const std::vector<std::vector<float>>& rows) {
  FeatureDescriptors descriptors(rows.size(), 2);
  for (size_t r = 0; r < rows.size(); ++r) {
    descriptors(r, 0) = rows[r][0];
    descriptors(r, 1) = rows[r][1];
  }
  return descriptors;
}

TEST(PassesTwoSidedCheck, BothDescriptorsMustBeCloseAndDistinctive) {
  // Squared distances from j0 to i: 0.01, 0.81; from i0 to j: 0.01, 0.41.
  const FeatureDescriptors descriptors_j = Rows({{0, 0}, {0.5f, 0.5f}});
  const FeatureDescriptors descriptors_i = Rows({{0.1f, 0}, {1, 0}});
  EXPECT_TRUE(
      PassesTwoSidedCheck(descriptors_j, 0, descriptors_i, 0, 0.16f, 0.5625f));
  // Too far.
  EXPECT_FALSE(
      PassesTwoSidedCheck(descriptors_j, 0, descriptors_i, 0, 0.009f, 0.5625f));
  // With ratio² 0.0125 j0's side passes (0.01 <= 0.0125 · 0.81) and i0's
  // does not (0.01 > 0.0125 · 0.41).
  EXPECT_FALSE(
      PassesTwoSidedCheck(descriptors_j, 0, descriptors_i, 0, 0.16f, 0.0125f));
  // A lone feature has no second neighbour and passes the ratio.
  const FeatureDescriptors lone = Rows({{0.1f, 0}});
  EXPECT_TRUE(PassesTwoSidedCheck(Rows({{0, 0}}), 0, lone, 0, 0.16f, 0.5f));
}

}  // namespace
}  // namespace zephal
