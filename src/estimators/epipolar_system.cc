/*
 * Builds and solves the linear system of the epipolar constraint. FillEpipolarRows writes one row
 * per correspondence into a matrix stored either on the stack or on the heap, and
 * EpipolarNullSpace picks the storage by row count. NullSpaceOf turns that matrix into an
 * orthonormal 9x9 basis, using QR when enough dimensions are left free and SVD otherwise.
 * NormalizedEpipolarNullVector runs the same steps on similarity-normalised points and reshapes
 * the last basis column into a 3x3 matrix.
 */
#include "estimators/epipolar_system.h"

#include <glog/logging.h>

#include <Eigen/QR>
#include <Eigen/SVD>

#include "estimators/utils.h"

namespace zephal {
namespace {

// Templated so that the fixed-capacity stack matrix and the dynamic matrix share this code; A must
// already have points1.size() rows of nine columns.
template <typename Derived>
void FillEpipolarRows(const std::vector<Eigen::Vector2d>& points1,
                      const std::vector<Eigen::Vector2d>& points2,
                      Eigen::MatrixBase<Derived>* A) {
  for (size_t i = 0; i < points1.size(); ++i) {
    const double x1 = points1[i].x(), y1 = points1[i].y();
    const double x2 = points2[i].x(), y2 = points2[i].y();
    A->row(i) << x2 * x1, x2 * y1, x2, y2 * x1, y2 * y1, y2, x1, y1, 1;
  }
}

}  // namespace

bool NullSpaceOf(
    const Eigen::Ref<const Eigen::Matrix<double, Eigen::Dynamic, 9>>& A,
    int dimension, NullSpaceBasis9* basis) {
  // A NaN or infinity would spoil either decomposition, so the basis is left as it was.
  if (!A.allFinite()) return false;
  // For example, an 8-point sample wanting one dimension gives 8 + 1 <= 9 and takes the QR path,
  // while 8 rows wanting 4 dimensions, or 12 rows wanting 1, take the SVD.
  if (A.rows() + dimension <= 9) {
    // The first rank(A) columns of Q span the row space of A, so the others
    // span its null space, whatever the rank.
    typedef Eigen::Matrix<double, 9, Eigen::Dynamic, 0, 9, 8> Transposed;
    // Aᵀ is 9 x rows with rows at most 8 here, so giving a maximum of 8 columns keeps it on the
    // stack.
    const Eigen::ColPivHouseholderQR<Transposed> qr(Transposed(A.transpose()));
    *basis = qr.householderQ();
    return true;
  }
  *basis = Eigen::JacobiSVD<Eigen::Matrix<double, Eigen::Dynamic, 9>>(
               A, Eigen::ComputeFullV)
               .matrixV();
  return true;
}

bool EpipolarNullSpace(const std::vector<Eigen::Vector2d>& points1,
                       const std::vector<Eigen::Vector2d>& points2,
                       int dimension, NullSpaceBasis9* basis) {
  CHECK_EQ(points1.size(), points2.size());
  // Every minimal sample (up to eight rows) stays on the stack.
  if (points1.size() < 9) {
    // A capacity of eight rows fixed at compile time, so a minimal sample allocates nothing on the
    // heap.
    Eigen::Matrix<double, Eigen::Dynamic, 9, 0, 8, 9> A(points1.size(), 9);
    FillEpipolarRows(points1, points2, &A);
    return NullSpaceOf(A, dimension, basis);
  }
  Eigen::Matrix<double, Eigen::Dynamic, 9> A(points1.size(), 9);
  FillEpipolarRows(points1, points2, &A);
  return NullSpaceOf(A, dimension, basis);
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
  NullSpaceBasis9 basis;
  // Each failure returns before any output is written, which is why M, T1 and T2 stay untouched on
  // false.
  if (!transform1.allFinite() || !transform2.allFinite() ||
      !EpipolarNullSpace(normalized1, normalized2, 1, &basis)) {
    return false;
  }
  *M = MatrixFromRowMajor(basis.col(8));
  *T1 = transform1;
  *T2 = transform2;
  return true;
}

}  // namespace zephal
