#ifndef ZEPHAL_ESTIMATORS_TWO_VIEW_GEOMETRIC_ERROR_H_
#define ZEPHAL_ESTIMATORS_TWO_VIEW_GEOMETRIC_ERROR_H_

// How far a point pair (x1 in the first image, x2 in the second, pixels) is
// from the model of a verified image pair, in single precision, as guided
// matching uses it:
// - a calibrated or uncalibrated pair: the squared Sampson error under F,
//     (x2ᵀ F x1)² / ((F x1)₀² + (F x1)₁² + (Fᵀ x2)₀² + (Fᵀ x2)₁²);
// - a planar or panoramic pair: the squared transfer error under H,
//     ‖(H x1)₀,₁ / (H x1)₂ − x2‖².
// Other configurations have no model: every pair is infinitely far. So is a
// pair whose error is undefined (a zero Sampson denominator, a point that H
// maps to infinity), which no threshold accepts.
//
// The per-point halves are split out so that a scan over all pairs computes
// each once.

#include <Eigen/Core>

#include "base/features.h"
#include "estimators/two_view_geometry.h"

namespace zephal {

class TwoViewGeometricError {
 public:
  // What the error needs of a point of the first image: F·x1, or the
  // dehomogenised H·x1 in its first two entries.
  typedef Eigen::Vector3f FirstPoint;
  // What it needs of a point of the second image: x2 and Fᵀ·x2.
  struct SecondPoint {
    Eigen::Vector3f x;
    Eigen::Vector3f transposed_line;
  };

  // Reads the configuration, F and H of the record.
  explicit TwoViewGeometricError(const TwoViewGeometry& geometry);

  // False for a configuration without a model (every error is infinite).
  bool HasModel() const { return model_ != Model::kNone; }

  FirstPoint PrepareFirst(const FeatureKeypoint& keypoint1) const;
  SecondPoint PrepareSecond(const FeatureKeypoint& keypoint2) const;
  // The squared error; +infinity without a model or where it is undefined.
  float SquaredError(const FirstPoint& point1, const SecondPoint& point2) const;
  float SquaredError(const FeatureKeypoint& keypoint1,
                     const FeatureKeypoint& keypoint2) const {
    return SquaredError(PrepareFirst(keypoint1), PrepareSecond(keypoint2));
  }

 private:
  enum class Model { kNone, kFundamental, kHomography };

  Model model_ = Model::kNone;
  Eigen::Matrix3f F_;
  Eigen::Matrix3f H_;
};

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_TWO_VIEW_GEOMETRIC_ERROR_H_
