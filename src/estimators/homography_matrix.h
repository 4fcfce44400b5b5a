#ifndef ZEPHAL_ESTIMATORS_HOMOGRAPHY_MATRIX_H_
#define ZEPHAL_ESTIMATORS_HOMOGRAPHY_MATRIX_H_

// The homography H that a plane (or a pure rotation) induces between two
// images, x2 ∝ H·x1 for x1 = (x1, y1, 1) of image 1 and x2 of image 2, by the
// normalised direct linear transform: both point sets are similarity-
// normalised, the 2N×9 system of the cross-ratio constraints (unknowns
// row-major) is solved by its smallest right singular vector, and the result
// is denormalised. Four correspondences determine H; more give the
// least-squares estimate. The result is neither rescaled nor sign-fixed.

#include <Eigen/Core>
#include <vector>

namespace zephal {

class HomographyMatrixEstimator {
 public:
  typedef Eigen::Vector2d X_t;
  typedef Eigen::Vector2d Y_t;
  typedef Eigen::Matrix3d M_t;

  static const int kSampleSize = 4;

  // One matrix; none only when a coordinate is not finite.
  static std::vector<M_t> Estimate(const std::vector<X_t>& points1,
                                   const std::vector<Y_t>& points2);

  // The squared distance in image 2 between points2[i] and the transfer of
  // points1[i] by H (only the forward transfer), in squared input units.
  // A point that H maps to infinity gets an infinite or NaN residual.
  static void Residuals(const std::vector<X_t>& points1,
                        const std::vector<Y_t>& points2, const M_t& H,
                        std::vector<double>* residuals);
};

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_HOMOGRAPHY_MATRIX_H_
