/*
 * Tests the root solvers on polynomials with known roots. It covers the bit-exact results of the
 * closed forms and the agreement of both general solvers on cubics and quartics with real, complex
 * and reduced-degree cases. It also covers the single zero root of the companion method, outputs
 * left untouched on false, a null output not blocking the other, and the size checks that abort.
 */
#include "estimators/polynomial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <vector>

namespace zephal {
namespace {

// Builds a coefficient vector from a brace list, highest degree first.
Eigen::VectorXd Coeffs(std::initializer_list<double> values) {
  Eigen::VectorXd coeffs(values.size());
  std::copy(values.begin(), values.end(), coeffs.data());
  return coeffs;
}

// The signature shared by all four solvers, so one loop can run both general solvers over the same
// cases.
typedef bool (*Solver)(const Eigen::VectorXd&, Eigen::VectorXd*,
                       Eigen::VectorXd*);

// Roots sorted by real then imaginary part, for order-free comparison.
std::vector<std::complex<double>> SortedRoots(const Eigen::VectorXd& real,
                                              const Eigen::VectorXd& imag) {
  EXPECT_EQ(real.size(), imag.size());
  std::vector<std::complex<double>> roots;
  for (Eigen::Index i = 0; i < real.size(); ++i) {
    roots.emplace_back(real(i), imag(i));
  }
  // Real parts within 1e-6 count as equal, so a computed conjugate pair whose real parts differ by
  // rounding still sorts by imaginary part and lines up with the exact expected order.
  std::sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) {
    if (std::abs(a.real() - b.real()) > 1e-6) return a.real() < b.real();
    return a.imag() < b.imag();
  });
  return roots;
}

void ExpectRoots(Solver solver, const Eigen::VectorXd& coeffs,
                 std::vector<std::complex<double>> expected) {
  Eigen::VectorXd real;
  Eigen::VectorXd imag;
  ASSERT_TRUE(solver(coeffs, &real, &imag)) << coeffs.transpose();
  const std::vector<std::complex<double>> roots = SortedRoots(real, imag);
  ASSERT_EQ(roots.size(), expected.size()) << coeffs.transpose();
  // The expected roots are exact, so strict comparison gives the same order as the tolerant sort
  // above.
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
    if (a.real() != b.real()) return a.real() < b.real();
    return a.imag() < b.imag();
  });
  for (size_t i = 0; i < roots.size(); ++i) {
    EXPECT_NEAR(roots[i].real(), expected[i].real(), 1e-8)
        << coeffs.transpose();
    EXPECT_NEAR(roots[i].imag(), expected[i].imag(), 1e-8)
        << coeffs.transpose();
  }
}

TEST(Polynomial, TrimZeros) {
  EXPECT_EQ(TrimLeadingZeros(Coeffs({0, 0, 1, 0})), Coeffs({1, 0}));
  EXPECT_EQ(TrimTrailingZeros(Coeffs({0, 1, 0, 0})), Coeffs({0, 1}));
  EXPECT_EQ(TrimLeadingZeros(Coeffs({0, 0})).size(), 0);
  EXPECT_EQ(TrimTrailingZeros(Coeffs({0, 0})).size(), 0);
  // NaN is not equal to 0, so it stops the trimming and the size stays 2.
  EXPECT_EQ(TrimLeadingZeros(Coeffs({std::nan(""), 1})).size(), 2);
}

TEST(Polynomial, ClosedFormsFollowTheCancellationFreeFormulas) {
  Eigen::VectorXd real;
  Eigen::VectorXd imag;
  ASSERT_TRUE(SolveQuadraticPolynomial(Coeffs({1, -3, 2}), &real, &imag));
  // EXPECT_EQ demands bit-exact values; for b = -3 the cancellation-free forms give 4 / 4 and 4 /
  // 2.
  EXPECT_EQ(real, Coeffs({1, 2}));
  EXPECT_EQ(imag, Coeffs({0, 0}));
  ASSERT_TRUE(SolveQuadraticPolynomial(Coeffs({1, 3, 2}), &real, &imag));
  // b = 3 takes the other branch: (-3 - 1) / 2 = -2 and 4 / (-4) = -1.
  EXPECT_EQ(real, Coeffs({-2, -1}));
  ASSERT_TRUE(SolveQuadraticPolynomial(Coeffs({1, 2, 5}), &real, &imag));
  EXPECT_EQ(real, Coeffs({-1, -1}));
  EXPECT_EQ(imag, Coeffs({2, -2}));
  ASSERT_TRUE(SolveQuadraticPolynomial(Coeffs({1, 0, 0}), &real, &imag));
  EXPECT_EQ(real, Coeffs({0}));
  EXPECT_EQ(imag, Coeffs({0}));
  // a = 0 drops to the linear 2x + 4, with root -2.
  ASSERT_TRUE(SolveQuadraticPolynomial(Coeffs({0, 2, 4}), &real, &imag));
  EXPECT_EQ(real, Coeffs({-2}));
  ASSERT_TRUE(SolveLinearPolynomial(Coeffs({2, -3}), &real, &imag));
  EXPECT_EQ(real, Coeffs({1.5}));
  EXPECT_EQ(imag, Coeffs({0}));
}

