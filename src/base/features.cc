/*
 * Converts feature records into the forms that matching uses: keypoints become double 2D points,
 * descriptor rows are normalised by L1-root or by L2 length, float descriptors are quantised to
 * bytes, and descriptors can be cut down to the rows of the largest keypoint scales. Each function
 * works row by row on row-major matrices and returns a new matrix without changing its input. Row
 * k stays tied to keypoint k throughout.
 */
#include "base/features.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zephal {

std::vector<Eigen::Vector2d> KeypointsToPoints2D(
    const FeatureKeypoints& keypoints) {
  std::vector<Eigen::Vector2d> points2D;
  points2D.reserve(keypoints.size());
  for (const FeatureKeypoint& keypoint : keypoints) {
    points2D.emplace_back(keypoint.x, keypoint.y);
  }
  return points2D;
}

FeatureDescriptors L1RootNormalizeDescriptors(
    const FeatureDescriptors& descriptors) {
  FeatureDescriptors normalized(descriptors.rows(), descriptors.cols());
  for (Eigen::Index r = 0; r < descriptors.rows(); ++r) {
    // The L1 norm sums absolute values; a row (1, 3, 0, …) has norm 4 and becomes (sqrt 0.25, sqrt
    // 0.75) = (0.5, 0.866…), whose squares sum to 1.
    const float l1_norm = descriptors.row(r).cwiseAbs().sum();
    if (l1_norm == 0.0f) {
      // An empty histogram has no direction; keep it at zero, not 0 / 0.
      normalized.row(r).setZero();
    } else {
      // After the division, non-negative entries sum to 1, so their square roots have squares
      // summing to 1. A negative entry makes the square root NaN.
      normalized.row(r) = (descriptors.row(r) / l1_norm).array().sqrt();
    }
  }
  return normalized;
}

FeatureDescriptors NormalizeDescriptorsL2(
    const FeatureDescriptors& descriptors) {
  FeatureDescriptors normalized(descriptors.rows(), descriptors.cols());
  for (Eigen::Index r = 0; r < descriptors.rows(); ++r) {
    // For example, (3, 4, 0, 0) has length 5 and becomes (0.6, 0.8, 0, 0).
    const float l2_norm = descriptors.row(r).norm();
    if (l2_norm == 0.0f) {
      normalized.row(r).setZero();
    } else {
      normalized.row(r) = descriptors.row(r) / l2_norm;
    }
  }
  return normalized;
}

FeatureDescriptorsByte QuantizeDescriptorsToBytes(
    const FeatureDescriptors& descriptors) {
  FeatureDescriptorsByte quantized(descriptors.rows(), descriptors.cols());
  for (Eigen::Index r = 0; r < descriptors.rows(); ++r) {
    for (Eigen::Index c = 0; c < descriptors.cols(); ++c) {
      // An entry of 0.1 gives round(51.2) = 51 and 0.5 gives 256, which is then clamped;
      // std::round sends 127.5 to 128.
      const float scaled = std::round(512.0f * descriptors(r, c));
      // The comparisons are false for NaN, which therefore maps to 0.
      quantized(r, c) =
          scaled > 0.0f ? static_cast<uint8_t>(std::min(scaled, 255.0f)) : 0;
    }
  }
  return quantized;
}

FeatureDescriptorsByte KeepLargestScaleFeatures(
    const FeatureKeypoints& keypoints,
    const FeatureDescriptorsByte& descriptors, const size_t num_features) {
  CHECK_EQ(keypoints.size(), descriptors.rows());
  CHECK_GT(num_features, 0);

  // When no row would be dropped, the input rows are returned unchanged and in their order.
  if (num_features >= static_cast<size_t>(descriptors.rows())) {
    return descriptors;
  }

  std::vector<std::pair<size_t, float>> scales;
  scales.reserve(keypoints.size());
  for (size_t i = 0; i < keypoints.size(); ++i) {
    scales.emplace_back(i, keypoints[i].scale);
  }
  // Only the first num_features slots end up sorted by descending scale, and the rest stay
  // unordered. Each index travels with its scale so that the rows can be picked afterwards. Scales
  // 1, 4, 2, 3 with num_features 2 give indices 1 and then 3.
  std::partial_sort(
      scales.begin(), scales.begin() + num_features, scales.end(),
      [](const auto& a, const auto& b) { return a.second > b.second; });

  FeatureDescriptorsByte kept(num_features, descriptors.cols());
  for (size_t i = 0; i < num_features; ++i) {
    // Row i of the result is the descriptor row of the keypoint with the i-th largest scale.
    kept.row(i) = descriptors.row(scales[i].first);
  }
  return kept;
}

}  // namespace zephal
