/*
 * Checks the fixed-degree polynomial types against direct evaluation: products, sums and
 * differences of univariate and trivariate polynomials, the graded term index, and Determinant3x3
 * on a polynomial matrix. The inputs are random coefficients drawn from seeded generators.
 */
#include "estimators/fixed_degree_polynomial.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <random>

namespace zephal {
namespace {

TEST(UnivariatePolynomial, ProductSumAndEvaluationAgree) {
  const UnivariatePolynomial<2> p{1.0, -3.0, 2.0};  // 2z² − 3z + 1
  const UnivariatePolynomial<1> q{4.0, 0.5};        // 0.5z + 4
  const UnivariatePolynomial<3> product = p * q;
  // (1 − 3z + 2z²)(4 + 0.5z) = 4 − 11.5z + 6.5z² + z³, listed highest power first.
  EXPECT_EQ(product.HighestFirst(), Eigen::Vector4d(1.0, 6.5, -11.5, 4.0));
  for (const double z : {-2.0, 0.0, 0.7, 3.0}) {
    EXPECT_NEAR(product(z), p(z) * q(z), 1e-12);
    EXPECT_NEAR((p - q)(z), p(z) - q(z), 1e-12);
    EXPECT_NEAR((2.0 * q + p)(z), 2.0 * q(z) + p(z), 1e-12);
  }
}

TEST(TrivariatePolynomial, TermsAreInGradedOrder) {
  // 1, x, y, z, x², xy, xz, y², yz, z², x³ …
  EXPECT_EQ(internal::TrivariateTermIndex(0, 0, 0), 0);
  EXPECT_EQ(internal::TrivariateTermIndex(1, 0, 0), 1);
  EXPECT_EQ(internal::TrivariateTermIndex(0, 0, 1), 3);
  EXPECT_EQ(internal::TrivariateTermIndex(1, 1, 0), 5);
  EXPECT_EQ(internal::TrivariateTermIndex(0, 0, 2), 9);
  // x³ is the first degree-3 term, following the 1 + 3 + 6 = 10 terms of degrees 0 to 2.
  EXPECT_EQ(internal::TrivariateTermIndex(3, 0, 0), 10);
  // 10 + (3·4)/2 + 3 = 19, the last cubic term.
  EXPECT_EQ(internal::TrivariateTermIndex(0, 0, 3), 19);
  // 4·5·6/6 = 20 terms of degree at most 3.
  EXPECT_EQ(TrivariatePolynomial<3>::kNumTerms, 20);
}

TEST(TrivariatePolynomial, ProductsMatchPointwiseEvaluation) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const auto random_affine = [&] {
    return TrivariatePolynomial<1>::Affine(uniform(rng), uniform(rng),
                                           uniform(rng), uniform(rng));
  };
  const TrivariatePolynomial<1> a = random_affine();
  const TrivariatePolynomial<1> b = random_affine();
  const TrivariatePolynomial<1> c = random_affine();
  // a·b·c has degree 3 and 0.5·(a·b) degree 2; the sum takes the larger degree, 3.
  const TrivariatePolynomial<3> cubic = a * b * c - 0.5 * (a * b) + c;
  for (int trial = 0; trial < 5; ++trial) {
    const double x = uniform(rng), y = uniform(rng), z = uniform(rng);
    const double expected = a(x, y, z) * b(x, y, z) * c(x, y, z) -
                            0.5 * a(x, y, z) * b(x, y, z) + c(x, y, z);
    EXPECT_NEAR(cubic(x, y, z), expected, 1e-12);
  }
}

TEST(Determinant3x3, OfPolynomialMatrixIsDeterminantOfValues) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::array<UnivariatePolynomial<1>, 3> a, b;
  std::array<UnivariatePolynomial<2>, 3> c;
  for (int r = 0; r < 3; ++r) {
    a[r] = {uniform(rng), uniform(rng)};
    b[r] = {uniform(rng), uniform(rng)};
    c[r] = {uniform(rng), uniform(rng), uniform(rng)};
  }
  // The column degrees 1, 1 and 2 add up to 4, the degree of every product in the expansion.
  const UnivariatePolynomial<4> det = Determinant3x3(a, b, c);
  for (const double z : {-1.5, 0.0, 0.3, 2.0}) {
    Eigen::Matrix3d M;
    for (int r = 0; r < 3; ++r) M.row(r) << a[r](z), b[r](z), c[r](z);
    // Expanding first and then evaluating must match evaluating first and then taking the
    // determinant.
    EXPECT_NEAR(det(z), M.determinant(), 1e-12);
  }
}

}  // namespace
}  // namespace zephal
