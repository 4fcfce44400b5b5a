/*
 * Converts between relative camera poses and essential matrices, and derives quantities from E.
 * DecomposeEssential takes an SVD of E and returns two rotations and a unit translation.
 * PoseFromEssential runs the four poses built from them through CheiralityTest and keeps the one
 * with the most points in front of both cameras. EssentialFromAbsolutePoses reduces two absolute
 * poses to a relative one and then calls EssentialFromPose. A non-finite matrix is caught before
 * any SVD and answered with NaN.
 */
#include "estimators/essential_matrix_geometry.h"

#include <glog/logging.h>

#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <cmath>
#include <limits>

#include "estimators/pose.h"
#include "estimators/triangulation.h"

namespace zephal {
namespace {

// Fill value for outputs that have no meaning when E is not finite.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

bool DecomposeEssential(const Eigen::Matrix3d& E, Eigen::Matrix3d* R1,
                        Eigen::Matrix3d* R2, Eigen::Vector3d* t) {
  if (!E.allFinite()) {
    R1->setConstant(kNaN);
    R2->setConstant(kNaN);
    t->setConstant(kNaN);
    return false;
  }

  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(
      E, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix3d U = svd.matrixU();
  Eigen::Matrix3d Vt = svd.matrixV().transpose();
  // Negating a 3x3 matrix flips the sign of its determinant, so afterwards det U = det Vt = +1.
  // Since det W = +1 as well, both products below are proper rotations and not reflections.
  // Flipping one factor only turns E into −E, which is the same essential matrix up to scale.
  if (U.determinant() < 0) {
    U *= -1;
  }
  if (Vt.determinant() < 0) {
    Vt *= -1;
  }

  Eigen::Matrix3d W;
  // W is a 90° rotation about z. t is U's third column: that singular value of E is zero, so the
  // column spans E's left null space, where [t]x·R keeps t because t^T·[t]x = 0.
  W << 0, 1, 0, -1, 0, 0, 0, 0, 1;
  *R1 = U * W * Vt;
  *R2 = U * W.transpose() * Vt;
  *t = U.col(2).normalized();
  return true;
}

void PoseFromEssential(const Eigen::Matrix3d& E,
                       const std::vector<Eigen::Vector2d>& points1,
                       const std::vector<Eigen::Vector2d>& points2,
                       Eigen::Matrix3d* R, Eigen::Vector3d* t,
                       std::vector<Eigen::Vector3d>* points3D) {
  CHECK_EQ(points1.size(), points2.size());
  // With the output empty, the first candidate always passes the size test below, even with zero
  // points.
  points3D->clear();

  Eigen::Matrix3d R1, R2;
  Eigen::Vector3d t1;
  // On failure R1 and t1 are NaN, so R and t become NaN and points3D stays empty.
  if (!DecomposeEssential(E, &R1, &R2, &t1)) {
    *R = R1;
    *t = t1;
    return;
  }

  // Ties go to the later candidate, so this order decides the result when counts are equal.
  const Eigen::Matrix3d candidate_Rs[4] = {R1, R2, R1, R2};
  const Eigen::Vector3d candidate_ts[4] = {t1, t1, -t1, -t1};
  std::vector<Eigen::Vector3d> candidate_points3D;
  for (int i = 0; i < 4; ++i) {
    CheiralityTest(candidate_Rs[i], candidate_ts[i], points1, points2,
                   &candidate_points3D);
    // The comparison uses >=, so with empty point lists every count is 0 and the last candidate,
    // (R2, −t1), is kept.
    if (candidate_points3D.size() >= points3D->size()) {
      *R = candidate_Rs[i];
      *t = candidate_ts[i];
      points3D->swap(candidate_points3D);
    }
  }
}

Eigen::Matrix3d EssentialFromPose(const Eigen::Matrix3d& R,
                                  const Eigen::Vector3d& t) {
  // Normalising makes E independent of the baseline length: t = (0, 0, 2) and t = (0, 0, 1) give
  // the same matrix.
  return SkewSymmetricMatrix(t / t.norm()) * R;
}

Eigen::Matrix3d EssentialFromAbsolutePoses(
    const Eigen::Matrix3x4d& proj_matrix1,
    const Eigen::Matrix3x4d& proj_matrix2) {
  // With X1 = R1·X + t1 and X2 = R2·X + t2, substituting X = R1^T·(X1 − t1) gives X2 = R·X1 + t2 −
  // R·t1.
  const Eigen::Matrix3d R1 = proj_matrix1.leftCols<3>();
  const Eigen::Matrix3d R2 = proj_matrix2.leftCols<3>();
  const Eigen::Matrix3d R = R2 * R1.transpose();
  const Eigen::Vector3d t = proj_matrix2.col(3) - R * proj_matrix1.col(3);
  return EssentialFromPose(R, t);
}

void OptimalImageObservations(const Eigen::Matrix3d& E,
                              const Eigen::Vector2d& point1,
                              const Eigen::Vector2d& point2,
                              Eigen::Vector2d* optimal_point1,
                              Eigen::Vector2d* optimal_point2) {
  // Lindstrom writes the constraint as x1^T·F·x2 = 0; ours is x2^T·E·x1 = 0,
  // so his F is our E^T.
  const Eigen::Matrix3d F = E.transpose();
  const Eigen::Vector3d x1 = point1.homogeneous();
  const Eigen::Vector3d x2 = point2.homogeneous();
  const Eigen::Matrix2d F_upper = F.topLeftCorner<2, 2>();

  // n1 and n2 are the first two entries of the constraint's gradients with respect to x1 and x2.
  Eigen::Vector2d n1 = (F * x2).head<2>();
  Eigen::Vector2d n2 = (F.transpose() * x1).head<2>();
  const double a = n1.dot(F_upper * n2);
  const double b = 0.5 * (n1.squaredNorm() + n2.squaredNorm());
  const double c = x1.dot(F * x2);
  const double d = std::sqrt(b * b - a * c);
  // λ is the smaller root (b − d)/a of a·λ² − 2b·λ + c = 0. It is written as c/(b + d) because (b
  // − d)(b + d) = a·c; this form stays finite as a nears 0. Exact input has c = 0, which gives λ =
  // 0.
  double lambda = c / (b + d);
  const Eigen::Vector2d n1_corrected = n1 - lambda * F_upper * n2;
  const Eigen::Vector2d n2_corrected = n2 - lambda * F_upper.transpose() * n1;
  n1 = n1_corrected;
  n2 = n2_corrected;
  // After the gradients are corrected with the first λ, this rescales the step so that the shifted
  // points are moved the distance the updated gradients call for.
  lambda *= 2 * d / (n1.squaredNorm() + n2.squaredNorm());
  *optimal_point1 = point1 - lambda * n1;
  *optimal_point2 = point2 - lambda * n2;
}

Eigen::Vector3d EpipoleFromEssential(const Eigen::Matrix3d& E,
                                     const bool first_image) {
  if (!E.allFinite()) {
    return Eigen::Vector3d::Constant(kNaN);
  }
  const Eigen::Matrix3d M = first_image ? E : ReverseEssential(E);
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(M, Eigen::ComputeFullV);
  // The right singular vector of the smallest singular value is a unit null vector of M; its sign
  // is arbitrary.
  return svd.matrixV().col(2);
}

Eigen::Matrix3d ReverseEssential(const Eigen::Matrix3d& E) {
  return E.transpose();
}

}  // namespace zephal
