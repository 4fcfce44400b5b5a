#ifndef ZEPHAL_ESTIMATORS_EPIPOLAR_SYSTEM_H_
#define ZEPHAL_ESTIMATORS_EPIPOLAR_SYSTEM_H_

// The linear system of the epipolar constraint x2ᵀ·M·x1 = 0 that the
// essential- and fundamental-matrix solvers share. The nine unknowns are the
// entries of M in row-major order, m = (M00, M01, M02, M10, …, M22), and a
// correspondence (x1, y1) ↔ (x2, y2) contributes the row
// (x2·x1, x2·y1, x2, y2·x1, y2·y1, y2, x1, y1, 1).

#include <Eigen/Core>
#include <vector>

namespace zephal {

typedef Eigen::Matrix<double, 9, 9> EpipolarSingularVectors;

// Right singular vectors of the N×9 system of the correspondences, as the
// columns of V ordered by decreasing singular value: the last columns span
// its (least-squares) null space. Returns false, leaving V untouched, when a
// coordinate is not finite. The lists must have equal length.
bool EpipolarSystemSingularVectors(const std::vector<Eigen::Vector2d>& points1,
                                   const std::vector<Eigen::Vector2d>& points2,
                                   EpipolarSingularVectors* V);

// The linear part of the normalised eight-point algorithms: both point sets
// are similarity-normalised (T1, T2) and M is the least-squares null vector of
// their system as a 3x3 matrix, of unit Frobenius norm, valid in normalised
// coordinates (a matrix M' built from it is T2ᵀ·M'·T1 in input coordinates).
// Returns false, leaving the outputs untouched, when the points of an image
// have no spread (the normalisation is then undefined).
bool NormalizedEpipolarNullVector(const std::vector<Eigen::Vector2d>& points1,
                                  const std::vector<Eigen::Vector2d>& points2,
                                  Eigen::Matrix3d* M, Eigen::Matrix3d* T1,
                                  Eigen::Matrix3d* T2);

// The 3x3 matrix whose row-major entries are the 9-vector m.
inline Eigen::Matrix3d MatrixFromRowMajor(
    const Eigen::Ref<const Eigen::Matrix<double, 9, 1>>& m) {
  return Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(
      m.data());
}

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_EPIPOLAR_SYSTEM_H_
