/*
 * Computes a camera pose from four or more 2D-3D correspondences by writing each world point as a
 * weighted sum of four control points and solving for those control points in camera coordinates.
 * Compute drives a fixed order on one EPnP object: control points and barycentric weights, then
 * the 12x12 matrix MᵀM whose four smallest singular vectors form the kernel, then three starting
 * kernel weights, each refined by Gauss-Newton against the control-point distances and turned into
 * a pose. The pose with the smallest summed reprojection distance is returned as [R | t]. The rows
 * of M use the 2D points directly, as image coordinates of a camera with unit focal length and
 * zero principal point.
 */
#include "estimators/epnp.h"

#include <glog/logging.h>

#include <Eigen/Dense>
#include <array>
#include <cmath>
#include <limits>

#include "estimators/utils.h"

namespace zephal {
namespace {

// L6x10 maps the ten pairwise products of the four kernel weights to the six squared control-point
// distances.
typedef Eigen::Matrix<double, 6, 10> Matrix6x10d;
typedef Eigen::Matrix<double, 6, 1> Vector6d;
typedef Eigen::Matrix<double, 12, 1> Vector12d;
typedef Eigen::Matrix<double, 12, 12> Matrix12d;

// Every decomposition here goes through one dynamic-size SVD and one
// dynamic-size QR: each fixed size would instantiate Eigen's whole SVD (with
// its QR preconditioners) once more, which made this the slowest file of the
// project to compile. The matrices are small and EPnP runs only to refine a
// pose, so the heap allocations cost nothing that shows.
typedef Eigen::JacobiSVD<Eigen::MatrixXd> SVD;

// The least-squares solution of A x = b of least norm.
Eigen::VectorXd SolveLeastSquares(const Eigen::MatrixXd& A,
                                  const Eigen::VectorXd& b) {
  // Serves the 6x4, 6x3 and 6x5 systems of the three approximations; thin factors are enough for
  // solve.
  return SVD(A, Eigen::ComputeThinU | Eigen::ComputeThinV).solve(b);
}

// The pose of one approximation and its summed reprojection distance.
struct Approximation {
  Eigen::Matrix3d R;
  Eigen::Vector3d t;
  double error = 0;
};

// One EPnP estimation; the working state lives for a single call.
class EPnP {
 public:
  // Only references to the inputs are kept, so the inputs must outlive the object; Estimate checks
  // that they have equal length.
  EPnP(const std::vector<Eigen::Vector2d>& points2D,
       const std::vector<Eigen::Vector3d>& points3D)
      : points2D_(points2D), points3D_(points3D) {}

  // Returns false, leaving proj_matrix unwritten, when the control points are degenerate or MᵀM is
  // not finite.
  bool Compute(Eigen::Matrix3x4d* proj_matrix);

 private:
  bool ChooseControlPoints();
  bool ComputeBarycentricCoordinates();
  Matrix12d ComputeMtM() const;
  Matrix6x10d ComputeL6x10(const std::array<Vector12d, 4>& kernel) const;
  Vector6d ComputeRho() const;

  Eigen::Vector4d FindBetasApprox1(const Matrix6x10d& L6x10,
                                   const Vector6d& rho) const;
  Eigen::Vector4d FindBetasApprox2(const Matrix6x10d& L6x10,
                                   const Vector6d& rho) const;
  Eigen::Vector4d FindBetasApprox3(const Matrix6x10d& L6x10,
                                   const Vector6d& rho) const;
  void RunGaussNewton(const Matrix6x10d& L6x10, const Vector6d& rho,
                      Eigen::Vector4d* betas) const;

  Approximation ComputePose(const std::array<Vector12d, 4>& kernel,
                            const Eigen::Vector4d& betas);
  void ComputeCameraControlPoints(const std::array<Vector12d, 4>& kernel,
                                  const Eigen::Vector4d& betas);
  void ComputeCameraPoints();
  void SolveForSign();
  void EstimateRT(Eigen::Matrix3d* R, Eigen::Vector3d* t) const;
  double ComputeTotalReprojectionError(const Eigen::Matrix3d& R,
                                       const Eigen::Vector3d& t) const;

