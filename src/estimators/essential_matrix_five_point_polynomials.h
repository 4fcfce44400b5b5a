#ifndef ZEPHAL_ESTIMATORS_ESSENTIAL_MATRIX_FIVE_POINT_POLYNOMIALS_H_
#define ZEPHAL_ESTIMATORS_ESSENTIAL_MATRIX_FIVE_POINT_POLYNOMIALS_H_

// The polynomial system of Nistér's five-point solver, expanded at run time
// with fixed-degree polynomial arithmetic rather than from hand-written
// coefficient formulas.
//
// With W1 … W4 the 3x3 matrices of a basis of the epipolar null space, every
// candidate is E(x, y, z) = x·W1 + y·W2 + z·W3 + W4. An essential matrix has
// a zero and two equal singular values, which the ten cubic constraints
//   det(E) = 0  and  E·Eᵀ·E − ½·trace(E·Eᵀ)·E = 0  (nine entries, row-major)
// express. Eliminating the first ten monomials leaves three equations
// bx_i(z)·x + by_i(z)·y + b1_i(z) = 0 whose 3x3 determinant is a polynomial
// of degree ten in z alone.

#include <Eigen/Core>
#include <array>

#include "estimators/fixed_degree_polynomial.h"

namespace zephal {
namespace five_point {

// W1, W2, W3, W4 in this order; the coefficient of W4 is fixed at 1.
typedef std::array<Eigen::Matrix3d, 4> NullSpaceBasis;

// Row r holds the coefficients of constraint r (det(E) first, then the nine
// entries of the trace constraint) on the twenty monomials in the column
// order x³, y³, x²y, xy², x²z, x², y²z, y², xyz, xy, xz², xz, x, yz², yz, y,
// z³, z², z, 1.
typedef Eigen::Matrix<double, 10, 20> ConstraintMatrix;
ConstraintMatrix ExpandConstraints(const NullSpaceBasis& basis);

// A solution of the constraints in homogeneous form, a = (x, y, z, w) with
// E = x·W1 + y·W2 + z·W3 + w·W4 (the constraints are homogeneous cubics in
// a), refined by Gauss-Newton steps on the unit sphere. The elimination
// amplifies rounding errors when the solution is nearly orthogonal to W4
// (w small, so x, y and z large); refining on the original constraints, in
// coordinates that do not favour W4, brings such solutions back to the
// accuracy of the data. Returns a of unit length; a step that does not
// reduce the residual is not taken.
Eigen::Vector4d RefineSolution(const ConstraintMatrix& A,
                               const Eigen::Vector4d& a);

// The three equations in x and y with coefficients in z that remain after
// the elimination G = A1⁻¹·A2 of the first ten monomials (A1 and A2 the left
// and right halves of the constraint matrix).
struct HiddenVariableSystem {
  std::array<UnivariatePolynomial<3>, 3> x;
  std::array<UnivariatePolynomial<3>, 3> y;
  std::array<UnivariatePolynomial<4>, 3> one;

  // The coefficient matrix at z: row i is (bx_i(z), by_i(z), b1_i(z)).
  Eigen::Matrix3d Evaluate(double z) const;
  // det of the 3x3 polynomial matrix: zero at the z of every solution.
  UnivariatePolynomial<10> Determinant() const;
};
HiddenVariableSystem EliminateXAndY(const Eigen::Matrix<double, 10, 10>& G);

}  // namespace five_point
}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_ESSENTIAL_MATRIX_FIVE_POINT_POLYNOMIALS_H_
