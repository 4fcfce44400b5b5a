#ifndef ZEPHAL_ESTIMATORS_FIXED_DEGREE_POLYNOMIAL_H_
#define ZEPHAL_ESTIMATORS_FIXED_DEGREE_POLYNOMIAL_H_

// Polynomials of a fixed maximum degree whose coefficients live in fixed-size
// arrays, so that the minimal solvers can expand their polynomial systems at
// run time (products, sums, determinants of polynomial matrices) without
// allocation and without hand-expanded coefficient formulas.
//
// The degree is part of the type: multiplying a degree-a by a degree-b
// polynomial gives the type of degree a + b, and a sum takes the larger
// degree. Coefficients of terms above a polynomial's actual degree are zero.

#include <Eigen/Core>
#include <algorithm>
#include <array>
#include <initializer_list>

namespace zephal {

// p(z) = Σ coeff(k)·z^k for k = 0 … kDegree (lowest degree first).
template <int kDegree>
class UnivariatePolynomial {
 public:
  static_assert(kDegree >= 0, "a polynomial has a non-negative degree");
  static constexpr int kNumCoeffs = kDegree + 1;

  UnivariatePolynomial() { coeffs_.fill(0.0); }

  // From the coefficients of z^0, z^1, … in this order; missing ones are 0.
  UnivariatePolynomial(std::initializer_list<double> lowest_first) {
    coeffs_.fill(0.0);
    std::copy_n(lowest_first.begin(),
                std::min<size_t>(lowest_first.size(), kNumCoeffs),
                coeffs_.begin());
  }

  // The coefficient of z^k.
  double& coeff(int k) { return coeffs_[k]; }
  double coeff(int k) const { return coeffs_[k]; }

  // Horner evaluation from the highest term down.
  double operator()(double z) const {
    double value = coeffs_[kDegree];
    for (int k = kDegree - 1; k >= 0; --k) value = value * z + coeffs_[k];
    return value;
  }

  // The coefficients from z^kDegree down to z^0, as root finders take them.
  Eigen::Matrix<double, kNumCoeffs, 1> HighestFirst() const {
    Eigen::Matrix<double, kNumCoeffs, 1> highest_first;
    for (int k = 0; k < kNumCoeffs; ++k) {
      highest_first(k) = coeffs_[kDegree - k];
    }
    return highest_first;
  }

  UnivariatePolynomial operator-() const {
    UnivariatePolynomial negated;
    for (int k = 0; k < kNumCoeffs; ++k) negated.coeffs_[k] = -coeffs_[k];
    return negated;
  }

  UnivariatePolynomial operator*(double scale) const {
    UnivariatePolynomial scaled;
    for (int k = 0; k < kNumCoeffs; ++k) scaled.coeffs_[k] = scale * coeffs_[k];
    return scaled;
  }

  template <int kOther>
  UnivariatePolynomial<kDegree + kOther> operator*(
      const UnivariatePolynomial<kOther>& other) const {
    UnivariatePolynomial<kDegree + kOther> product;
    for (int a = 0; a <= kDegree; ++a) {
      for (int b = 0; b <= kOther; ++b) {
        product.coeff(a + b) += coeffs_[a] * other.coeff(b);
      }
    }
    return product;
  }

  template <int kOther>
  UnivariatePolynomial<std::max(kDegree, kOther)> operator+(
      const UnivariatePolynomial<kOther>& other) const {
    UnivariatePolynomial<std::max(kDegree, kOther)> sum;
    for (int k = 0; k <= kDegree; ++k) sum.coeff(k) += coeffs_[k];
    for (int k = 0; k <= kOther; ++k) sum.coeff(k) += other.coeff(k);
    return sum;
  }

  template <int kOther>
  UnivariatePolynomial<std::max(kDegree, kOther)> operator-(
      const UnivariatePolynomial<kOther>& other) const {
    return *this + (-other);
  }

 private:
  std::array<double, kNumCoeffs> coeffs_;
};

namespace internal {

constexpr int NumTrivariateTerms(int degree) {
  return (degree + 1) * (degree + 2) * (degree + 3) / 6;
}

// Position of x^i·y^j·z^k in the graded order of TrivariatePolynomial.
constexpr int TrivariateTermIndex(int i, int j, int k) {
  return NumTrivariateTerms(i + j + k - 1) + (j + k) * (j + k + 1) / 2 + k;
}

struct Exponents {
  int x = 0;
  int y = 0;
  int z = 0;
};

// The exponents of every term of a degree-kDegree polynomial, in order.
template <int kDegree>
struct TrivariateTerms {
  constexpr TrivariateTerms() {
    int n = 0;
    for (int d = 0; d <= kDegree; ++d) {
      for (int i = d; i >= 0; --i) {
        for (int k = 0; k <= d - i; ++k) {
          exponents[n].x = i;
          exponents[n].y = d - i - k;
          exponents[n].z = k;
          ++n;
        }
      }
    }
  }
  Exponents exponents[NumTrivariateTerms(kDegree)] = {};
};

template <int kDegree>
constexpr TrivariateTerms<kDegree> kTrivariateTerms{};

// index[a][b]: the term of a product that term a of the degree-kA factor and
// term b of the degree-kB factor contribute to.
template <int kA, int kB>
struct TrivariateProductTable {
  constexpr TrivariateProductTable() {
    for (int a = 0; a < NumTrivariateTerms(kA); ++a) {
      for (int b = 0; b < NumTrivariateTerms(kB); ++b) {
        const Exponents& ea = kTrivariateTerms<kA>.exponents[a];
        const Exponents& eb = kTrivariateTerms<kB>.exponents[b];
        index[a][b] =
            TrivariateTermIndex(ea.x + eb.x, ea.y + eb.y, ea.z + eb.z);
      }
    }
  }
  int index[NumTrivariateTerms(kA)][NumTrivariateTerms(kB)] = {};
};

template <int kA, int kB>
constexpr TrivariateProductTable<kA, kB> kTrivariateProductTable{};

}  // namespace internal

// p(x, y, z) = Σ coeff(i, j, k)·x^i·y^j·z^k over i + j + k ≤ kDegree.
//
// The terms are stored in graded order (all terms of degree d before those of
// degree d + 1; inside one degree by falling power of x, then rising power of
// z), an order that does not depend on kDegree, so a polynomial of lower
// degree is a prefix of one of higher degree. Products go through index
// tables computed at compile time.
template <int kDegree>
class TrivariatePolynomial {
 public:
  static_assert(kDegree >= 0, "a polynomial has a non-negative degree");
  static constexpr int kNumTerms = internal::NumTrivariateTerms(kDegree);

