#include "estimators/essential_matrix_five_point_polynomials.h"

#include <Eigen/Cholesky>

namespace zephal {
namespace five_point {
namespace {

typedef TrivariatePolynomial<1> Linear;
typedef TrivariatePolynomial<2> Quadratic;
typedef TrivariatePolynomial<3> Cubic;

// Exponents of x, y and z of the monomial of each constraint-matrix column.
constexpr int kMonomials[20][3] = {
    {3, 0, 0}, {0, 3, 0}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 0}, {0, 2, 1},
    {0, 2, 0}, {1, 1, 1}, {1, 1, 0}, {1, 0, 2}, {1, 0, 1}, {1, 0, 0}, {0, 1, 2},
    {0, 1, 1}, {0, 1, 0}, {0, 0, 3}, {0, 0, 2}, {0, 0, 1}, {0, 0, 0}};

void SetConstraintRow(const Cubic& constraint, int row, ConstraintMatrix* A) {
  for (int col = 0; col < 20; ++col) {
    const int* e = kMonomials[col];
    (*A)(row, col) = constraint.coeff(e[0], e[1], e[2]);
  }
}

// c(0)·z² + c(1)·z + c(2) from three consecutive entries of a row of G.
UnivariatePolynomial<2> QuadraticOfRow(const Eigen::Matrix<double, 10, 10>& G,
                                       int row, int first_col) {
  return {G(row, first_col + 2), G(row, first_col + 1), G(row, first_col)};
}

UnivariatePolynomial<3> CubicOfRow(const Eigen::Matrix<double, 10, 10>& G,
                                   int row, int first_col) {
  return {G(row, first_col + 3), G(row, first_col + 2), G(row, first_col + 1),
          G(row, first_col)};
}

}  // namespace

ConstraintMatrix ExpandConstraints(const NullSpaceBasis& basis) {
  Linear E[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      E[r][c] = Linear::Affine(basis[0](r, c), basis[1](r, c), basis[2](r, c),
                               basis[3](r, c));
    }
  }

  ConstraintMatrix A;
  SetConstraintRow(Determinant3x3<Linear, Linear, Linear>(
                       {E[0][0], E[1][0], E[2][0]}, {E[0][1], E[1][1], E[2][1]},
                       {E[0][2], E[1][2], E[2][2]}),
                   0, &A);

  Quadratic EEt[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = r; c < 3; ++c) {
      EEt[r][c] = E[r][0] * E[c][0] + E[r][1] * E[c][1] + E[r][2] * E[c][2];
      EEt[c][r] = EEt[r][c];
    }
  }
  const Quadratic half_trace = 0.5 * (EEt[0][0] + EEt[1][1] + EEt[2][2]);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const Cubic entry = EEt[r][0] * E[0][c] + EEt[r][1] * E[1][c] +
                          EEt[r][2] * E[2][c] - half_trace * E[r][c];
      SetConstraintRow(entry, 1 + 3 * r + c, &A);
    }
  }
  return A;
}

namespace {

// The constraint residuals A·m(a) and their Jacobian with respect to a, where
// column c of A multiplies x^i·y^j·z^k·w^(3−i−j−k) for its exponents (i, j, k).
void EvaluateHomogeneous(const ConstraintMatrix& A, const Eigen::Vector4d& a,
                         Eigen::Matrix<double, 10, 1>* residuals,
                         Eigen::Matrix<double, 10, 4>* jacobian) {
  // powers[v][e] = a(v)^e for e = 0 … 3.
  double powers[4][4];
  for (int v = 0; v < 4; ++v) {
    powers[v][0] = 1;
    for (int e = 1; e < 4; ++e) powers[v][e] = powers[v][e - 1] * a(v);
  }
  Eigen::Matrix<double, 20, 1> monomials;
  Eigen::Matrix<double, 20, 4> derivatives;
  for (int col = 0; col < 20; ++col) {
    const int e[4] = {
        kMonomials[col][0], kMonomials[col][1], kMonomials[col][2],
        3 - kMonomials[col][0] - kMonomials[col][1] - kMonomials[col][2]};
    monomials(col) =
        powers[0][e[0]] * powers[1][e[1]] * powers[2][e[2]] * powers[3][e[3]];
    for (int v = 0; v < 4; ++v) {
      double derivative = e[v] == 0 ? 0.0 : e[v] * powers[v][e[v] - 1];
      for (int u = 0; u < 4; ++u) {
        if (u != v) derivative *= powers[u][e[u]];
      }
      derivatives(col, v) = derivative;
    }
  }
  *residuals = A.lazyProduct(monomials);
  *jacobian = A.lazyProduct(derivatives);
}

}  // namespace

