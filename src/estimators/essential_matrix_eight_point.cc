#include "estimators/essential_matrix_eight_point.h"

#include <glog/logging.h>

#include <Eigen/SVD>

#include "estimators/epipolar_system.h"
#include "estimators/utils.h"

namespace zephal {

std::vector<EssentialMatrixEightPointEstimator::M_t>
EssentialMatrixEightPointEstimator::Estimate(const std::vector<X_t>& points1,
                                             const std::vector<Y_t>& points2) {
  CHECK_EQ(points1.size(), points2.size());

  Eigen::Matrix3d E0;
  Eigen::Matrix3d T1;
  Eigen::Matrix3d T2;
  if (!NormalizedEpipolarNullVector(points1, points2, &E0, &T1, &T2)) {
    return {};
  }

  // Denormalise before imposing the singular values (a, a, 0): imposed in
  // normalised coordinates they would not survive T2ᵀ·…·T1, and even exact
  // correspondences would give a matrix that is not essential.
  const Eigen::Matrix3d E_raw = T2.transpose() * E0 * T1;
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(
      E_raw, Eigen::ComputeFullU | Eigen::ComputeFullV);
  const Eigen::Vector3d& s = svd.singularValues();
  const double a = (s(0) + s(1)) * 0.5;
  return {svd.matrixU() * Eigen::Vector3d(a, a, 0).asDiagonal() *
          svd.matrixV().transpose()};
}

void EssentialMatrixEightPointEstimator::Residuals(
    const std::vector<X_t>& points1, const std::vector<Y_t>& points2,
    const M_t& E, std::vector<double>* residuals) {
  SquaredSampsonError(points1, points2, E, residuals);
}

}  // namespace zephal
