#ifndef ZEPHAL_ESTIMATORS_FUNDAMENTAL_MATRIX_H_
#define ZEPHAL_ESTIMATORS_FUNDAMENTAL_MATRIX_H_

// Fundamental matrices F of an uncalibrated image pair, x2ᵀ·F·x1 = 0 for
// x1 = (x1, y1, 1) of image 1 and x2 = (x2, y2, 1) of image 2, from point
// correspondences in the coordinates they are given in (pixels for the
// two-view geometry). The residual of both estimators is the squared Sampson
// distance, in squared input units.

#include <Eigen/Core>
#include <vector>

namespace zephal {

// The seven-point algorithm: the two-dimensional null space F1, F2 of the
// seven epipolar constraints and the real roots λ of det(λ·F1 + F2) = 0.
// Takes exactly seven correspondences (on raw coordinates) and returns 0 to
// 3 matrices, each scaled to F(2,2) = 1; degenerate samples give none.
class FundamentalMatrixSevenPointEstimator {
 public:
  typedef Eigen::Vector2d X_t;
  typedef Eigen::Vector2d Y_t;
  typedef Eigen::Matrix3d M_t;

  static const int kSampleSize = 7;

  static std::vector<M_t> Estimate(const std::vector<X_t>& points1,
                                   const std::vector<Y_t>& points2);

  static void Residuals(const std::vector<X_t>& points1,
                        const std::vector<Y_t>& points2, const M_t& F,
                        std::vector<double>* residuals);
};

// The normalised eight-point algorithm (Hartley): the least-squares null
// vector of the constraints on similarity-normalised points, projected onto
// rank 2 and denormalised. Takes eight or more correspondences and returns
// one matrix of rank 2, neither rescaled nor sign-fixed; none only when a
// coordinate is not finite.
class FundamentalMatrixEightPointEstimator {
 public:
  typedef Eigen::Vector2d X_t;
  typedef Eigen::Vector2d Y_t;
  typedef Eigen::Matrix3d M_t;

  static const int kSampleSize = 8;

  static std::vector<M_t> Estimate(const std::vector<X_t>& points1,
                                   const std::vector<Y_t>& points2);

  static void Residuals(const std::vector<X_t>& points1,
                        const std::vector<Y_t>& points2, const M_t& F,
                        std::vector<double>* residuals);
};

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_FUNDAMENTAL_MATRIX_H_
