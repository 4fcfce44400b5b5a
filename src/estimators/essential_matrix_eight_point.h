#ifndef ZEPHAL_ESTIMATORS_ESSENTIAL_MATRIX_EIGHT_POINT_H_
#define ZEPHAL_ESTIMATORS_ESSENTIAL_MATRIX_EIGHT_POINT_H_

// The essential matrix E of a calibrated image pair, x2ᵀ·E·x1 = 0 for points
// in normalised image coordinates, by the normalised eight-point algorithm:
// Hartley's normalisation of both point sets, the least-squares null vector
// of the epipolar constraints, denormalisation, then the nearest matrix with
// singular values (a, a, 0). Its scale and sign are arbitrary. The residual
// is the squared Sampson distance in squared normalised units.

#include <Eigen/Core>
#include <vector>

namespace zephal {

class EssentialMatrixEightPointEstimator {
 public:
  typedef Eigen::Vector2d X_t;
  typedef Eigen::Vector2d Y_t;
  typedef Eigen::Matrix3d M_t;

  static const int kSampleSize = 8;

  // One matrix from eight or more correspondences (fewer give one of many);
  // none only when a coordinate is not finite.
  static std::vector<M_t> Estimate(const std::vector<X_t>& points1,
                                   const std::vector<Y_t>& points2);

  static void Residuals(const std::vector<X_t>& points1,
                        const std::vector<Y_t>& points2, const M_t& E,
                        std::vector<double>* residuals);
};

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_ESSENTIAL_MATRIX_EIGHT_POINT_H_
