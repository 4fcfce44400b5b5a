/*
 * Finds the roots of real polynomials whose coefficients run from the highest degree down. Leading
 * zeros are trimmed first, so the first coefficient is non-zero. Degrees 1 and 2 then use closed
 * forms, and higher degrees use either the eigenvalues of a companion matrix or the Durand-Kerner
 * iteration. Each solver writes results only through SetRoots, and only on success, which is how a
 * false return leaves both outputs as they were.
 */
#include "estimators/polynomial.h"

#include <glog/logging.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace zephal {
namespace {

// Writes the roots into whichever outputs are given.
void SetRoots(const Eigen::VectorXd& real_roots,
              const Eigen::VectorXd& imag_roots, Eigen::VectorXd* real,
              Eigen::VectorXd* imag) {
  if (real != nullptr) {
    *real = real_roots;
  }
  if (imag != nullptr) {
    *imag = imag_roots;
  }
}

// The closed forms for degree 1 and 2; `coeffs` has no leading zero.
bool SolveLowDegree(const Eigen::VectorXd& coeffs, Eigen::VectorXd* real,
                    Eigen::VectorXd* imag) {
  if (coeffs.size() == 2) {
    return SolveLinearPolynomial(coeffs, real, imag);
  }
  return SolveQuadraticPolynomial(coeffs, real, imag);
}

}  // namespace

Eigen::VectorXd TrimLeadingZeros(const Eigen::VectorXd& coeffs) {
  Eigen::Index num_zeros = 0;
  // The comparison is exact, so a tiny non-zero or NaN leading coefficient stops the trimming and
  // keeps the degree.
  while (num_zeros < coeffs.size() && coeffs(num_zeros) == 0) {
    ++num_zeros;
  }
  return coeffs.tail(coeffs.size() - num_zeros);
}

Eigen::VectorXd TrimTrailingZeros(const Eigen::VectorXd& coeffs) {
  Eigen::Index size = coeffs.size();
  while (size > 0 && coeffs(size - 1) == 0) {
    --size;
  }
  return coeffs.head(size);
}

bool SolveLinearPolynomial(const Eigen::VectorXd& coeffs, Eigen::VectorXd* real,
                           Eigen::VectorXd* imag) {
  CHECK_EQ(coeffs.size(), 2);
  if (coeffs(0) == 0) {
    return false;
  }
  // Example: 2x - 3 gives -(-3 / 2) = 1.5, with imaginary part 0.
  SetRoots(Eigen::VectorXd::Constant(1, -(coeffs(1) / coeffs(0))),
           Eigen::VectorXd::Zero(1), real, imag);
  return true;
}

bool SolveQuadraticPolynomial(const Eigen::VectorXd& coeffs,
                              Eigen::VectorXd* real, Eigen::VectorXd* imag) {
  CHECK_EQ(coeffs.size(), 3);
  const double a = coeffs(0);
  if (a == 0) {
    // The last two coefficients form the linear case, which returns false if b is also 0.
    return SolveLinearPolynomial(coeffs.tail(2), real, imag);
  }
  const double b = coeffs(1);
  const double c = coeffs(2);
  if (b == 0 && c == 0) {
    SetRoots(Eigen::VectorXd::Zero(1), Eigen::VectorXd::Zero(1), real, imag);
    return true;
  }

  const double d = b * b - (a * 4) * c;
  Eigen::VectorXd real_roots(2);
  Eigen::VectorXd imag_roots = Eigen::VectorXd::Zero(2);
  if (d >= 0) {
    // Each root from the form that adds quantities of equal sign, so that
    // neither loses digits to cancellation.
    const double sqrt_d = std::sqrt(d);
    // With a ≠ 0, -b - sqrt_d is 0 only if b = 0 and d = 0, which forces c = 0 and was returned
    // above; for b < 0, sqrt_d - b is positive. So neither branch divides by zero.
    if (b >= 0) {
      real_roots << (-b - sqrt_d) / (2 * a), (2 * c) / (-b - sqrt_d);
    } else {
      // Example: x² - 3x + 2 has d = 1 and b < 0, so the roots are 4 / 4 = 1 and 4 / 2 = 2.
      real_roots << (2 * c) / (sqrt_d - b), (sqrt_d - b) / (2 * a);
    }
  } else {
    // Example: x² + 2x + 5 has d = -16, giving -1 ± 2i; a negative a flips the sign of imag_part,
    // which swaps the pair's order but not its members.
    const double real_part = -(b / (2 * a));
    const double imag_part = std::sqrt(-d) / (2 * a);
    real_roots << real_part, real_part;
    imag_roots << imag_part, -imag_part;
  }
  SetRoots(real_roots, imag_roots, real, imag);
  return true;
}

