#ifndef ZEPHAL_ESTIMATORS_TRIANGULATION_H_
#define ZEPHAL_ESTIMATORS_TRIANGULATION_H_

// Triangulation geometry of calibrated views.
//
// Projection matrices are [R | t], world to camera; image points are in
// normalised camera coordinates, so that an observation is P·(X, 1) divided
// by its third component. Angles are in radians.

#include <Eigen/Core>
#include <vector>

#include "util/types.h"

namespace zephal {

// The angle between the rays from the projection centres to `point3D`, by
// the law of cosines. An obtuse ray pair counts like its supplement, so the
// result lies in [0, pi/2]; a degenerate ray (the point at a centre, or
// coincident centres) gives 0.
double TriangulationAngle(const Eigen::Vector3d& proj_center1,
                          const Eigen::Vector3d& proj_center2,
                          const Eigen::Vector3d& point3D);

// TriangulationAngle of every point for the centres of two projection
// matrices, in list order.
std::vector<double> TriangulationAngles(
    const Eigen::Matrix3x4d& proj_matrix1,
    const Eigen::Matrix3x4d& proj_matrix2,
    const std::vector<Eigen::Vector3d>& points3D);

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_TRIANGULATION_H_
