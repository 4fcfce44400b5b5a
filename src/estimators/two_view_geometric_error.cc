/*
 * Computes the error of a point pair under a verified two-view geometry, in single precision. The
 * constructor picks the model once from the configuration and casts F and H to float. PrepareFirst
 * and PrepareSecond precompute the parts that depend on one point only. SquaredError combines them
 * into the Sampson or transfer error and returns infinity where the error is undefined.
 * IsGeometricOutlier applies a threshold to that error for one match.
 */
#include "estimators/two_view_geometric_error.h"

#include <glog/logging.h>

#include <limits>

namespace zephal {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

Eigen::Vector3f Homogeneous(const FeatureKeypoint& keypoint) {
  return Eigen::Vector3f(keypoint.x, keypoint.y, 1.0f);
}

}  // namespace

TwoViewGeometricError::TwoViewGeometricError(const TwoViewGeometry& geometry)
    : F_(geometry.F.cast<float>()), H_(geometry.H.cast<float>()) {
  switch (geometry.config) {
    case kConfigCalibrated:
    case kConfigUncalibrated:
      model_ = Model::kFundamental;
      break;
    case kConfigPlanar:
    case kConfigPanoramic:
    case kConfigPlanarOrPanoramic:
      model_ = Model::kHomography;
      break;
    // Every other value, including the degenerate, watermark and undefined configurations, gets no
    // model.
    default:
      model_ = Model::kNone;
      break;
  }
}

TwoViewGeometricError::FirstPoint TwoViewGeometricError::PrepareFirst(
    const FeatureKeypoint& keypoint1) const {
  const Eigen::Vector3f x1 = Homogeneous(keypoint1);
  switch (model_) {
    case Model::kFundamental:
      // Under F, the prepared value is the epipolar line F·x1 in the second image.
      return F_ * x1;
    case Model::kHomography: {
      const Eigen::Vector3f p = H_ * x1;
      // A third coordinate of exactly zero marks a point mapped to infinity. The infinite entries
      // then make the transfer error infinite as well.
      if (p(2) == 0.0f) {
        return Eigen::Vector3f(kInfinity, kInfinity, 0.0f);
      }
      return Eigen::Vector3f(p(0) / p(2), p(1) / p(2), 1.0f);
    }
    case Model::kNone:
      break;
  }
  // Without a model this value is never read, since SquaredError returns infinity first.
  return Eigen::Vector3f::Zero();
}

TwoViewGeometricError::SecondPoint TwoViewGeometricError::PrepareSecond(
    const FeatureKeypoint& keypoint2) const {
  SecondPoint point;
  point.x = Homogeneous(keypoint2);
  // Fᵀ·x2 feeds only the Sampson denominator, so the other models store zero here.
  point.transposed_line = model_ == Model::kFundamental
                              ? Eigen::Vector3f(F_.transpose() * point.x)
                              : Eigen::Vector3f::Zero();
  return point;
}

float TwoViewGeometricError::SquaredError(const FirstPoint& point1,
                                          const SecondPoint& point2) const {
  switch (model_) {
    case Model::kFundamental: {
      const Eigen::Vector3f& line = point1;
      const Eigen::Vector3f& transposed_line = point2.transposed_line;
      const float denominator = line(0) * line(0) + line(1) * line(1) +
                                transposed_line(0) * transposed_line(0) +
                                transposed_line(1) * transposed_line(1);
      // Written as a negated comparison so that both a zero and a NaN denominator yield infinity.
      if (!(denominator > 0.0f)) {
        return kInfinity;
      }
      const float numerator = point2.x.dot(line);
      // For example, the pair (0,0), (3,4) under F = [[0,0,0],[0,0,−1],[0,1,0]] gives F·x1 =
      // (0,−1,0) and Fᵀ·x2 = (0,1,−4). The numerator is −4 and the denominator is 2, so the error
      // is 16/2 = 8.
      return numerator * numerator / denominator;
    }
    case Model::kHomography: {
      const float dx = point1(0) - point2.x(0);
      const float dy = point1(1) - point2.x(1);
      const float error = dx * dx + dy * dy;
      // error == error is false only for NaN, which becomes infinity so that no threshold accepts
      // it.
      return error == error ? error : kInfinity;
    }
    case Model::kNone:
      break;
  }
  return kInfinity;
}

bool TwoViewGeometry::IsGeometricOutlier(const FeatureKeypoints& keypoints1,
                                         const FeatureKeypoints& keypoints2,
                                         const FeatureMatch& match,
                                         const double max_squared_error) const {
  // Both indices are bounds-checked before either keypoint is read.
  CHECK_LT(match.point2D_idx1, keypoints1.size());
  CHECK_LT(match.point2D_idx2, keypoints2.size());
  // Builds a fresh error object for each call, so the prepared per-point halves are not shared
  // between matches here.
  const float error = TwoViewGeometricError(*this).SquaredError(
      keypoints1[match.point2D_idx1], keypoints2[match.point2D_idx2]);
  // An error equal to the threshold is still an inlier.
  return !(static_cast<double>(error) <= max_squared_error);
}

}  // namespace zephal
