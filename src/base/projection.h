#ifndef ZEPHAL_BASE_PROJECTION_H_
#define ZEPHAL_BASE_PROJECTION_H_

// Projection matrices of poses and the errors and depths of observations.
//
// A pose (qvec, tvec) maps a world point X to camera coordinates
// R(qvec)·X + tvec (quaternion (w, x, y, z), normalised before use, zero
// counting as the identity); its projection matrix is P = [R | tvec]. The
// camera looks along +z, so a point in front of it has positive depth.
// Errors are plain (not squared) pixel distances or angles in radians.
//
// No function checks its input: degenerate input (a point at the projection
// centre or in its plane) gives infinite or NaN results.

#include <Eigen/Core>

#include "util/types.h"

namespace zephal {

class Camera;

// [R(qvec) | tvec].
Eigen::Matrix3x4d ProjectionMatrixFromPose(const Eigen::Vector4d& qvec,
                                           const Eigen::Vector3d& tvec);

// [R | tvec].
Eigen::Matrix3x4d ComposeProjectionMatrix(const Eigen::Matrix3d& R,
                                          const Eigen::Vector3d& tvec);

// [R^T | -R^T·t] for P = [R | t]: the camera-to-world matrix when R is a
// rotation (not checked).
Eigen::Matrix3x4d InvertProjectionMatrix(const Eigen::Matrix3x4d& proj_matrix);

// The pixel of `point3D` through the camera's model: P·(X, 1) divided by its
// third component, then distorted and mapped by the intrinsics. The depth is
// not tested: a point behind the camera lands mirrored through the principal
// point. Callers that care test ComputeDepth first.
Eigen::Vector2d ProjectToImage(const Eigen::Vector3d& point3D,
                               const Eigen::Matrix3x4d& proj_matrix,
                               const Camera& camera);

// The distance in pixels between the observation and the projection.
double ComputeReprojectionError(const Eigen::Vector2d& point2D,
                                const Eigen::Vector3d& point3D,
                                const Eigen::Matrix3x4d& proj_matrix,
                                const Camera& camera);

// ComputeAngularErrorFromRay of the observation undistorted to normalised
// coordinates by the camera's model.
double ComputeAngularError(const Eigen::Vector2d& point2D,
                           const Eigen::Vector3d& point3D,
                           const Eigen::Matrix3x4d& proj_matrix,
                           const Camera& camera);

// The angle between the viewing ray through the normalised image point and
// the direction from the camera to `point3D`, in [0, pi]. A point at the
// projection centre has no direction and gives pi/2.
double ComputeAngularErrorFromRay(const Eigen::Vector2d& point2D_normalized,
                                  const Eigen::Vector3d& point3D,
                                  const Eigen::Matrix3x4d& proj_matrix);

// The signed depth of `point3D`: the third row of P times (X, 1), scaled by
// the length of the third column of P's left block (1 for a rotation).
double ComputeDepth(const Eigen::Matrix3x4d& proj_matrix,
                    const Eigen::Vector3d& point3D);

}  // namespace zephal

#endif  // ZEPHAL_BASE_PROJECTION_H_
