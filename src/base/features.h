#ifndef ZEPHAL_BASE_FEATURES_H_
#define ZEPHAL_BASE_FEATURES_H_

// Records of extracted features and of feature matches, and the conversions
// between descriptor forms that extraction and matching need.
//
// Descriptors are stored one row of 128 values per keypoint (row k belongs to
// keypoint k), row by row, so that a row is one contiguous block for the
// matchers. Matching compares L1-root normalised descriptors ("RootSIFT"):
// their squared Euclidean distance is a Hellinger distance of the original
// histograms.

#include <Eigen/Core>
#include <cstdint>
#include <vector>

#include "util/types.h"

namespace zephal {

// One SIFT keypoint in pixels: x counts columns from the left, y rows from the
// top. Kept at 16 bytes, the layout of the keypoint file.
struct FeatureKeypoint {
  float x = 0.0f;
  float y = 0.0f;
  float scale = 0.0f;
  float orientation = 0.0f;
};
static_assert(sizeof(FeatureKeypoint) == 16, "FeatureKeypoint is 16 bytes");

typedef std::vector<FeatureKeypoint> FeatureKeypoints;

// The colour (red, green, blue) of a photograph at each of its keypoints.
typedef std::vector<Eigen::Vector3ub> FeatureColours;

typedef Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>
    FeatureDescriptors;
typedef Eigen::Matrix<uint8_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>
    FeatureDescriptorsByte;

// A match between 2D point `point2D_idx1` of the first image and
// `point2D_idx2` of the second. `distance` is the descriptor distance the
// matcher recorded (0 when it recorded none); the match files and the scene
// graph use only the two indices.
struct FeatureMatch {
  FeatureMatch() = default;
  FeatureMatch(point2D_t idx1, point2D_t idx2, float distance = 0.0f)
      : point2D_idx1(idx1), point2D_idx2(idx2), distance(distance) {}

  point2D_t point2D_idx1 = kInvalidPoint2DIndex;
  point2D_t point2D_idx2 = kInvalidPoint2DIndex;
  float distance = 0.0f;
};
static_assert(sizeof(FeatureMatch) == 12, "FeatureMatch is 12 bytes");

typedef std::vector<FeatureMatch> FeatureMatches;

// The keypoint positions widened to double, in the same order.
std::vector<Eigen::Vector2d> KeypointsToPoints2D(
    const FeatureKeypoints& keypoints);

// Every row divided by the sum of its absolute values, then square-rooted
// entry by entry; rows of non-negative entries come out with unit L2 norm.
// An all-zero row stays zero. A negative entry gives not-a-number, as SIFT
// descriptors are never negative.
FeatureDescriptors L1RootNormalizeDescriptors(
    const FeatureDescriptors& descriptors);

// Every row divided by its Euclidean length; an all-zero row stays zero.
FeatureDescriptors NormalizeDescriptorsL2(
    const FeatureDescriptors& descriptors);

// Each entry scaled by 512, rounded to the nearest integer (halves away from
// zero) and clamped to [0, 255]; not-a-number becomes 0.
FeatureDescriptorsByte QuantizeDescriptorsToBytes(
    const FeatureDescriptors& descriptors);

// The descriptor rows of the `num_features` keypoints of largest scale,
// largest first (ties in no fixed order); all rows in their order when there
// are no more than `num_features`. Needs one descriptor row per keypoint and
// `num_features` > 0.
FeatureDescriptorsByte KeepLargestScaleFeatures(
    const FeatureKeypoints& keypoints,
    const FeatureDescriptorsByte& descriptors, size_t num_features);

}  // namespace zephal

#endif  // ZEPHAL_BASE_FEATURES_H_