  TrivariatePolynomial() { coeffs_.fill(0.0); }

  // The affine polynomial a·x + b·y + c·z + d.
  static TrivariatePolynomial Affine(double a, double b, double c, double d) {
    TrivariatePolynomial affine;
    affine.coeff(1, 0, 0) = a;
    affine.coeff(0, 1, 0) = b;
    affine.coeff(0, 0, 1) = c;
    affine.coeff(0, 0, 0) = d;
    return affine;
  }

  double& coeff(int i, int j, int k) {
    return coeffs_[internal::TrivariateTermIndex(i, j, k)];
  }
  double coeff(int i, int j, int k) const {
    return coeffs_[internal::TrivariateTermIndex(i, j, k)];
  }

  double operator()(double x, double y, double z) const {
    double value = 0;
    for (int n = 0; n < kNumTerms; ++n) {
      const internal::Exponents& e =
          internal::kTrivariateTerms<kDegree>.exponents[n];
      value += coeffs_[n] * IntPow(x, e.x) * IntPow(y, e.y) * IntPow(z, e.z);
    }
    return value;
  }

  TrivariatePolynomial operator-() const { return *this * -1.0; }

  TrivariatePolynomial operator*(double scale) const {
    TrivariatePolynomial scaled;
    for (int n = 0; n < kNumTerms; ++n) scaled.coeffs_[n] = scale * coeffs_[n];
    return scaled;
  }

  template <int kOther>
  TrivariatePolynomial<kDegree + kOther> operator*(
      const TrivariatePolynomial<kOther>& other) const {
    constexpr const auto& table =
        internal::kTrivariateProductTable<kDegree, kOther>;
    TrivariatePolynomial<kDegree + kOther> product;
    for (int a = 0; a < kNumTerms; ++a) {
      for (int b = 0; b < TrivariatePolynomial<kOther>::kNumTerms; ++b) {
        product.coeffs_[table.index[a][b]] += coeffs_[a] * other.coeffs_[b];
      }
    }
    return product;
  }

  template <int kOther>
  TrivariatePolynomial<std::max(kDegree, kOther)> operator+(
      const TrivariatePolynomial<kOther>& other) const {
    TrivariatePolynomial<std::max(kDegree, kOther)> sum;
    for (int n = 0; n < kNumTerms; ++n) sum.coeffs_[n] += coeffs_[n];
    for (int n = 0; n < TrivariatePolynomial<kOther>::kNumTerms; ++n) {
      sum.coeffs_[n] += other.coeffs_[n];
    }
    return sum;
  }

  template <int kOther>
  TrivariatePolynomial<std::max(kDegree, kOther)> operator-(
      const TrivariatePolynomial<kOther>& other) const {
    return *this + (-other);
  }

 private:
  template <int>
  friend class TrivariatePolynomial;

  static double IntPow(double base, int exponent) {
    double power = 1;
    for (int e = 0; e < exponent; ++e) power *= base;
    return power;
  }

  std::array<double, kNumTerms> coeffs_;
};

template <int kDegree>
UnivariatePolynomial<kDegree> operator*(
    double scale, const UnivariatePolynomial<kDegree>& p) {
  return p * scale;
}

template <int kDegree>
TrivariatePolynomial<kDegree> operator*(
    double scale, const TrivariatePolynomial<kDegree>& p) {
  return p * scale;
}

// Determinant of the 3x3 matrix whose row r is (a[r], b[r], c[r]), expanded
// along the first row. The entries may be numbers or polynomials of any of
// the types above; each column may have its own degree.
template <typename A, typename B, typename C>
auto Determinant3x3(const std::array<A, 3>& a, const std::array<B, 3>& b,
                    const std::array<C, 3>& c) {
  return a[0] * (b[1] * c[2] - b[2] * c[1]) -
         b[0] * (a[1] * c[2] - a[2] * c[1]) +
         c[0] * (a[1] * b[2] - a[2] * b[1]);
}

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_FIXED_DEGREE_POLYNOMIAL_H_
