#include "estimators/fundamental_matrix.h"

#include <glog/logging.h>

#include <Eigen/SVD>
#include <cmath>

#include "estimators/epipolar_system.h"
#include "estimators/fixed_degree_polynomial.h"
#include "estimators/polynomial.h"
#include "estimators/utils.h"

namespace zephal {
namespace {

// Roots whose imaginary part exceeds this are complex, not real roots
// disturbed by rounding.
constexpr double kMaxImaginaryPart = 1e-10;
// A candidate whose F(2,2) is this small cannot be scaled to F(2,2) = 1.
constexpr double kMinScaleEntry = 1e-10;

}  // namespace

std::vector<FundamentalMatrixSevenPointEstimator::M_t>
FundamentalMatrixSevenPointEstimator::Estimate(
    const std::vector<X_t>& points1, const std::vector<Y_t>& points2) {
  CHECK_EQ(points1.size(), 7);
  CHECK_EQ(points2.size(), 7);

  NullSpaceBasis9 V;
  if (!EpipolarNullSpace(points1, points2, 2, &V)) return {};

  // Every λ·F1 + F2 = λ·v7 + (1 − λ)·v8 satisfies the seven constraints; a
  // fundamental matrix is singular, so λ is a root of the cubic det(…).
  const Eigen::Matrix3d F1 = MatrixFromRowMajor(V.col(7) - V.col(8));
  const Eigen::Matrix3d F2 = MatrixFromRowMajor(V.col(8));
  std::array<UnivariatePolynomial<1>, 3> columns[3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) columns[c][r] = {F2(r, c), F1(r, c)};
  }
  const UnivariatePolynomial<3> det =
      Determinant3x3(columns[0], columns[1], columns[2]);

  Eigen::VectorXd real;
  Eigen::VectorXd imag;
  if (!CompanionMatrixRoots(det.HighestFirst(), &real, &imag)) return {};

  std::vector<M_t> models;
  models.reserve(real.size());
  for (Eigen::Index k = 0; k < real.size(); ++k) {
    if (!(std::abs(imag(k)) <= kMaxImaginaryPart)) continue;
    const Eigen::Matrix3d F = real(k) * F1 + F2;
    if (!(std::abs(F(2, 2)) >= kMinScaleEntry)) continue;
    models.push_back(F / F(2, 2));
  }
  return models;
}

void FundamentalMatrixSevenPointEstimator::Residuals(
    const std::vector<X_t>& points1, const std::vector<Y_t>& points2,
    const M_t& F, std::vector<double>* residuals) {
  SquaredSampsonError(points1, points2, F, residuals);
}

std::vector<FundamentalMatrixEightPointEstimator::M_t>
FundamentalMatrixEightPointEstimator::Estimate(
    const std::vector<X_t>& points1, const std::vector<Y_t>& points2) {
  CHECK_EQ(points1.size(), points2.size());

  Eigen::Matrix3d F0;
  Eigen::Matrix3d T1;
  Eigen::Matrix3d T2;
  if (!NormalizedEpipolarNullVector(points1, points2, &F0, &T1, &T2)) {
    return {};
  }

  // The nearest matrix of rank 2.
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(
      F0, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Vector3d singular_values = svd.singularValues();
  singular_values(2) = 0;
  const Eigen::Matrix3d F =
      svd.matrixU() * singular_values.asDiagonal() * svd.matrixV().transpose();

  return {T2.transpose() * F * T1};
}

void FundamentalMatrixEightPointEstimator::Residuals(
    const std::vector<X_t>& points1, const std::vector<Y_t>& points2,
    const M_t& F, std::vector<double>* residuals) {
  SquaredSampsonError(points1, points2, F, residuals);
}

}  // namespace zephal
