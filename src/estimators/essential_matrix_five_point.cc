#include "estimators/essential_matrix_five_point.h"

#include <glog/logging.h>

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <cmath>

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

// The unit null vector of a matrix of rank 2: the longest cross product of
// two of its rows (orthogonal to all three). Zero when the rank is below 2.
Eigen::Vector3d RankTwoNullVector(const Eigen::Matrix3d& M) {
  const Eigen::Vector3d candidates[3] = {M.row(0).cross(M.row(1)),
                                         M.row(0).cross(M.row(2)),
                                         M.row(1).cross(M.row(2))};
  int longest = 0;
  for (int k = 1; k < 3; ++k) {
    if (candidates[k].squaredNorm() > candidates[longest].squaredNorm()) {
      longest = k;
    }
  }
  const double norm = candidates[longest].norm();
  return norm > 0 ? Eigen::Vector3d(candidates[longest] / norm)
                  : Eigen::Vector3d::Zero();
}

}  // namespace

std::vector<EssentialMatrixFivePointEstimator::M_t>
EssentialMatrixFivePointEstimator::Estimate(const std::vector<X_t>& points1,
                                            const std::vector<Y_t>& points2) {
  CHECK_EQ(points1.size(), points2.size());

  NullSpaceBasis9 V;
  if (!EpipolarNullSpace(points1, points2, 4, &V)) return {};
  // W4 belongs to the smallest singular value.
  five_point::NullSpaceBasis basis;
  for (int k = 0; k < 4; ++k) basis[k] = MatrixFromRowMajor(V.col(5 + k));

  const five_point::ConstraintMatrix A = five_point::ExpandConstraints(basis);
  const Eigen::Matrix<double, 10, 10> G =
      A.leftCols<10>().partialPivLu().solve(A.rightCols<10>());
  // A degenerate sample makes the first ten columns singular.
  if (!G.allFinite()) return {};

  const five_point::HiddenVariableSystem system = five_point::EliminateXAndY(G);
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
    const Eigen::Vector3d xy1 = RankTwoNullVector(system.Evaluate(z));
    if (!(std::abs(xy1(2)) >= kMinHomogeneousScale)) continue;
    const Eigen::Vector4d a = five_point::RefineSolution(
        A, Eigen::Vector4d(xy1(0), xy1(1), z * xy1(2), xy1(2)));
    const Eigen::Matrix<double, 9, 1> e =
        a(0) * V.col(5) + a(1) * V.col(6) + a(2) * V.col(7) + a(3) * V.col(8);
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
