#ifndef ZEPHAL_ESTIMATORS_POLYNOMIAL_H_
#define ZEPHAL_ESTIMATORS_POLYNOMIAL_H_

// Roots of univariate polynomials with real coefficients, as the minimal
// solvers need them (cubic of the seven-point, quartic of P3P, degree 10 of
// the five-point solver).
//
// A polynomial is its coefficient vector from the highest degree down:
// c0·x^N + c1·x^(N-1) + ... + cN. Leading zeros lower the degree; trailing
// zeros mean that 0 is a root. Roots come back as index-aligned real and
// imaginary parts; either output may be null, and a call that returns false
// leaves both untouched. Callers pick the real roots by their own tolerance.

#include <Eigen/Core>

namespace zephal {

// Drop the coefficients that are exactly 0 at the front or at the end (NaN
// counts as non-zero). The result may be empty.
Eigen::VectorXd TrimLeadingZeros(const Eigen::VectorXd& coeffs);
Eigen::VectorXd TrimTrailingZeros(const Eigen::VectorXd& coeffs);

// c0·x + c1 with exactly two coefficients; false when c0 is 0.
bool SolveLinearPolynomial(const Eigen::VectorXd& coeffs, Eigen::VectorXd* real,
                           Eigen::VectorXd* imag);

// a·x² + b·x + c with exactly three coefficients, by the cancellation-free
// formula; a = 0 falls back to the linear case, and b = c = 0 reports the
// single root 0.
bool SolveQuadraticPolynomial(const Eigen::VectorXd& coeffs,
                              Eigen::VectorXd* real, Eigen::VectorXd* imag);

// All roots as the eigenvalues of the companion matrix; degrees 1 and 2 go to
// the closed forms. Trailing zeros are factored out first and the root 0 is
// then reported once, however many there were. False for a constant or zero
// polynomial or when the eigen solver fails. At least two coefficients.
bool CompanionMatrixRoots(const Eigen::VectorXd& coeffs_all,
                          Eigen::VectorXd* real, Eigen::VectorXd* imag);

// All roots by the Durand-Kerner (Weierstrass) iteration from complex start
// values, at most 100 sweeps, stopping once no correction exceeds 1e-10.
// Non-convergence is not reported. At least two coefficients.
bool DurandKernerRoots(const Eigen::VectorXd& coeffs_all, Eigen::VectorXd* real,
                       Eigen::VectorXd* imag);

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_POLYNOMIAL_H_