  const std::vector<Eigen::Vector2d>& points2D_;
  const std::vector<Eigen::Vector3d>& points3D_;
  // The points in camera coordinates for the current betas, rebuilt by each ComputePose.
  std::vector<Eigen::Vector3d> pcs_;
  // Per point, the four control-point weights; they sum to 1.
  std::vector<Eigen::Vector4d> alphas_;
  // Control points in world coordinates; entry 0 is the centroid of the 3D points.
  std::array<Eigen::Vector3d, 4> cws_;
  // Control points in camera coordinates, overwritten by each approximation in turn.
  std::array<Eigen::Vector3d, 4> ccs_;
};

bool EPnP::Compute(Eigen::Matrix3x4d* proj_matrix) {
  if (!ChooseControlPoints() || !ComputeBarycentricCoordinates()) {
    return false;
  }

  const Matrix12d MtM = ComputeMtM();
  if (!MtM.allFinite()) {
    return false;
  }
  // Singular values come in decreasing order, so columns 8 to 11 of the full U belong to the four
  // smallest.
  const SVD svd(Eigen::MatrixXd(MtM), Eigen::ComputeFullU);
  const Eigen::MatrixXd& U = svd.matrixU();
  // The kernel: the singular vectors of the four smallest singular values.
  const std::array<Vector12d, 4> kernel = {U.col(11), U.col(10), U.col(9),
                                           U.col(8)};

  const Matrix6x10d L6x10 = ComputeL6x10(kernel);
  const Vector6d rho = ComputeRho();

  std::array<Eigen::Vector4d, 3> betas = {FindBetasApprox1(L6x10, rho),
                                          FindBetasApprox2(L6x10, rho),
                                          FindBetasApprox3(L6x10, rho)};
  std::array<Approximation, 3> approximations;
  for (int i = 0; i < 3; ++i) {
    RunGaussNewton(L6x10, rho, &betas[i]);
    // ComputePose overwrites ccs_ and pcs_, so each approximation's pose and error are taken
    // before the next one replaces them.
    approximations[i] = ComputePose(kernel, betas[i]);
  }

  // Strict comparisons: a tie keeps the earlier approximation.
  int best = 0;
  // Example: errors 5, 5, 4 keep index 0 after the first test and then choose 2; errors 5, 5, 5
  // keep 0.
  if (approximations[0].error > approximations[1].error) {
    best = 1;
  }
  if (approximations[best].error > approximations[2].error) {
    best = 2;
  }
  proj_matrix->leftCols<3>() = approximations[best].R;
  proj_matrix->col(3) = approximations[best].t;
  return true;
}

bool EPnP::ChooseControlPoints() {
  const double num_points = static_cast<double>(points3D_.size());
  cws_[0].setZero();
  for (const Eigen::Vector3d& point : points3D_) {
    cws_[0] += point;
  }
  // Divides by the point count; Estimate checks there are at least four points.
  cws_[0] /= num_points;

  // The scatter matrix of the centred points; its principal axes give the directions of the other
  // three control points.
  Eigen::Matrix3d AtA = Eigen::Matrix3d::Zero();
  for (const Eigen::Vector3d& point : points3D_) {
    const Eigen::Vector3d centred = point - cws_[0];
    AtA += centred * centred.transpose();
  }
  if (!AtA.allFinite()) {
    return false;
  }

  const SVD svd(Eigen::MatrixXd(AtA), Eigen::ComputeFullU);
  const Eigen::VectorXd& singular_values = svd.singularValues();
  for (int i = 1; i < 4; ++i) {
    // Each control point sits on a principal axis at the RMS spread along it: a singular value of
    // 400 over 100 points gives k = sqrt(4) = 2.
    const double k = std::sqrt(singular_values(i - 1) / num_points);
    cws_[i] = cws_[0] + k * svd.matrixU().col(i - 1);
  }
  return true;
}

bool EPnP::ComputeBarycentricCoordinates() {
  Eigen::Matrix3d CC;
  for (int i = 0; i < 3; ++i) {
    CC.col(i) = cws_[i + 1] - cws_[0];
  }
  // Coinciding, collinear or coplanar points give a zero singular value, which puts a control
  // point on the centroid and makes CC singular; the rank test catches this before the inverse is
  // taken.
  if (Eigen::MatrixXd(CC).colPivHouseholderQr().rank() < 3) {
    return false;
  }
  const Eigen::Matrix3d CC_inv = CC.inverse();

  alphas_.resize(points2D_.size());
  for (size_t i = 0; i < points3D_.size(); ++i) {
    // The weights solve point = cws_[0] + CC·alpha, and the first weight makes all four sum to 1,
    // so each point is the weighted sum of the four control points.
    const Eigen::Vector3d alpha = CC_inv * (points3D_[i] - cws_[0]);
    alphas_[i] << 1.0 - alpha(0) - alpha(1) - alpha(2), alpha(0), alpha(1),
        alpha(2);
  }
  return true;
}

Matrix12d EPnP::ComputeMtM() const {
  // MᵀM accumulated over the two rows of each correspondence, without
  // building the 2n x 12 matrix M.
  Matrix12d MtM = Matrix12d::Zero();
  Vector12d row_x;
  Vector12d row_y;
  for (size_t i = 0; i < points3D_.size(); ++i) {
    const Eigen::Vector2d& point2D = points2D_[i];
    for (int j = 0; j < 4; ++j) {
      const double alpha = alphas_[i][j];
      // The two rows state u·z = x and v·z = y for the camera point Σ alpha_j·ccs_[j], both linear
      // in the 12 control-point coordinates.
      row_x.segment<3>(3 * j) << alpha, 0.0, -alpha * point2D(0);
      row_y.segment<3>(3 * j) << 0.0, alpha, -alpha * point2D(1);
    }
    // Only the upper triangle is accumulated; the return expands it to the full symmetric matrix.
    MtM.selfadjointView<Eigen::Upper>().rankUpdate(row_x);
    MtM.selfadjointView<Eigen::Upper>().rankUpdate(row_y);
  }
  return MtM.selfadjointView<Eigen::Upper>();
}

Matrix6x10d EPnP::ComputeL6x10(const std::array<Vector12d, 4>& kernel) const {
  // dv[k][m]: difference of control points j and l of kernel vector k, for
  // the six pairs (j, l) in order.
  std::array<std::array<Eigen::Vector3d, 6>, 4> dv;
  for (int k = 0; k < 4; ++k) {
    int m = 0;
    for (int j = 0; j < 3; ++j) {
      for (int l = j + 1; l < 4; ++l) {
        // Pairs run (0,1), (0,2), (0,3), (1,2), (1,3), (2,3), the same order as in ComputeRho, so
        // row m of L6x10 and rho(m) refer to the same pair.
        dv[k][m] = kernel[k].segment<3>(3 * j) - kernel[k].segment<3>(3 * l);
        ++m;
      }
    }
  }

  Matrix6x10d L6x10;
  for (int m = 0; m < 6; ++m) {
    // Row m expands the squared distance |Σ_k β_k·dv[k][m]|² into the ten products β_aβ_b in
    // betas10 order, with cross terms doubled.
    L6x10.row(m) << dv[0][m].dot(dv[0][m]), 2.0 * dv[0][m].dot(dv[1][m]),
        dv[1][m].dot(dv[1][m]), 2.0 * dv[0][m].dot(dv[2][m]),
        2.0 * dv[1][m].dot(dv[2][m]), dv[2][m].dot(dv[2][m]),
        2.0 * dv[0][m].dot(dv[3][m]), 2.0 * dv[1][m].dot(dv[3][m]),
        2.0 * dv[2][m].dot(dv[3][m]), dv[3][m].dot(dv[3][m]);
  }
  return L6x10;
}

Vector6d EPnP::ComputeRho() const {
  Vector6d rho;
  int m = 0;
  for (int j = 0; j < 3; ++j) {
    for (int l = j + 1; l < 4; ++l) {
      // A rigid motion keeps distances, so these world-frame squared distances are the targets for
      // the camera-frame control points.
      rho(m) = (cws_[j] - cws_[l]).squaredNorm();
      ++m;
    }
  }
  return rho;
}

// betas10 = [B11 B12 B22 B13 B23 B33 B14 B24 B34 B44]
// Approximation 1 solves for [B11 B12 B13 B14].
Eigen::Vector4d EPnP::FindBetasApprox1(const Matrix6x10d& L6x10,
                                       const Vector6d& rho) const {
  Eigen::Matrix<double, 6, 4> L_6x4;
  for (int i = 0; i < 6; ++i) {
    L_6x4.row(i) << L6x10(i, 0), L6x10(i, 1), L6x10(i, 3), L6x10(i, 6);
  }
  const Eigen::Vector4d b4 = SolveLeastSquares(L_6x4, rho);

  Eigen::Vector4d betas;
  // B11 = β1² cannot be negative, so a negative B11 negates every product before they are divided
  // by β1; for example, b4 = (-4, 2, …) gives β1 = 2 and β2 = -1.
  if (b4[0] < 0) {
    betas[0] = std::sqrt(-b4[0]);
    betas[1] = -b4[1] / betas[0];
    betas[2] = -b4[2] / betas[0];
    betas[3] = -b4[3] / betas[0];
  } else {
    betas[0] = std::sqrt(b4[0]);
    betas[1] = b4[1] / betas[0];
    betas[2] = b4[2] / betas[0];
    betas[3] = b4[3] / betas[0];
  }
  return betas;
}

// Approximations 2 and 3 share how B1 and B2 follow from B11, B12, B22.
Eigen::Vector4d BetasFromB11B12B22(const double b11, const double b12,
                                   const double b22) {
  Eigen::Vector4d betas = Eigen::Vector4d::Zero();
  // A negative B11 also flips the sign of B22, and a B22 of the wrong sign gives β2 = 0; then the
  // sign of B12 = β1β2 sets the relative sign on β1. For example, (4, -6, 9) gives β = (-2, 3, 0,
  // 0).
  if (b11 < 0) {
    betas[0] = std::sqrt(-b11);
    betas[1] = (b22 < 0) ? std::sqrt(-b22) : 0.0;
  } else {
    betas[0] = std::sqrt(b11);
    betas[1] = (b22 > 0) ? std::sqrt(b22) : 0.0;
  }
  if (b12 < 0) {
    betas[0] = -betas[0];
  }
  return betas;
}

// Approximation 2 solves for [B11 B12 B22].
Eigen::Vector4d EPnP::FindBetasApprox2(const Matrix6x10d& L6x10,
                                       const Vector6d& rho) const {
  const Eigen::Vector3d b3 = SolveLeastSquares(L6x10.leftCols<3>(), rho);
  return BetasFromB11B12B22(b3[0], b3[1], b3[2]);
}

// Approximation 3 solves for [B11 B12 B22 B13 B23].
Eigen::Vector4d EPnP::FindBetasApprox3(const Matrix6x10d& L6x10,
                                       const Vector6d& rho) const {
  const Eigen::VectorXd b5 = SolveLeastSquares(L6x10.leftCols<5>(), rho);
  Eigen::Vector4d betas = BetasFromB11B12B22(b5[0], b5[1], b5[2]);
  // β3 comes from B13 = β1β3; β4 stays 0.
  betas[2] = b5[3] / betas[0];
  return betas;
}

void EPnP::RunGaussNewton(const Matrix6x10d& L6x10, const Vector6d& rho,
                          Eigen::Vector4d* betas) const {
  // Five fixed iterations with no convergence test.
  const int kNumIterations = 5;
  Eigen::Matrix<double, 6, 4> A;
  Vector6d b;
  for (int iteration = 0; iteration < kNumIterations; ++iteration) {
    const Eigen::Vector4d& bt = *betas;
    Eigen::Matrix<double, 10, 1> betas10;
    betas10 << bt[0] * bt[0], bt[0] * bt[1], bt[1] * bt[1], bt[0] * bt[2],
        bt[1] * bt[2], bt[2] * bt[2], bt[0] * bt[3], bt[1] * bt[3],
        bt[2] * bt[3], bt[3] * bt[3];
    for (int m = 0; m < 6; ++m) {
      const auto L = L6x10.row(m);
      // A is the Jacobian of the six quadratic distances with respect to the four betas, and b is
      // the residual rho − L·betas10, so each step adds the least-squares solution of A·Δ = b.
      A(m, 0) = 2 * L[0] * bt[0] + L[1] * bt[1] + L[3] * bt[2] + L[6] * bt[3];
      A(m, 1) = L[1] * bt[0] + 2 * L[2] * bt[1] + L[4] * bt[2] + L[7] * bt[3];
      A(m, 2) = L[3] * bt[0] + L[4] * bt[1] + 2 * L[5] * bt[2] + L[8] * bt[3];
      A(m, 3) = L[6] * bt[0] + L[7] * bt[1] + L[8] * bt[2] + 2 * L[9] * bt[3];
      b(m) = rho[m] - L.dot(betas10);
    }
    *betas +=
        Eigen::MatrixXd(A).colPivHouseholderQr().solve(Eigen::VectorXd(b));
  }
}

Approximation EPnP::ComputePose(const std::array<Vector12d, 4>& kernel,
                                const Eigen::Vector4d& betas) {
  // Order matters: the camera points are built from the control points, and the sign test reads
  // the first camera point.
  ComputeCameraControlPoints(kernel, betas);
  ComputeCameraPoints();
  SolveForSign();
  Approximation approximation;
  EstimateRT(&approximation.R, &approximation.t);
  approximation.error =
      ComputeTotalReprojectionError(approximation.R, approximation.t);
  return approximation;
}

void EPnP::ComputeCameraControlPoints(const std::array<Vector12d, 4>& kernel,
                                      const Eigen::Vector4d& betas) {
  for (int j = 0; j < 4; ++j) {
    ccs_[j].setZero();
    for (int k = 0; k < 4; ++k) {
      ccs_[j] += betas[k] * kernel[k].segment<3>(3 * j);
    }
  }
}

void EPnP::ComputeCameraPoints() {
  pcs_.resize(alphas_.size());
  for (size_t i = 0; i < alphas_.size(); ++i) {
    pcs_[i].setZero();
    for (int j = 0; j < 4; ++j) {
      pcs_[i] += alphas_[i][j] * ccs_[j];
    }
  }
}

// The kernel is known up to sign; the points must lie in front of the camera.
void EPnP::SolveForSign() {
  // Only the depth of the first point decides, and control points and camera points are flipped
  // together so they stay consistent.
  if (pcs_[0][2] < 0.0) {
    for (Eigen::Vector3d& cc : ccs_) {
      cc = -cc;
    }
    for (Eigen::Vector3d& pc : pcs_) {
      pc = -pc;
    }
  }
}

void EPnP::EstimateRT(Eigen::Matrix3d* R, Eigen::Vector3d* t) const {
  const double num_points = static_cast<double>(pcs_.size());
  Eigen::Vector3d pc0 = Eigen::Vector3d::Zero();
  Eigen::Vector3d pw0 = Eigen::Vector3d::Zero();
  for (size_t i = 0; i < pcs_.size(); ++i) {
    pc0 += pcs_[i];
    pw0 += points3D_[i];
  }
  pc0 /= num_points;
  pw0 /= num_points;

  Eigen::Matrix3d abt = Eigen::Matrix3d::Zero();
  for (size_t i = 0; i < pcs_.size(); ++i) {
    // The cross-covariance of the centred camera and world points; its SVD gives the rotation that
    // best aligns them (orthogonal Procrustes).
    abt += (pcs_[i] - pc0) * (points3D_[i] - pw0).transpose();
  }

  // The SVD leaves its outputs undefined on non-finite input; a weight
  // vector that broke down gives a NaN pose, whose error is then huge.
  if (!abt.allFinite()) {
    R->setConstant(std::numeric_limits<double>::quiet_NaN());
    t->setConstant(std::numeric_limits<double>::quiet_NaN());
    return;
  }

  const SVD svd(Eigen::MatrixXd(abt),
                Eigen::ComputeFullU | Eigen::ComputeFullV);
  const Eigen::Matrix3d abt_U = svd.matrixU();
  Eigen::Matrix3d abt_V = svd.matrixV();
  *R = abt_U * abt_V.transpose();
  // A determinant of −1 is a reflection; flipping the column of V for the smallest singular value
  // turns it into the closest rotation.
  if (R->determinant() < 0) {
    abt_V.col(2) = -abt_V.col(2);
    *R = abt_U * abt_V.transpose();
  }
  *t = pc0 - *R * pw0;
}

double EPnP::ComputeTotalReprojectionError(const Eigen::Matrix3d& R,
                                           const Eigen::Vector3d& t) const {
  Eigen::Matrix3x4d proj_matrix;
  proj_matrix.leftCols<3>() = R;
  proj_matrix.col(3) = t;

  std::vector<double> residuals;
  // One squared distance per correspondence; summing their square roots gives a total in the units
  // of points2D.
  SquaredReprojectionError(points2D_, points3D_, proj_matrix, &residuals);

  double reproj_error = 0.0;
  for (const double residual : residuals) {
    reproj_error += std::sqrt(residual);
  }
  return reproj_error;
}

}  // namespace

std::vector<EPnPEstimator::M_t> EPnPEstimator::Estimate(
    const std::vector<X_t>& points2D, const std::vector<Y_t>& points3D) {
  CHECK_GE(points2D.size(), 4);
  CHECK_EQ(points2D.size(), points3D.size());

  EPnP epnp(points2D, points3D);
  M_t proj_matrix;
  if (!epnp.Compute(&proj_matrix)) {
    // A degenerate configuration yields an empty list instead of a model.
    return {};
  }
  return {proj_matrix};
}

}  // namespace zephal
