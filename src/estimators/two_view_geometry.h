#ifndef ZEPHAL_ESTIMATORS_TWO_VIEW_GEOMETRY_H_
#define ZEPHAL_ESTIMATORS_TWO_VIEW_GEOMETRY_H_

// The record of one verified image pair: how its matches were classified, the
// essential, fundamental and homography matrices, the relative pose and the
// inlier matches.
//
// A fresh record is all zero and empty, including `qvec` (not the identity):
// a matrix or pose that no estimation computed stays zero. The matching stage
// fills the classification, matrices, counts and inliers; the mapper's
// initial-pair search also fills the relative pose (x2 ~ R(qvec)·x1 + tvec)
// and the median triangulation angle.

#include <Eigen/Core>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/features.h"

namespace zephal {

// Values of TwoViewGeometry::config.
enum TwoViewConfig : int32_t {
  // Not classified (fresh or reloaded record).
  kConfigUndefined = 0,
  // No usable model: too few inliers, or every model rejected.
  kConfigDegenerate = 1,
  // Explained by the essential matrix (both cameras calibrated).
  kConfigCalibrated = 2,
  // Explained by the fundamental matrix.
  kConfigUncalibrated = 3,
  // Explained by the homography, with a non-zero relative translation.
  kConfigPlanar = 4,
  // Explained by the homography as a pure rotation.
  kConfigPanoramic = 5,
  // Explained by the homography, planar or panoramic not decided.
  kConfigPlanarOrPanoramic = 6,
  // A pure image translation inside the border band (watermark or overlay).
  kConfigWatermark = 7,
  // Several models were found in one pair.
  kConfigMultiple = 8,
};

class TwoViewGeometry {
 public:
  TwoViewGeometry() = default;

  int32_t config = kConfigUndefined;

  // Stored column by column, as every Eigen matrix.
  Eigen::Matrix3d E = Eigen::Matrix3d::Zero();
  Eigen::Matrix3d F = Eigen::Matrix3d::Zero();
  Eigen::Matrix3d H = Eigen::Matrix3d::Zero();

  // Relative rotation (w, x, y, z) and translation of the second image.
  Eigen::Vector4d qvec = Eigen::Vector4d::Zero();
  Eigen::Vector3d tvec = Eigen::Vector3d::Zero();

  // The matches that the estimation accepted.
  FeatureMatches inlier_matches;
  // One flag per putative match of the estimation, non-zero for an inlier.
  std::vector<char> inlier_mask;

  // Median triangulation angle of the inliers, in radians.
  double triangulation_angle = 0.0;

  size_t num_inliers_E = 0;
  size_t num_inliers_F = 0;
  size_t num_inliers_H = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_TWO_VIEW_GEOMETRY_H_