Eigen::Vector4d RefineSolution(const ConstraintMatrix& A,
                               const Eigen::Vector4d& a_initial) {
  constexpr int kNumIterations = 3;
  Eigen::Vector4d a = a_initial.normalized();
  Eigen::Matrix<double, 10, 1> residuals;
  Eigen::Matrix<double, 10, 4> jacobian;
  EvaluateHomogeneous(A, a, &residuals, &jacobian);
  for (int iteration = 0; iteration < kNumIterations; ++iteration) {
    // Steps orthogonal to a only: the constraints are homogeneous, so a step
    // along a changes nothing. The term a·aᵀ makes the system regular.
    const Eigen::Matrix4d tangent =
        Eigen::Matrix4d::Identity() - a * a.transpose();
    const Eigen::Matrix<double, 10, 4> J = jacobian * tangent;
    const Eigen::Matrix4d normal = J.transpose() * J + a * a.transpose();
    const Eigen::Vector4d step =
        normal.ldlt().solve(-(J.transpose() * residuals));
    const Eigen::Vector4d tangent_step = tangent * step;
    // Converged: a further step would not change a.
    if (!(tangent_step.norm() > 1e-15)) break;
    const Eigen::Vector4d candidate = (a + tangent_step).normalized();
    Eigen::Matrix<double, 10, 1> candidate_residuals;
    Eigen::Matrix<double, 10, 4> candidate_jacobian;
    if (!candidate.allFinite()) break;
    EvaluateHomogeneous(A, candidate, &candidate_residuals,
                        &candidate_jacobian);
    if (!(candidate_residuals.squaredNorm() < residuals.squaredNorm())) break;
    a = candidate;
    residuals = candidate_residuals;
    jacobian = candidate_jacobian;
  }
  return a;
}

HiddenVariableSystem EliminateXAndY(const Eigen::Matrix<double, 10, 10>& G) {
  // Row p of [I | G] reads (monomial p) + Σ G(p, c)·m_c = 0 over
  // m = (xz², xz, x, yz², yz, y, z³, z², z, 1). The rows of x²z and x²,
  // y²z and y², xyz and xy differ by a factor z in their leading monomial,
  // so row p minus z times row q leaves only x, y and z.
  const UnivariatePolynomial<1> z{0.0, 1.0};
  const int kRowPairs[3][2] = {{4, 5}, {6, 7}, {8, 9}};
  HiddenVariableSystem system;
  for (int i = 0; i < 3; ++i) {
    const int p = kRowPairs[i][0];
    const int q = kRowPairs[i][1];
    system.x[i] = QuadraticOfRow(G, p, 0) - z * QuadraticOfRow(G, q, 0);
    system.y[i] = QuadraticOfRow(G, p, 3) - z * QuadraticOfRow(G, q, 3);
    system.one[i] = CubicOfRow(G, p, 6) - z * CubicOfRow(G, q, 6);
  }
  return system;
}

Eigen::Matrix3d HiddenVariableSystem::Evaluate(double z) const {
  Eigen::Matrix3d M;
  for (int i = 0; i < 3; ++i) M.row(i) << x[i](z), y[i](z), one[i](z);
  return M;
}

UnivariatePolynomial<10> HiddenVariableSystem::Determinant() const {
  return Determinant3x3(x, y, one);
}

}  // namespace five_point
}  // namespace zephal