bool CompanionMatrixRoots(const Eigen::VectorXd& coeffs_all,
                          Eigen::VectorXd* real, Eigen::VectorXd* imag) {
  CHECK_GE(coeffs_all.size(), 2);
  const Eigen::VectorXd leading_trimmed = TrimLeadingZeros(coeffs_all);
  const Eigen::Index degree = leading_trimmed.size() - 1;
  if (degree <= 0) {
    return false;
  } else if (degree <= 2) {
    return SolveLowDegree(leading_trimmed, real, imag);
  }

  // x^m·p(x) has the roots of p plus 0; factor the zeros out.
  const Eigen::VectorXd coeffs = TrimTrailingZeros(leading_trimmed);
  // Reached for c·x^k with k ≥ 3: only the leading coefficient remains, so 0 is the sole root (2x³
  // gives {0}).
  if (coeffs.size() == 1) {
    SetRoots(Eigen::VectorXd::Zero(1), Eigen::VectorXd::Zero(1), real, imag);
    return true;
  }

  const Eigen::Index m = coeffs.size() - 1;
  Eigen::MatrixXd companion = Eigen::MatrixXd::Zero(m, m);
  // Ones on the subdiagonal and -c_k / c0 in the first row make the characteristic polynomial p /
  // c0, so the eigenvalues are the roots of p.
  for (Eigen::Index i = 1; i < m; ++i) {
    companion(i, i - 1) = 1;
  }
  companion.row(0) = -coeffs.tail(m).transpose() / coeffs(0);

  Eigen::EigenSolver<Eigen::MatrixXd> solver(companion,
                                             /*computeEigenvectors=*/false);
  if (solver.info() != Eigen::Success) {
    return false;
  }

  // m < degree exactly when trailing zeros were removed; the extra entry stays 0 + 0i. Example: x³
  // - x² trims to x - 1, so m = 1, degree = 3, and the roots are {1, 0}.
  const bool has_zero_root = m < degree;
  const Eigen::Index num_roots = has_zero_root ? m + 1 : m;
  Eigen::VectorXd real_roots = Eigen::VectorXd::Zero(num_roots);
  Eigen::VectorXd imag_roots = Eigen::VectorXd::Zero(num_roots);
  real_roots.head(m) = solver.eigenvalues().real();
  imag_roots.head(m) = solver.eigenvalues().imag();
  SetRoots(real_roots, imag_roots, real, imag);
  return true;
}

bool DurandKernerRoots(const Eigen::VectorXd& coeffs_all, Eigen::VectorXd* real,
                       Eigen::VectorXd* imag) {
  CHECK_GE(coeffs_all.size(), 2);
  const Eigen::VectorXd coeffs = TrimLeadingZeros(coeffs_all);
  const Eigen::Index degree = coeffs.size() - 1;
  if (degree <= 0) {
    return false;
  } else if (degree <= 2) {
    return SolveLowDegree(coeffs, real, imag);
  }

  // Start values on a spiral, distinct and not on a line, so that no two
  // iterates start equal.
  std::vector<std::complex<double>> roots(degree);
  // For degree 3 the start values are 2i, 1 + i and 1, successive powers of 1 + i.
  roots[degree - 1] = 1;
  for (Eigen::Index i = degree - 2; i >= 0; --i) {
    roots[i] = roots[i + 1] * std::complex<double>(1, 1);
  }

  const int kMaxNumIterations = 100;
  const double kMaxRootChange = 1e-10;
  for (int iteration = 0; iteration < kMaxNumIterations; ++iteration) {
    double max_root_change = 0;
    for (Eigen::Index i = 0; i < degree; ++i) {
      std::complex<double> numerator = coeffs(0);
      for (Eigen::Index k = 1; k <= degree; ++k) {
        numerator = numerator * roots[i] + coeffs(k);
      }
      // Starting from coeffs(0) makes the denominator c0·∏(z_i - z_j), so the correction needs no
      // prior division to monic form.
      std::complex<double> denominator = coeffs(0);
      for (Eigen::Index j = 0; j < degree; ++j) {
        if (j != i) {
          denominator *= roots[i] - roots[j];
        }
      }
      const std::complex<double> change = numerator / denominator;
      // roots[i] is updated in place, so the later iterates in the same sweep already use the new
      // value.
      roots[i] -= change;
      max_root_change = std::max(
          {max_root_change, std::abs(change.real()), std::abs(change.imag())});
    }
    if (max_root_change < kMaxRootChange) {
      break;
    }
  }

  // Trailing zeros are not factored out here, so there is one entry per degree, repeated roots
  // included.
  Eigen::VectorXd real_roots(degree);
  Eigen::VectorXd imag_roots(degree);
  for (Eigen::Index i = 0; i < degree; ++i) {
    real_roots(i) = roots[i].real();
    imag_roots(i) = roots[i].imag();
  }
  SetRoots(real_roots, imag_roots, real, imag);
  return true;
}

}  // namespace zephal
