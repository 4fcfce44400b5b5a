#ifndef ZEPHAL_ESTIMATORS_ESSENTIAL_MATRIX_GEOMETRY_H_
#define ZEPHAL_ESTIMATORS_ESSENTIAL_MATRIX_GEOMETRY_H_

// Geometry of the essential matrix of two calibrated views.
//
// Convention: a point X1 in camera-1 coordinates has the coordinates
// X2 = R·X1 + t in camera 2 (camera 1 is [I | 0], camera 2 [R | t]), and
// E = [t]x·R, so that x2^T·E·x1 = 0 for corresponding homogeneous normalised
// image points x1 (image 1) and x2 (image 2). The scale of t is not
// observable: translations produced here have unit length.

#include <Eigen/Core>
#include <vector>

#include "util/types.h"

namespace zephal {

// The two rotations and the unit translation whose combinations (R1, t),
// (R2, t), (R1, -t), (R2, -t) are the four poses with this essential matrix
// (Hartley and Zisserman). Non-finite input has no decomposition: the
// outputs are NaN and the result is false.
bool DecomposeEssential(const Eigen::Matrix3d& E, Eigen::Matrix3d* R1,
                        Eigen::Matrix3d* R2, Eigen::Vector3d* t);

// The one of the four poses of E that puts the most of the corresponding
// normalised points in front of both cameras (CheiralityTest); on equal
// counts the later candidate in the order above wins. `points3D` receives
// the points of the chosen pose. Without any candidate (non-finite E) R and t
// are NaN and `points3D` is empty. The lists must be equally long.
void PoseFromEssential(const Eigen::Matrix3d& E,
                       const std::vector<Eigen::Vector2d>& points1,
                       const std::vector<Eigen::Vector2d>& points2,
                       Eigen::Matrix3d* R, Eigen::Vector3d* t,
                       std::vector<Eigen::Vector3d>* points3D);

// [t/|t|]x·R; a zero translation gives NaN entries.
Eigen::Matrix3d EssentialFromPose(const Eigen::Matrix3d& R,
                                  const Eigen::Vector3d& t);

// The essential matrix between two world-to-camera projection matrices
// [R1 | t1] and [R2 | t2]: that of the relative pose R = R2·R1^T,
// t = t2 - R·t1.
Eigen::Matrix3d EssentialFromAbsolutePoses(
    const Eigen::Matrix3x4d& proj_matrix1,
    const Eigen::Matrix3x4d& proj_matrix2);

// The normalised observations closest to the given ones that satisfy the
// epipolar constraint exactly (one iteration of Lindstrom's optimal
// correction, "Triangulation made easy"). Exact observations come back
// unchanged.
void OptimalImageObservations(const Eigen::Matrix3d& E,
                              const Eigen::Vector2d& point1,
                              const Eigen::Vector2d& point2,
                              Eigen::Vector2d* optimal_point1,
                              Eigen::Vector2d* optimal_point2);

// The unit epipole: E·e = 0 in the first image (`first_image`), E^T·e = 0 in
// the second. NaN for non-finite input.
Eigen::Vector3d EpipoleFromEssential(const Eigen::Matrix3d& E,
                                     bool first_image);

// The essential matrix of the pair taken in the other order, E^T.
Eigen::Matrix3d ReverseEssential(const Eigen::Matrix3d& E);

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_ESSENTIAL_MATRIX_GEOMETRY_H_
