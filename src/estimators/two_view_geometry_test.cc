/*
 * Tests that a default TwoViewGeometry has every checked member zero, empty or undefined. Copy
 * construction and assignment from such a record must give the same fresh state, and copying a
 * filled record must reproduce each member. ExpectFresh holds the expected default of each field
 * in one place.
 */
#include "estimators/two_view_geometry.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

// Each field of the record is checked against its default; a field not listed here goes untested
// by both tests that use it.
void ExpectFresh(const TwoViewGeometry& geometry) {
  EXPECT_EQ(geometry.config, kConfigUndefined);
  EXPECT_TRUE(geometry.E.isZero());
  EXPECT_TRUE(geometry.F.isZero());
  EXPECT_TRUE(geometry.H.isZero());
  EXPECT_TRUE(geometry.qvec.isZero());
  EXPECT_TRUE(geometry.tvec.isZero());
  EXPECT_TRUE(geometry.inlier_matches.empty());
  EXPECT_TRUE(geometry.inlier_mask.empty());
  EXPECT_EQ(geometry.triangulation_angle, 0.0);
  EXPECT_EQ(geometry.num_inliers_E, 0);
  EXPECT_EQ(geometry.num_inliers_F, 0);
  EXPECT_EQ(geometry.num_inliers_H, 0);
}

TEST(TwoViewGeometry, FreshRecordIsZeroAndCopiesStayZero) {
  const TwoViewGeometry fresh;
  ExpectFresh(fresh);
  const TwoViewGeometry copy(fresh);
  ExpectFresh(copy);

  // The target is dirtied first, so assigning the fresh record must overwrite config, F and
  // inlier_matches rather than leave them as they were.
  TwoViewGeometry assigned;
  assigned.config = kConfigCalibrated;
  assigned.F(1, 2) = 3.0;
  assigned.inlier_matches.emplace_back(1, 2);
  assigned = fresh;
  ExpectFresh(assigned);
}

TEST(TwoViewGeometry, CopyReproducesEveryMember) {
  TwoViewGeometry geometry;
  geometry.config = kConfigPlanarOrPanoramic;
  geometry.E(0, 1) = 1.0;
  geometry.F(2, 0) = 2.0;
  geometry.H(1, 1) = 3.0;
  geometry.qvec << 1, 0, 0, 0;
  geometry.tvec << 0, 0, 1;
  // The first match carries distance 0.5f and the second its default, so the copy of a per-match
  // distance is checked below.
  geometry.inlier_matches = {{1, 2, 0.5f}, {3, 4}};
  geometry.inlier_mask = {1, 0, 1};
  geometry.triangulation_angle = 0.25;
  geometry.num_inliers_E = 5;
  geometry.num_inliers_F = 6;
  geometry.num_inliers_H = 7;

  const TwoViewGeometry copy = geometry;
  EXPECT_EQ(copy.config, kConfigPlanarOrPanoramic);
  EXPECT_EQ(copy.E, geometry.E);
  EXPECT_EQ(copy.F, geometry.F);
  EXPECT_EQ(copy.H, geometry.H);
  EXPECT_EQ(copy.qvec, geometry.qvec);
  EXPECT_EQ(copy.tvec, geometry.tvec);
  // ASSERT rather than EXPECT, because the next lines index element 0 and must not run on a
  // shorter list.
  ASSERT_EQ(copy.inlier_matches.size(), 2);
  EXPECT_EQ(copy.inlier_matches[0].point2D_idx2, 2);
  EXPECT_EQ(copy.inlier_matches[0].distance, 0.5f);
  EXPECT_EQ(copy.inlier_mask, geometry.inlier_mask);
  EXPECT_EQ(copy.triangulation_angle, 0.25);
  EXPECT_EQ(copy.num_inliers_E, 5);
  EXPECT_EQ(copy.num_inliers_F, 6);
  EXPECT_EQ(copy.num_inliers_H, 7);
}

}  // namespace
}  // namespace zephal
