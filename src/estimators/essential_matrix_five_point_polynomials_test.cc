/*
 * Checks the expanded five-point polynomial system against direct matrix arithmetic. MakeCase
 * builds the null-space basis of five exact synthetic correspondences and the coordinates of the
 * true essential matrix in it. The tests confirm that these coordinates solve the expanded
 * constraints, the eliminated 3x3 system and its degree-ten determinant. They also confirm that
 * each constraint row equals det(E) or one entry of the trace constraint at an arbitrary point.
 */
#include "estimators/essential_matrix_five_point_polynomials.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "estimators/epipolar_system.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace five_point {
namespace {

// The order must match the column order of ConstraintMatrix exactly, since A·m pairs each column
// with one monomial.
Eigen::Matrix<double, 20, 1> Monomials(double x, double y, double z) {
  Eigen::Matrix<double, 20, 1> m;
  m << x * x * x, y * y * y, x * x * y, x * y * y, x * x * z, x * x, y * y * z,
      y * y, x * y * z, x * y, x * z * z, x * z, x, y * z * z, y * z, y,
      z * z * z, z * z, z, 1;
  return m;
}

// The null-space basis of five exact correspondences and the coordinates
// (x, y, z) of the true essential matrix in it.
struct FivePointCase {
  NullSpaceBasis basis;
  Eigen::Vector3d xyz;
};

FivePointCase MakeCase(unsigned int seed) {
  testing::SyntheticSceneOptions options;
  options.num_points = 5;
  options.seed = seed;
  const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
  const testing::SyntheticPose& pose = scene.poses[1];
  Eigen::Matrix3d t_cross;
  t_cross << 0, -pose.t.z(), pose.t.y(), pose.t.z(), 0, -pose.t.x(),
      -pose.t.y(), pose.t.x(), 0;
  // E = [t]×·R, the essential matrix that maps image-1 points to epipolar lines in image 2 for the
  // second pose.
  const Eigen::Matrix3d E = t_cross * pose.R;

  NullSpaceBasis9 V;
  EXPECT_TRUE(
      EpipolarNullSpace(scene.normalized[0], scene.normalized[1], 4, &V));
  FivePointCase c;
  Eigen::Vector4d coords;
  for (int k = 0; k < 4; ++k) {
    c.basis[k] = MatrixFromRowMajor(V.col(5 + k));
    // The Frobenius inner product of E with each basis matrix is taken as E's coordinate along
    // that matrix.
    coords(k) = (c.basis[k].array() * E.array()).sum();
  }
  // Dividing by the W4 coordinate fixes that coefficient at 1, as in E(x, y, z) = x·W1 + y·W2 +
  // z·W3 + W4. A W4 coordinate near zero would make x, y and z very large.
  c.xyz = coords.head<3>() / coords(3);
  return c;
}

TEST(FivePointPolynomials, TrueEssentialMatrixSolvesTheExpandedSystem) {
  for (unsigned int seed = 1; seed <= 5; ++seed) {
    const FivePointCase c = MakeCase(seed);
    const double x = c.xyz.x(), y = c.xyz.y(), z = c.xyz.z();
    const ConstraintMatrix A = ExpandConstraints(c.basis);
    const Eigen::Matrix<double, 20, 1> m = Monomials(x, y, z);
    // The tolerance is relative because both A and the monomial vector grow with the coordinates.
    EXPECT_LT((A * m).norm(), 1e-9 * A.norm() * m.norm()) << seed;

    const Eigen::Matrix<double, 10, 10> G =
        A.leftCols<10>().partialPivLu().solve(A.rightCols<10>());
    const HiddenVariableSystem system = EliminateXAndY(G);
    const Eigen::Vector3d residual =
        system.Evaluate(z) * Eigen::Vector3d(x, y, 1);
    // At the true z, (x, y, 1) must lie in the null space of the hidden-variable matrix.
    EXPECT_LT(residual.norm(), 1e-8 * system.Evaluate(z).norm()) << seed;

    const UnivariatePolynomial<10> det = system.Determinant();
    // Away from the root the polynomial is the determinant of the matrix.
    const double z_off = z + 0.5;
    EXPECT_NEAR(det(z_off), system.Evaluate(z_off).determinant(),
                1e-9 * std::abs(det(z_off)));
    // At the root, the bound scales with the coefficient norm times max(1, |z|)^10, the size that
    // a degree-ten term can reach there.
    EXPECT_LT(std::abs(det(z)), 1e-8 * det.HighestFirst().norm() *
                                    std::pow(std::max(1.0, std::abs(z)), 10))
        << seed;
  }
}

TEST(FivePointPolynomials, ConstraintRowsMatchDirectEvaluation) {
  // At any (x, y, z), row 0 is det(E) and rows 1-9 the entries of
  // E·Eᵀ·E − ½·trace(E·Eᵀ)·E, row-major.
  const FivePointCase c = MakeCase(11);
  const ConstraintMatrix A = ExpandConstraints(c.basis);
  const double x = 0.3, y = -1.2, z = 0.7;
  const Eigen::Matrix3d E =
      x * c.basis[0] + y * c.basis[1] + z * c.basis[2] + c.basis[3];
  const Eigen::Matrix3d trace_constraint =
      E * E.transpose() * E - 0.5 * (E * E.transpose()).trace() * E;
  Eigen::Matrix<double, 10, 1> expected;
  expected(0) = E.determinant();
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) {
      expected(1 + 3 * r + col) = trace_constraint(r, col);
    }
  }
  EXPECT_LT((A * Monomials(x, y, z) - expected).norm(), 1e-12);
}

}  // namespace
}  // namespace five_point
}  // namespace zephal
