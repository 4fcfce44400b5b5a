/*
 * Implements the rotation and pose helpers over scalar-first quaternions. Most functions that take
 * a quaternion first pass it through NormalizeQuaternion. Where they need Eigen's product or
 * slerp, they convert with ToEigen and back with FromEigen. The pose functions build on each
 * other: CameraCenterFromPose and InversePose rotate by the inverse quaternion, RelativePose and
 * ComposePoses combine MultiplyQuaternions with RotatePointByQuaternion, and BaselineFromPoses
 * subtracts two camera centres.
 */
#include "estimators/pose.h"

#include <glog/logging.h>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <cmath>

namespace zephal {
namespace {

Eigen::Quaterniond ToEigen(const Eigen::Vector4d& qvec) {
  // Eigen's constructor takes w first although Eigen stores the scalar last, so the values are
  // passed in the vector's own order.
  return Eigen::Quaterniond(qvec(0), qvec(1), qvec(2), qvec(3));
}

Eigen::Vector4d FromEigen(const Eigen::Quaterniond& q) {
  return Eigen::Vector4d(q.w(), q.x(), q.y(), q.z());
}

double ZeroIfNaN(const double value) { return std::isnan(value) ? 0 : value; }

}  // namespace

Eigen::Matrix3d SkewSymmetricMatrix(const Eigen::Vector3d& vector) {
  Eigen::Matrix3d matrix;
  matrix << 0, -vector(2), vector(1), vector(2), 0, -vector(0), -vector(1),
      vector(0), 0;
  return matrix;
}

// For R = Rx·Ry·Rz the entries read are R(1,2) = -sin(rx)cos(ry), R(2,2) = cos(rx)cos(ry), R(0,2)
// = sin(ry), R(0,1) = -cos(ry)sin(rz) and R(0,0) = cos(ry)cos(rz); with cos(ry) ≥ 0 the atan2
// calls recover rx and rz.
void EulerAnglesFromRotationMatrix(const Eigen::Matrix3d& R, double* rx,
                                   double* ry, double* rz) {
  *rx = ZeroIfNaN(std::atan2(-R(1, 2), R(2, 2)));
  *ry = ZeroIfNaN(std::asin(R(0, 2)));
  *rz = ZeroIfNaN(std::atan2(-R(0, 1), R(0, 0)));
}

Eigen::Matrix3d RotationMatrixFromEulerAngles(const double rx, const double ry,
                                              const double rz) {
  const Eigen::Matrix3d Rx =
      Eigen::AngleAxisd(rx, Eigen::Vector3d::UnitX()).toRotationMatrix();
  const Eigen::Matrix3d Ry =
      Eigen::AngleAxisd(ry, Eigen::Vector3d::UnitY()).toRotationMatrix();
  const Eigen::Matrix3d Rz =
      Eigen::AngleAxisd(rz, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  return Rz * Ry * Rx;
}

Eigen::Vector4d QuaternionFromRotationMatrix(const Eigen::Matrix3d& R) {
  return FromEigen(Eigen::Quaterniond(R));
}

Eigen::Matrix3d RotationMatrixFromQuaternion(const Eigen::Vector4d& qvec) {
  return ToEigen(NormalizeQuaternion(qvec)).toRotationMatrix();
}

Eigen::Vector4d NormalizeQuaternion(const Eigen::Vector4d& qvec) {
  const double norm = qvec.norm();
  // The squares of very large or very small entries overflow or vanish:
  // scale by the largest entry first (1e200 and 1e-200 are ordinary
  // rotations).
  if (!(norm > 1e-100 && norm < 1e100) && qvec.allFinite()) {
    const double largest = qvec.cwiseAbs().maxCoeff();
    // Any non-zero finite entry makes largest positive, so only the zero vector gets here.
    if (largest == 0) {
      return IdentityQuaternion();
    }
    const Eigen::Vector4d scaled = qvec / largest;
    return scaled / scaled.norm();
  }
  return qvec / norm;
}

Eigen::Vector4d IdentityQuaternion() { return Eigen::Vector4d(1, 0, 0, 0); }

Eigen::Vector4d InverseQuaternion(const Eigen::Vector4d& qvec) {
  const Eigen::Vector4d unit = NormalizeQuaternion(qvec);
  // For a unit quaternion the inverse is the conjugate; normalising first makes this hold for any
  // non-zero input.
  return Eigen::Vector4d(unit(0), -unit(1), -unit(2), -unit(3));
}

Eigen::Vector4d MultiplyQuaternions(const Eigen::Vector4d& qvec1,
                                    const Eigen::Vector4d& qvec2) {
  const Eigen::Quaterniond q1 = ToEigen(NormalizeQuaternion(qvec1));
  const Eigen::Quaterniond q2 = ToEigen(NormalizeQuaternion(qvec2));
  // Eigen's q2 * q1 is the Hamilton product, whose rotation applies q1 first; the result is
  // normalised again to remove rounding drift.
  return NormalizeQuaternion(FromEigen(q2 * q1));
}

Eigen::Vector3d RotatePointByQuaternion(const Eigen::Vector4d& qvec,
                                        const Eigen::Vector3d& point) {
  const Eigen::Vector4d unit = NormalizeQuaternion(qvec);
  const Eigen::Vector3d u = unit.tail<3>();
  // This expands q·p·q* for a unit quaternion: with s = 2u × p, the rotated point is p + w·s + u ×
  // s, without a full quaternion product.
  const Eigen::Vector3d s = 2 * u.cross(point);
  return point + unit(0) * s + u.cross(s);
}

Eigen::Vector4d AverageQuaternions(const std::vector<Eigen::Vector4d>& qvecs,
                                   const std::vector<double>& weights) {
  CHECK_EQ(qvecs.size(), weights.size());
  CHECK_GT(qvecs.size(), 0);

  if (qvecs.size() == 1) {
    return qvecs[0];
  }

  Eigen::Matrix4d A = Eigen::Matrix4d::Zero();
  double weight_sum = 0;
  for (size_t i = 0; i < qvecs.size(); ++i) {
    CHECK_GT(weights[i], 0);
    const Eigen::Vector4d qvec = NormalizeQuaternion(qvecs[i]);
    // q·q^T is the same for q and -q, so the two signs of one rotation add instead of cancelling.
    A += weights[i] * qvec * qvec.transpose();
    weight_sum += weights[i];
  }
  A /= weight_sum;

  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> solver(A);
  // SelfAdjointEigenSolver orders the eigenvalues increasingly, so column 3 belongs to the
  // largest.
  return solver.eigenvectors().col(3);
}

Eigen::Matrix3d RotationBetweenUnitVectors(const Eigen::Vector3d& vector1,
                                           const Eigen::Vector3d& vector2) {
  const Eigen::Vector3d a = vector1.normalized();
  const Eigen::Vector3d b = vector2.normalized();
  const Eigen::Vector3d v = a.cross(b);
  const double c = a.dot(b);
  if (c <= -1) {
    // Opposite directions: any half turn about an axis perpendicular to the
    // first vector takes it to the second; R = 2·n·n^T - I.
    const Eigen::Vector3d axis = a.unitOrthogonal();
    return 2 * axis * axis.transpose() - Eigen::Matrix3d::Identity();
  }
  const Eigen::Matrix3d skew = SkewSymmetricMatrix(v);
  // Example: a = (1, 0, 0) and b = (0, 1, 0) give v = (0, 0, 1) and c = 0; [v]x² = diag(-1, -1,
  // 0), so R = [[0, -1, 0], [1, 0, 0], [0, 0, 1]], which takes a to b. The case c ≤ -1 is handled
  // above because 1 + c would be 0.
  return Eigen::Matrix3d::Identity() + skew + skew * skew / (1 + c);
}

Eigen::Vector3d CameraCenterFromProjection(
    const Eigen::Matrix3x4d& proj_matrix) {
  return -proj_matrix.leftCols<3>().transpose() * proj_matrix.col(3);
}

Eigen::Vector3d CameraCenterFromPose(const Eigen::Vector4d& qvec,
                                     const Eigen::Vector3d& tvec) {
  // Rotating -tvec by the inverse rotation gives -R^T·tvec.
  return RotatePointByQuaternion(InverseQuaternion(qvec), -tvec);
}

// From x2 = R2·X + t2 and X = R1^T·(x1 - t1), the rotation is R2·R1^T and the translation is t2 -
// R2·R1^T·t1.
void RelativePose(const Eigen::Vector4d& qvec1, const Eigen::Vector3d& tvec1,
                  const Eigen::Vector4d& qvec2, const Eigen::Vector3d& tvec2,
                  Eigen::Vector4d* qvec12, Eigen::Vector3d* tvec12) {
  *qvec12 = MultiplyQuaternions(InverseQuaternion(qvec1), qvec2);
  *tvec12 = tvec2 - RotatePointByQuaternion(*qvec12, tvec1);
}

// Applying pose 1 then pose 2 gives R2·(R1·X + t1) + t2, hence rotation R2·R1 and translation
// R2·t1 + t2.
void ComposePoses(const Eigen::Vector4d& qvec1, const Eigen::Vector3d& tvec1,
                  const Eigen::Vector4d& qvec2, const Eigen::Vector3d& tvec2,
                  Eigen::Vector4d* qvec12, Eigen::Vector3d* tvec12) {
  *qvec12 = MultiplyQuaternions(qvec1, qvec2);
  *tvec12 = RotatePointByQuaternion(qvec2, tvec1) + tvec2;
}

// Solving x = R·X + t for X gives rotation R^T and translation -R^T·t.
void InversePose(const Eigen::Vector4d& qvec, const Eigen::Vector3d& tvec,
                 Eigen::Vector4d* inv_qvec, Eigen::Vector3d* inv_tvec) {
  *inv_qvec = InverseQuaternion(qvec);
  *inv_tvec = -RotatePointByQuaternion(*inv_qvec, tvec);
}

void InterpolatePose(const Eigen::Vector4d& qvec1, const Eigen::Vector3d& tvec1,
                     const Eigen::Vector4d& qvec2, const Eigen::Vector3d& tvec2,
                     const double t, Eigen::Vector4d* qvec12,
                     Eigen::Vector3d* tvec12) {
  // Eigen's slerp runs on the normalised copies, so the interpolated quaternion is unit up to
  // rounding.
  const Eigen::Quaterniond q1 = ToEigen(NormalizeQuaternion(qvec1));
  const Eigen::Quaterniond q2 = ToEigen(NormalizeQuaternion(qvec2));
  *qvec12 = FromEigen(q1.slerp(t, q2));
  *tvec12 = tvec1 + t * (tvec2 - tvec1);
}

Eigen::Vector3d BaselineFromPoses(const Eigen::Vector4d& qvec1,
                                  const Eigen::Vector3d& tvec1,
                                  const Eigen::Vector4d& qvec2,
                                  const Eigen::Vector3d& tvec2) {
  return CameraCenterFromPose(qvec2, tvec2) -
         CameraCenterFromPose(qvec1, tvec1);
}

}  // namespace zephal
