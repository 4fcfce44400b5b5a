#include "estimators/essential_matrix_five_point.h"

#include <cmath>

#include <Eigen/LU>
#include <Eigen/SVD>
#include <glog/logging.h>

#include "estimators/epipolar_system.h"
#include "estimators/essential_matrix_five_point_polynomials.h"
#include "estimators/polynomial.h"
#include "estimators/utils.h"

namespace zephal {
namespace {

// Roots whose imaginary part exceeds this are complex, not real roots
// disturbed by rounding.
constexpr double kMaxImaginaryPart = 1e-10;
// Below this the null vector of the back-substitution lies at infinity and
// gives no (x, y).
constexpr double kMinHomogeneousScale = 1e-10;

}  // namespace

std::vector<EssentialMatrixFivePointEstimator::M_t>
EssentialMatrixFivePointEstimator::Estimate(const std::vector<X_t>& points1,
                                            const std::vector<Y_t>& points2) {
  CHECK_EQ(points1.size(), points2.size());

  EpipolarSingularVectors V;
  if (!EpipolarSystemSingularVectors(points1, points2, &V)) return {};
  // W4 belongs to the smallest singular value.
  five_point::NullSpaceBasis basis;
  for (int k = 0; k < 4; ++k) basis[k] = MatrixFromRowMajor(V.col(5 + k));

  const five_point::ConstraintMatrix A = five_point::ExpandConstraints(basis);
  const Eigen::Matrix<double, 10, 10> G =
      A.leftCols<10>().partialPivLu().solve(A.rightCols<10>());
  // A degenerate sample makes the first ten columns singular.
  if (!G.allFinite()) return {};

  const five_point::HiddenVariableSystem system =
      five_point::EliminateXAndY(G);
  const Eigen::Matrix<double, 11, 1> coeffs =
      system.Determinant().HighestFirst();
  if (!coeffs.allFinite()) return {};

  Eigen::VectorXd real;
  Eigen::VectorXd imag;
  if (!CompanionMatrixRoots(coeffs, &real, &imag)) return {};

  std::vector<M_t> models;
  models.reserve(real.size());
  for (Eigen::Index k = 0; k < real.size(); ++k) {
    if (!(std::abs(imag(k)) <= kMaxImaginaryPart)) continue;
    const double z = real(k);
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(system.Evaluate(z),
                                                Eigen::ComputeFullV);
    const Eigen::Vector3d xy1 = svd.matrixV().col(2);
    if (!(std::abs(xy1(2)) >= kMinHomogeneousScale)) continue;
    const double x = xy1(0) / xy1(2);
    const double y = xy1(1) / xy1(2);
    // The basis is orthonormal and W4 has coefficient 1, so the norm is at
    // least 1.
    const Eigen::Matrix<double, 9, 1> e =
        (x * V.col(5) + y * V.col(6) + z * V.col(7) + V.col(8)).normalized();
    if (!e.allFinite()) continue;
    models.push_back(MatrixFromRowMajor(e));
  }
  return models;
}

void EssentialMatrixFivePointEstimator::Residuals(
    const std::vector<X_t>& points1, const std::vector<Y_t>& points2,
    const M_t& E, std::vector<double>* residuals) {
  SquaredSampsonError(points1, points2, E, residuals);
}

}  // namespace zephal
