#ifndef ZEPHAL_ESTIMATORS_POSE_H_
#define ZEPHAL_ESTIMATORS_POSE_H_

// Rotations and camera poses: unit quaternions, rotation matrices, Euler
// angles, pose composition, inversion, interpolation and projection centres.
//
// Conventions:
// - A quaternion is Eigen::Vector4d (w, x, y, z), scalar first, with the
//   Hamilton product; R(q) rotates a vector p to R(q)·p.
// - Every function that takes a quaternion works on a normalised copy, and a
//   zero quaternion counts as the identity (see NormalizeQuaternion).
// - A pose (qvec, tvec) maps a world point X to camera coordinates
//   R(qvec)·X + tvec; its projection centre is -R(qvec)^T·tvec.
//
// All functions are pure and thread-safe; none reads engine state, so the
// desktop application can compile them too.

#include <Eigen/Core>
#include <vector>

#include "util/types.h"

namespace zephal {

// The cross-product matrix [v]x, so that [v]x·u = v × u.
Eigen::Matrix3d SkewSymmetricMatrix(const Eigen::Vector3d& vector);

// The angles of the composition R = Rx(rx)·Ry(ry)·Rz(rz), ry in [-pi/2, pi/2].
// An angle that comes out NaN (R(0, 2) rounded past ±1, or a non-rotation) is
// reported as 0.
void EulerAnglesFromRotationMatrix(const Eigen::Matrix3d& R, double* rx,
                                   double* ry, double* rz);

// Rz(rz)·Ry(ry)·Rx(rx): the rotation about x is applied first. Note that this
// is the reverse of the order EulerAnglesFromRotationMatrix reads, so the two
// are not inverses of each other when more than one angle is non-zero.
Eigen::Matrix3d RotationMatrixFromEulerAngles(double rx, double ry, double rz);

// The matrix must be a rotation; the result is not normalised again.
Eigen::Vector4d QuaternionFromRotationMatrix(const Eigen::Matrix3d& R);

Eigen::Matrix3d RotationMatrixFromQuaternion(const Eigen::Vector4d& qvec);

// q / |q|; a quaternion of length exactly 0 becomes the identity. The sign is
// kept: (-1, 0, 0, 0) stays (-1, 0, 0, 0). Entries of any finite size work:
// (1e200, 0, 0, 0) and (1e-200, 0, 0, 0) both give the identity.
Eigen::Vector4d NormalizeQuaternion(const Eigen::Vector4d& qvec);

Eigen::Vector4d IdentityQuaternion();

Eigen::Vector4d InverseQuaternion(const Eigen::Vector4d& qvec);

// The rotation by qvec1 followed by the rotation by qvec2: the normalised
// Hamilton product q2 ⊗ q1, so that R(result) = R(qvec2)·R(qvec1).
Eigen::Vector4d MultiplyQuaternions(const Eigen::Vector4d& qvec1,
                                    const Eigen::Vector4d& qvec2);

Eigen::Vector3d RotatePointByQuaternion(const Eigen::Vector4d& qvec,
                                        const Eigen::Vector3d& point);

// Weighted average of rotations by the eigenvector method (Markley et al.):
// the unit eigenvector of the largest eigenvalue of sum(w·q·q^T) / sum(w).
// The result does not depend on the signs of the inputs and its own sign is
// arbitrary. A single quaternion is returned unchanged (not normalised, its
// weight not tested). Requires equally long, non-empty lists and, for two or
// more quaternions, positive weights.
Eigen::Vector4d AverageQuaternions(const std::vector<Eigen::Vector4d>& qvecs,
                                   const std::vector<double>& weights);

// The rotation that takes the direction of `vector1` to that of `vector2`
// (neither needs unit length). For opposite directions it is the rotation by
// pi about an axis perpendicular to `vector1`.
Eigen::Matrix3d RotationBetweenUnitVectors(const Eigen::Vector3d& vector1,
                                           const Eigen::Vector3d& vector2);

// -B^T·c for P = [B | c]. B is used as is: the result is the projection centre
// only when B is a rotation.
Eigen::Vector3d CameraCenterFromProjection(
    const Eigen::Matrix3x4d& proj_matrix);

// -R(qvec)^T·tvec; a non-unit qvec gives the centre of its normalised form.
Eigen::Vector3d CameraCenterFromPose(const Eigen::Vector4d& qvec,
                                     const Eigen::Vector3d& tvec);

// The pose that maps camera-1 coordinates to camera-2 coordinates.
void RelativePose(const Eigen::Vector4d& qvec1, const Eigen::Vector3d& tvec1,
                  const Eigen::Vector4d& qvec2, const Eigen::Vector3d& tvec2,
                  Eigen::Vector4d* qvec12, Eigen::Vector3d* tvec12);

// Pose 1 applied first, pose 2 after it.
void ComposePoses(const Eigen::Vector4d& qvec1, const Eigen::Vector3d& tvec1,
                  const Eigen::Vector4d& qvec2, const Eigen::Vector3d& tvec2,
                  Eigen::Vector4d* qvec12, Eigen::Vector3d* tvec12);

void InversePose(const Eigen::Vector4d& qvec, const Eigen::Vector3d& tvec,
                 Eigen::Vector4d* inv_qvec, Eigen::Vector3d* inv_tvec);

// Spherical linear interpolation of the rotation along the shorter arc and
// linear interpolation of the translation; t = 0 gives pose 1, t = 1 pose 2
// (whose quaternion may come out negated). t is not clamped: values outside
// [0, 1] extrapolate.
void InterpolatePose(const Eigen::Vector4d& qvec1, const Eigen::Vector3d& tvec1,
                     const Eigen::Vector4d& qvec2, const Eigen::Vector3d& tvec2,
                     double t, Eigen::Vector4d* qvec12,
                     Eigen::Vector3d* tvec12);

// The vector from the first projection centre to the second.
Eigen::Vector3d BaselineFromPoses(const Eigen::Vector4d& qvec1,
                                  const Eigen::Vector3d& tvec1,
                                  const Eigen::Vector4d& qvec2,
                                  const Eigen::Vector3d& tvec2);

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_POSE_H_
