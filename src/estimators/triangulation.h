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

// Linear two-view triangulation (direct linear transform): the right
// singular vector of the smallest singular value of the 4x4 system. Rays
// that are (nearly) parallel give huge or non-finite coordinates, and a point
// behind a view is returned like any other: callers test depth and angle.
Eigen::Vector3d TriangulatePoint(const Eigen::Matrix3x4d& proj_matrix1,
                                 const Eigen::Matrix3x4d& proj_matrix2,
                                 const Eigen::Vector2d& point1,
                                 const Eigen::Vector2d& point2);

// TriangulatePoint of every corresponding pair, in list order. The lists
// must be equally long.
std::vector<Eigen::Vector3d> TriangulatePoints(
    const Eigen::Matrix3x4d& proj_matrix1,
    const Eigen::Matrix3x4d& proj_matrix2,
    const std::vector<Eigen::Vector2d>& points1,
    const std::vector<Eigen::Vector2d>& points2);

// TriangulatePoints for callers that guarantee equally long lists: one point
// per entry of `points1`, without the size check of a release build (debug
// builds still check, since a shorter `points2` would be read past its end).
std::vector<Eigen::Vector3d> TriangulatePointsUnchecked(
    const Eigen::Matrix3x4d& proj_matrix1,
    const Eigen::Matrix3x4d& proj_matrix2,
    const std::vector<Eigen::Vector2d>& points1,
    const std::vector<Eigen::Vector2d>& points2);

// Two-view triangulation after the optimal correction of the observations
// onto their epipolar lines (OptimalImageObservations under the essential
// matrix of the two poses). The poses must differ by a translation.
Eigen::Vector3d TriangulateOptimal(const Eigen::Matrix3x4d& proj_matrix1,
                                   const Eigen::Matrix3x4d& proj_matrix2,
                                   const Eigen::Vector2d& point1,
                                   const Eigen::Vector2d& point2);

// Linear triangulation from any number of views: minimises the sum of the
// squared distances of the point from the viewing rays, in the camera frames
// (the eigenvector of the smallest eigenvalue of sum(T_i^T·T_i), where T_i is
// the part of P_i orthogonal to ray i). One image point per projection
// matrix; without views the result is NaN.
Eigen::Vector3d TriangulateMultiView(
    const std::vector<Eigen::Matrix3x4d>& proj_matrices,
    const std::vector<Eigen::Vector2d>& points);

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

// The cheirality test of a relative pose (R, t), camera 1 being [I | 0] and
// camera 2 [R | t]: triangulates every pair of normalised points and keeps, in
// list order, the points whose depth in both views lies strictly between
// machine epsilon and 1000 times the baseline |R^T·t| (farther points are too
// close to parallel rays to decide). Returns whether any point was kept. The
// lists must be equally long.
bool CheiralityTest(const Eigen::Matrix3d& R, const Eigen::Vector3d& t,
                    const std::vector<Eigen::Vector2d>& points1,
                    const std::vector<Eigen::Vector2d>& points2,
                    std::vector<Eigen::Vector3d>* points3D);

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_TRIANGULATION_H_
