/*
 * Estimates a homography by the normalised DLT and measures forward transfer errors. Estimate
 * normalises each point set with NormalizeImagePoints and fills the 2N×9 system with
 * FillHomographyRows. It takes the null vector through NullSpaceOf and reshapes it row-major with
 * MatrixFromRowMajor. Finally, T2⁻¹·H·T1 returns the matrix to the input coordinates. Residuals
 * splits H into its affine part and third row, so each point costs one division.
 */
#include "estimators/homography_matrix.h"

#include <glog/logging.h>

#include <Eigen/LU>

#include "estimators/epipolar_system.h"
#include "estimators/utils.h"

namespace zephal {
namespace {

// The x-constraints of all correspondences in rows 0 … n−1, then the
// y-constraints in rows n … 2n−1.
template <typename Derived>
void FillHomographyRows(const std::vector<Eigen::Vector2d>& points1,
                        const std::vector<Eigen::Vector2d>& points2,
                        Eigen::MatrixBase<Derived>* system) {
  // Row i expresses x2·(h6·x1 + h7·y1 + h8) − (h0·x1 + h1·y1 + h2) = 0. Row n + i is the same for
  // y2 with h3 to h5. system must already have 2n rows.
  const size_t n = points1.size();
  for (size_t i = 0; i < n; ++i) {
    const double x1 = points1[i].x(), y1 = points1[i].y();
    const double x2 = points2[i].x(), y2 = points2[i].y();
    system->row(i) << -x1, -y1, -1, 0, 0, 0, x2 * x1, x2 * y1, x2;
    system->row(n + i) << 0, 0, 0, -x1, -y1, -1, y2 * x1, y2 * y1, y2;
  }
}

// The least-squares solution of unit length.
bool HomographyNullVector(const std::vector<Eigen::Vector2d>& points1,
                          const std::vector<Eigen::Vector2d>& points2,
                          Eigen::Matrix<double, 9, 1>* h) {
  NullSpaceBasis9 basis;
  // A minimal sample's eight rows stay on the stack.
  if (points1.size() <= 4) {
    // At most four points give at most eight rows, which fits the fixed maximum of 8 rows, so no
    // heap allocation is needed.
    Eigen::Matrix<double, Eigen::Dynamic, 9, 0, 8, 9> A(2 * points1.size(), 9);
    FillHomographyRows(points1, points2, &A);
    if (!NullSpaceOf(A, 1, &basis)) return false;
  } else {
    Eigen::Matrix<double, Eigen::Dynamic, 9> A(2 * points1.size(), 9);
    FillHomographyRows(points1, points2, &A);
    if (!NullSpaceOf(A, 1, &basis)) return false;
  }
  *h = basis.col(8);
  return true;
}

}  // namespace

std::vector<HomographyMatrixEstimator::M_t> HomographyMatrixEstimator::Estimate(
    const std::vector<X_t>& points1, const std::vector<Y_t>& points2) {
  CHECK_EQ(points1.size(), points2.size());

  std::vector<X_t> normalized1;
  std::vector<Y_t> normalized2;
  Eigen::Matrix3d T1;
  Eigen::Matrix3d T2;
  NormalizeImagePoints(points1, &normalized1, &T1);
  NormalizeImagePoints(points2, &normalized2, &T2);
  // A non-finite normalising transform signals a non-finite coordinate; no model is returned in
  // that case.
  if (!T1.allFinite() || !T2.allFinite()) return {};

  Eigen::Matrix<double, 9, 1> h;
  if (!HomographyNullVector(normalized1, normalized2, &h)) return {};
  // h is solved on normalised points, so H maps T1·x1 to T2·x2. Wrapping it in T2⁻¹ and T1 gives
  // the map between the original points.
  return {T2.inverse() * MatrixFromRowMajor(h) * T1};
}

void HomographyMatrixEstimator::Residuals(const std::vector<X_t>& points1,
                                          const std::vector<Y_t>& points2,
                                          const M_t& H,
                                          std::vector<double>* residuals) {
  CHECK_EQ(points1.size(), points2.size());
  // One reciprocal of w per point instead of two divisions: this loop runs
  // over every correspondence in every trial of the pair verification.
  const Eigen::Matrix2d A = H.topLeftCorner<2, 2>();
  const Eigen::Vector2d b = H.topRightCorner<2, 1>();
  // Example: H = diag(2, 2, 1) and x1 = (3, 4) give w = 1 and the transfer (6, 8). Against points2
  // = (9, 4) the residual is 9 + 16 = 25.
  const double H20 = H(2, 0), H21 = H(2, 1), H22 = H(2, 2);
  residuals->resize(points1.size());
  for (size_t i = 0; i < points1.size(); ++i) {
    const Eigen::Vector2d& x1 = points1[i];
    // A w of zero makes inv_w infinite, so the residual is infinite or NaN rather than small.
    const double inv_w = 1.0 / (H20 * x1.x() + H21 * x1.y() + H22);
    (*residuals)[i] = (points2[i] - (A * x1 + b) * inv_w).squaredNorm();
  }
}

}  // namespace zephal
