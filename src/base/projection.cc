/*
 * Builds [R | t] projection matrices from poses, inverts them, and from them derives pixel
 * projections, reprojection and angular errors, and signed depths. ProjectionMatrixFromPose turns
 * the quaternion into a rotation and hands it to ComposeProjectionMatrix. The two error functions
 * go through ProjectToImage and ComputeAngularErrorFromRay, so each formula is written once.
 */
#include "base/projection.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

#include "base/camera.h"
#include "estimators/pose.h"

namespace zephal {

Eigen::Matrix3x4d ProjectionMatrixFromPose(const Eigen::Vector4d& qvec,
                                           const Eigen::Vector3d& tvec) {
  return ComposeProjectionMatrix(RotationMatrixFromQuaternion(qvec), tvec);
}

Eigen::Matrix3x4d ComposeProjectionMatrix(const Eigen::Matrix3d& R,
                                          const Eigen::Vector3d& tvec) {
  Eigen::Matrix3x4d proj_matrix;
  proj_matrix.leftCols<3>() = R;
  proj_matrix.col(3) = tvec;
  return proj_matrix;
}

Eigen::Matrix3x4d InvertProjectionMatrix(const Eigen::Matrix3x4d& proj_matrix) {
  const Eigen::Matrix3d R_transposed = proj_matrix.leftCols<3>().transpose();
  return ComposeProjectionMatrix(R_transposed,
                                 -R_transposed * proj_matrix.col(3));
}

Eigen::Vector2d ProjectToImage(const Eigen::Vector3d& point3D,
                               const Eigen::Matrix3x4d& proj_matrix,
                               const Camera& camera) {
  // hnormalized divides x and y by z, so a negative depth flips the sign of both and mirrors the
  // point through the principal point.
  const Eigen::Vector3d projection = proj_matrix * point3D.homogeneous();
  return camera.NormalizedToPixel(projection.hnormalized());
}

double ComputeReprojectionError(const Eigen::Vector2d& point2D,
                                const Eigen::Vector3d& point3D,
                                const Eigen::Matrix3x4d& proj_matrix,
                                const Camera& camera) {
  return (ProjectToImage(point3D, proj_matrix, camera) - point2D).norm();
}

double ComputeAngularError(const Eigen::Vector2d& point2D,
                           const Eigen::Vector3d& point3D,
                           const Eigen::Matrix3x4d& proj_matrix,
                           const Camera& camera) {
  return ComputeAngularErrorFromRay(camera.PixelToNormalized(point2D), point3D,
                                    proj_matrix);
}

double ComputeAngularErrorFromRay(const Eigen::Vector2d& point2D_normalized,
                                  const Eigen::Vector3d& point3D,
                                  const Eigen::Matrix3x4d& proj_matrix) {
  // Both vectors are made unit length so that their dot product is the cosine of the angle. For
  // example, the normalised point (0, 0) and the world point (5, 0, 5) under [I | 0] give a cosine
  // of 1/√2, that is pi/4.
  const Eigen::Vector3d ray = point2D_normalized.homogeneous().normalized();
  const Eigen::Vector3d direction =
      (proj_matrix * point3D.homogeneous()).normalized();
  // Rounding can push the cosine of a perfect observation just past 1, where
  // acos gives NaN, and NaN would pass every "error > limit" test.
  const double cosine = std::clamp(ray.dot(direction), -1.0, 1.0);
  return std::acos(cosine);
}

double ComputeDepth(const Eigen::Matrix3x4d& proj_matrix,
                    const Eigen::Vector3d& point3D) {
  // Under a rotation this row product is the camera-frame z. The column norm rescales it for a
  // scaled matrix: for 2·[I | 0] and z = 4, the row gives 8, the norm is 2, and the depth is 16.
  const double projected_z = proj_matrix.row(2).dot(point3D.homogeneous());
  return projected_z * proj_matrix.col(2).norm();
}

}  // namespace zephal
