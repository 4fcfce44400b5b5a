#include "estimators/epipolar_system.h"

#include <glog/logging.h>

#include "estimators/utils.h"

#include <Eigen/SVD>

namespace zephal {
namespace {

template <typename Derived>
void FillEpipolarRows(const std::vector<Eigen::Vector2d>& points1,
                      const std::vector<Eigen::Vector2d>& points2,
                      Eigen::MatrixBase<Derived>* system) {
  for (size_t i = 0; i < points1.size(); ++i) {
    const double x1 = points1[i].x(), y1 = points1[i].y();
    const double x2 = points2[i].x(), y2 = points2[i].y();
    system->row(i) << x2 * x1, x2 * y1, x2, y2 * x1, y2 * y1, y2, x1, y1, 1;
  }
}

}  // namespace

bool EpipolarSystemSingularVectors(const std::vector<Eigen::Vector2d>& points1,
                                   const std::vector<Eigen::Vector2d>& points2,
                                   EpipolarSingularVectors* V) {
  CHECK_EQ(points1.size(), points2.size());
  // Up to nine rows fit a fixed 9x9 system padded with zero rows, which has
  // the same right singular vectors and needs no heap allocation: that is
  // the case of every minimal sample.
  if (points1.size() <= 9) {
    Eigen::Matrix<double, 9, 9> system = Eigen::Matrix<double, 9, 9>::Zero();
    FillEpipolarRows(points1, points2, &system);
    if (!system.allFinite()) return false;
    *V = Eigen::JacobiSVD<Eigen::Matrix<double, 9, 9>>(system,
                                                       Eigen::ComputeFullV)
             .matrixV();
    return true;
  }
  Eigen::Matrix<double, Eigen::Dynamic, 9> system(points1.size(), 9);
  FillEpipolarRows(points1, points2, &system);
  if (!system.allFinite()) return false;
  *V = Eigen::JacobiSVD<Eigen::Matrix<double, Eigen::Dynamic, 9>>(
           system, Eigen::ComputeFullV)
           .matrixV();
  return true;
}

bool NormalizedEpipolarNullVector(const std::vector<Eigen::Vector2d>& points1,
                                  const std::vector<Eigen::Vector2d>& points2,
                                  Eigen::Matrix3d* M, Eigen::Matrix3d* T1,
                                  Eigen::Matrix3d* T2) {
  CHECK_EQ(points1.size(), points2.size());
  std::vector<Eigen::Vector2d> normalized1;
  std::vector<Eigen::Vector2d> normalized2;
  Eigen::Matrix3d transform1;
  Eigen::Matrix3d transform2;
  NormalizeImagePoints(points1, &normalized1, &transform1);
  NormalizeImagePoints(points2, &normalized2, &transform2);
  EpipolarSingularVectors V;
  if (!transform1.allFinite() || !transform2.allFinite() ||
      !EpipolarSystemSingularVectors(normalized1, normalized2, &V)) {
    return false;
  }
  *M = MatrixFromRowMajor(V.col(8));
  *T1 = transform1;
  *T2 = transform2;
  return true;
}

}  // namespace zephal
