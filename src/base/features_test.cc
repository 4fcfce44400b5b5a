/*
 * Tests the descriptor conversions on small hand-built matrices whose results can be worked out by
 * hand. It covers the keypoint order, unit norm after L1-root normalisation, NaN from a negative
 * entry, zero rows kept zero, rounding and clamping during quantisation, and the choice of
 * largest-scale rows along with its checked preconditions.
 */
#include "base/features.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zephal {
namespace {

TEST(Features, KeypointsToPoints2DKeepsOrder) {
  const FeatureKeypoints keypoints = {{1.5f, 2.5f, 3.0f, 0.1f},
                                      {10.0f, 20.0f, 1.0f, 0.2f}};
  const auto points2D = KeypointsToPoints2D(keypoints);
  ASSERT_EQ(points2D.size(), 2);
  EXPECT_EQ(points2D[0], Eigen::Vector2d(1.5, 2.5));
  EXPECT_EQ(points2D[1], Eigen::Vector2d(10.0, 20.0));
}

TEST(Features, L1RootRowsHaveUnitL2Norm) {
  FeatureDescriptors descriptors = FeatureDescriptors::Zero(3, 128);
  descriptors(0, 0) = 1.0f;
  descriptors(0, 1) = 3.0f;
  descriptors.row(1).setRandom();
  // setRandom fills the row with values in [-1, 1]. Taking absolute values makes them
  // non-negative, which the unit-norm property needs.
  descriptors.row(1) = descriptors.row(1).cwiseAbs();
  // Row 2 stays all zero.

  const FeatureDescriptors normalized = L1RootNormalizeDescriptors(descriptors);
  // Row 0 has L1 norm 1 + 3 = 4, so entry 0 is sqrt(1/4) = 0.5 and entry 1 is sqrt(3/4).
  EXPECT_FLOAT_EQ(normalized(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(normalized(0, 1), std::sqrt(0.75f));
  EXPECT_EQ(normalized(0, 2), 0.0f);
  EXPECT_NEAR(normalized.row(0).squaredNorm(), 1.0f, 1e-6f);
  // The tolerance is looser than for row 0 because 128 random entries build up more rounding error
  // than two.
  EXPECT_NEAR(normalized.row(1).squaredNorm(), 1.0f, 1e-5f);
  EXPECT_TRUE(normalized.row(2).isZero());
}

TEST(Features, L1RootOfNegativeEntryIsNaN) {
  FeatureDescriptors descriptors = FeatureDescriptors::Zero(1, 4);
  descriptors << -1.0f, 1.0f, 0.0f, 0.0f;
  const FeatureDescriptors normalized = L1RootNormalizeDescriptors(descriptors);
  // The L1 norm is |-1| + 1 = 2, so entry 0 is sqrt(-0.5), which is NaN, and entry 1 is sqrt(0.5).
  EXPECT_TRUE(std::isnan(normalized(0, 0)));
  EXPECT_FLOAT_EQ(normalized(0, 1), std::sqrt(0.5f));
}

TEST(Features, L2NormalizationKeepsZeroRows) {
  FeatureDescriptors descriptors = FeatureDescriptors::Zero(2, 4);
  descriptors.row(0) << 3.0f, 4.0f, 0.0f, 0.0f;
  const FeatureDescriptors normalized = NormalizeDescriptorsL2(descriptors);
  EXPECT_FLOAT_EQ(normalized(0, 0), 0.6f);
  EXPECT_FLOAT_EQ(normalized(0, 1), 0.8f);
  EXPECT_TRUE(normalized.row(1).isZero());
}

TEST(Features, QuantizationRoundsAndClamps) {
  FeatureDescriptors descriptors(1, 5);
  // 512 times the last value is exactly 127.5, so that entry tests how a tie is rounded.
  descriptors << 0.1f, 0.5f, -0.2f, std::nanf(""), 0.2490234375f;
  const FeatureDescriptorsByte bytes = QuantizeDescriptorsToBytes(descriptors);
  // 512·0.1 = 51.2 rounds to 51, 512·0.5 = 256 is clamped to 255, and -0.2 gives a negative value,
  // which becomes 0.
  EXPECT_EQ(bytes(0, 0), 51);
  EXPECT_EQ(bytes(0, 1), 255);
  EXPECT_EQ(bytes(0, 2), 0);
  EXPECT_EQ(bytes(0, 3), 0);
  EXPECT_EQ(bytes(0, 4), 128);  // 127.5 rounds away from zero.
}

TEST(Features, KeepLargestScaleFeatures) {
  const FeatureKeypoints keypoints = {
      {0, 0, 1.0f, 0}, {0, 0, 4.0f, 0}, {0, 0, 2.0f, 0}, {0, 0, 3.0f, 0}};
  FeatureDescriptorsByte descriptors(4, 2);
  // The first byte of each row is ten times its keypoint's scale, so the kept rows show which
  // keypoints were chosen: scale 4 gives 40 and scale 3 gives 30.
  descriptors << 10, 11, 40, 41, 20, 21, 30, 31;

  const FeatureDescriptorsByte two =
      KeepLargestScaleFeatures(keypoints, descriptors, 2);
  ASSERT_EQ(two.rows(), 2);
  EXPECT_EQ(two(0, 0), 40);
  EXPECT_EQ(two(1, 0), 30);

  for (const size_t n : {4, 5}) {
    // With 4 or 5 requested rows and only 4 present, the input comes back unchanged.
    EXPECT_EQ(KeepLargestScaleFeatures(keypoints, descriptors, n), descriptors);
  }
}

TEST(FeaturesDeathTest, KeepLargestScaleFeaturesPreconditions) {
  const FeatureKeypoints keypoints(2);
  const FeatureDescriptorsByte descriptors(3, 2);
  // Two keypoints against three descriptor rows breaks the one-row-per-keypoint check.
  EXPECT_DEATH(KeepLargestScaleFeatures(keypoints, descriptors, 1),
               "keypoints.size\\(\\) == descriptors.rows\\(\\)");
  EXPECT_DEATH(
      KeepLargestScaleFeatures(keypoints, FeatureDescriptorsByte(2, 2), 0),
      "num_features > 0");
}

}  // namespace
}  // namespace zephal
