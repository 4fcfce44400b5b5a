#ifndef ZEPHAL_ESTIMATORS_ESSENTIAL_MATRIX_FIVE_POINT_H_
#define ZEPHAL_ESTIMATORS_ESSENTIAL_MATRIX_FIVE_POINT_H_

// Essential matrices E of a calibrated image pair, x2ᵀ·E·x1 = 0 for
// x1 = (x1, y1, 1) of image 1 and x2 of image 2 in normalised image
// coordinates (unit focal length, principal point at the origin), by Nistér's
// five-point algorithm in its tenth-degree polynomial form: the
// four-dimensional null space of the epipolar constraints, the ten cubic
// constraints of an essential matrix expanded over it, elimination to a
// degree-ten polynomial in one unknown, its real roots and back-substitution.
// Each solution is then polished by Gauss-Newton steps on the ten
// constraints, which keeps it accurate where the elimination is badly
// conditioned.
//
// Five correspondences give every essential matrix that fits them (up to ten);
// more give those of the least-squares null space. Each returned E has unit
// Frobenius norm and an arbitrary sign; degenerate samples may give none.
// The residual is the squared Sampson distance in squared normalised units.

#include <Eigen/Core>
#include <vector>

namespace zephal {

class EssentialMatrixFivePointEstimator {
 public:
  typedef Eigen::Vector2d X_t;
  typedef Eigen::Vector2d Y_t;
  typedef Eigen::Matrix3d M_t;

  static const int kSampleSize = 5;

  static std::vector<M_t> Estimate(const std::vector<X_t>& points1,
                                   const std::vector<Y_t>& points2);

  static void Residuals(const std::vector<X_t>& points1,
                        const std::vector<Y_t>& points2, const M_t& E,
                        std::vector<double>* residuals);
};

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_ESSENTIAL_MATRIX_FIVE_POINT_H_