TEST(Polynomial, FalseLeavesOutputsUntouched) {
  const Eigen::VectorXd kUntouched = Coeffs({42});
  for (Solver solver : {CompanionMatrixRoots, DurandKernerRoots}) {
    for (const Eigen::VectorXd& coeffs :
         {Coeffs({0, 0, 0, 0}), Coeffs({0, 0, 0, 5}), Coeffs({0, 7})}) {
      Eigen::VectorXd real = kUntouched;
      Eigen::VectorXd imag = kUntouched;
      EXPECT_FALSE(solver(coeffs, &real, &imag)) << coeffs.transpose();
      EXPECT_EQ(real, kUntouched);
      EXPECT_EQ(imag, kUntouched);
    }
  }
  Eigen::VectorXd real = kUntouched;
  EXPECT_FALSE(SolveLinearPolynomial(Coeffs({0, 1}), &real, nullptr));
  // a = b = 0 reaches the linear case with a zero leading coefficient, so this fails as well.
  EXPECT_FALSE(SolveQuadraticPolynomial(Coeffs({0, 0, 1}), &real, nullptr));
  EXPECT_EQ(real, kUntouched);
}

TEST(Polynomial, GeneralSolversFindKnownRoots) {
  typedef std::complex<double> C;
  const double h = std::sqrt(0.5);
  struct Case {
    Eigen::VectorXd coeffs;
    std::vector<C> roots;
  };
  // The first case trims to x - 3; x⁴ + 1 has the four roots ±h ± hi; 2x³ - 2x² + 4x - 4 factors
  // as 2(x - 1)(x² + 2).
  const std::vector<Case> kCases = {
      {Coeffs({0, 0, 1, -3}), {3}},
      {Coeffs({1, -6, 11, -6}), {1, 2, 3}},
      {Coeffs({0, 1, -6, 11, -6}), {1, 2, 3}},
      {Coeffs({1, 0, 0, 0, 1}), {{h, h}, {h, -h}, {-h, h}, {-h, -h}}},
      {Coeffs({1, -10, 35, -50, 24}), {1, 2, 3, 4}},
      {Coeffs({2, -2, 4, -4}), {1, {0, std::sqrt(2)}, {0, -std::sqrt(2)}}},
  };
  for (Solver solver : {CompanionMatrixRoots, DurandKernerRoots}) {
    for (const Case& c : kCases) {
      ExpectRoots(solver, c.coeffs, c.roots);
    }
  }
}

TEST(Polynomial, CompanionMatrixReportsTheZeroRootOnce) {
  typedef std::complex<double> C;
  // x³ - x² = x²(x - 1) has a double root at 0, yet only {1, 0} comes back; 2x³ gives just {0}.
  ExpectRoots(CompanionMatrixRoots, Coeffs({1, -1, 0, 0}), {1, 0});
  ExpectRoots(CompanionMatrixRoots, Coeffs({1, 0, 1, 0}),
              {C(0, 1), C(0, -1), 0});
  ExpectRoots(CompanionMatrixRoots, Coeffs({2, 0, 0, 0}), {0});
  // Durand-Kerner keeps the multiplicity.
  ExpectRoots(DurandKernerRoots, Coeffs({1, 0, 1, 0}), {C(0, 1), C(0, -1), 0});
}

TEST(Polynomial, NullOutputStillFillsTheOther) {
  Eigen::VectorXd real;
  Eigen::VectorXd imag;
  ASSERT_TRUE(CompanionMatrixRoots(Coeffs({1, -6, 11, -6}), &real, nullptr));
  EXPECT_EQ(real.size(), 3);
  ASSERT_TRUE(DurandKernerRoots(Coeffs({1, -6, 11, -6}), nullptr, &imag));
  // The cubic's roots 1, 2 and 3 are real, so the imaginary parts must vanish.
  EXPECT_NEAR(imag.norm(), 0, 1e-8);
}

TEST(PolynomialDeathTest, WrongSizesFail) {
  Eigen::VectorXd real;
  // The death messages match the text of the CHECK macros in the solvers.
  EXPECT_DEATH(SolveLinearPolynomial(Coeffs({1}), &real, nullptr),
               "coeffs.size\\(\\) == 2");
  EXPECT_DEATH(SolveQuadraticPolynomial(Coeffs({1, 2}), &real, nullptr),
               "coeffs.size\\(\\) == 3");
  EXPECT_DEATH(CompanionMatrixRoots(Coeffs({1}), &real, nullptr),
               "coeffs_all.size\\(\\) >= 2");
  EXPECT_DEATH(DurandKernerRoots(Coeffs({1}), &real, nullptr),
               "coeffs_all.size\\(\\) >= 2");
}

}  // namespace
}  // namespace zephal
