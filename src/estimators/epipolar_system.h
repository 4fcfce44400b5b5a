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

// An orthonormal basis of the nine unknowns whose last columns span the
// (least-squares) null space of a linear system: column 8 is its best single
// solution and columns 9 − k … 8 its best k-dimensional solution space.
typedef Eigen::Matrix<double, 9, 9> NullSpaceBasis9;

// The basis for an M×9 system A whose last `dimension` columns are wanted.
// When the system leaves that many dimensions free (M + dimension <= 9, as
// in every minimal sample) they span its exact null space and come from a
// column-pivoting QR decomposition of Aᵀ, an order of magnitude faster than
// a singular value decomposition, which matters in every RANSAC trial.
// Otherwise the columns are the right singular vectors by decreasing
// singular value. Returns false, leaving the basis untouched, when an entry
// is not finite.
bool NullSpaceOf(
    const Eigen::Ref<const Eigen::Matrix<double, Eigen::Dynamic, 9>>& A,
    int dimension, NullSpaceBasis9* basis);

// The basis for the epipolar system of the correspondences (lists of equal
// length).
bool EpipolarNullSpace(const std::vector<Eigen::Vector2d>& points1,
                       const std::vector<Eigen::Vector2d>& points2,
                       int dimension, NullSpaceBasis9* basis);

// The linear part of the normalised eight-point algorithms: both point sets
// are similarity-normalised (T1, T2) and M is the least-squares null vector of
// their system as a 3x3 matrix of unit Frobenius norm, valid in normalised
// coordinates (T2ᵀ·M·T1 in input coordinates). Returns false, leaving the
// outputs untouched, when a coordinate is not finite.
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
