/*
 * Checks NullSpaceOf against a full SVD on random matrices of several shapes, covering both its QR
 * and its SVD path, and checks that a non-finite entry is rejected.
 */
#include "estimators/epipolar_system.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <random>

namespace zephal {
namespace {

// Projector onto the span of the last `dimension` columns.
Eigen::Matrix<double, 9, 9> SpanOfLast(const NullSpaceBasis9& basis,
                                       int dimension) {
  // A projector does not depend on which basis is chosen within the span or on column signs, so
  // comparing projectors compares the spans themselves.
  const auto columns = basis.rightCols(dimension);
  return columns * columns.transpose();
}

TEST(NullSpaceOf, IsTheSmallestRightSingularSpaceWhateverTheRowCount) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  struct Case {
    int rows;
    int dimension;
  };
  // Exact null spaces (QR) and least-squares ones (SVD), of 5 to 12 rows.
  const Case kCases[] = {{5, 4}, {7, 2}, {8, 1}, {6, 4}, {8, 4}, {12, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rows);
    // The cases 5 + 4, 7 + 2 and 8 + 1 stay within 9 and take QR; the cases 6 + 4, 8 + 4 and 12 +
    // 1 exceed it and take SVD.
    Eigen::Matrix<double, Eigen::Dynamic, 9> A(c.rows, 9);
    for (int i = 0; i < A.size(); ++i) A.data()[i] = uniform(rng);
    NullSpaceBasis9 basis;
    ASSERT_TRUE(NullSpaceOf(A, c.dimension, &basis));
    // The whole 9x9 basis must be orthonormal, not only the requested columns.
    EXPECT_TRUE((basis.transpose() * basis)
                    .isApprox(Eigen::Matrix<double, 9, 9>::Identity(), 1e-12));
    const NullSpaceBasis9 V =
        Eigen::JacobiSVD<Eigen::Matrix<double, Eigen::Dynamic, 9>>(
            A, Eigen::ComputeFullV)
            .matrixV();
    EXPECT_LT(
        (SpanOfLast(basis, c.dimension) - SpanOfLast(V, c.dimension)).norm(),
        1e-9);
  }
  Eigen::Matrix<double, Eigen::Dynamic, 9> A =
      Eigen::Matrix<double, Eigen::Dynamic, 9>::Zero(3, 9);
  A(1, 2) = std::nan("");
  NullSpaceBasis9 basis;
  EXPECT_FALSE(NullSpaceOf(A, 1, &basis));
}

}  // namespace
}  // namespace zephal
