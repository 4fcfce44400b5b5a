#ifndef ZEPHAL_ESTIMATORS_HOMOGRAPHY_DECOMPOSITION_H_
#define ZEPHAL_ESTIMATORS_HOMOGRAPHY_DECOMPOSITION_H_

// Relative poses from the homography that a plane induces between two
// calibrated views, and the homography of a given pose and plane.
//
// H maps homogeneous pixels of image 1 to image 2 up to scale (and sign),
// x2 ~ H·x1; K1 and K2 are the calibration matrices. A point X1 in camera-1
// coordinates has the coordinates X2 = R·X1 + t in camera 2, and for a plane
// n^T·X1 = d the normalised homography is K2^-1·H·K1 ~ R - t·n^T / d, with n
// the unit plane normal in camera-1 coordinates. Translations are recovered in
// units of the plane distance d.

#include <Eigen/Core>
#include <vector>

#include "util/types.h"

namespace zephal {

// The candidate poses and plane normals of H by the analytical decomposition
// of Malis and Vargas: four candidates (R, t, n), or one (H normalised, 0, 0)
// when H is a pure rotation, and none for non-finite input. The sign of H is
// free: H and -H give the same proper rotations.
void DecomposeHomography(const Eigen::Matrix3d& H, const Eigen::Matrix3d& K1,
                         const Eigen::Matrix3d& K2,
                         std::vector<Eigen::Matrix3d>* Rs,
                         std::vector<Eigen::Vector3d>* ts,
                         std::vector<Eigen::Vector3d>* normals);

// The candidate of DecomposeHomography that puts the most of the
// corresponding normalised points in front of both cameras
// (CheiralityTest); on equal counts the later candidate wins. A pure
// rotation has no baseline, so it comes back with no points. Without any
// candidate (non-finite H) R, t and n are NaN and `points3D` is empty. The
// lists must be equally long.
void PoseFromHomography(const Eigen::Matrix3d& H, const Eigen::Matrix3d& K1,
                        const Eigen::Matrix3d& K2,
                        const std::vector<Eigen::Vector2d>& points1,
                        const std::vector<Eigen::Vector2d>& points2,
                        Eigen::Matrix3d* R, Eigen::Vector3d* t,
                        Eigen::Vector3d* n,
                        std::vector<Eigen::Vector3d>* points3D);

// K2·(R - t·n^T / d)·K1^-1 for the plane with normal n (any length) at the
// distance d > 0 from camera 1.
Eigen::Matrix3d HomographyFromPose(const Eigen::Matrix3d& K1,
                                   const Eigen::Matrix3d& K2,
                                   const Eigen::Matrix3d& R,
                                   const Eigen::Vector3d& t,
                                   const Eigen::Vector3d& n, double d);

// Building blocks of the decomposition.
// The negated determinant of the 2x2 minor of M without `row` and `col`.
double NegatedMinor(const Eigen::Matrix3d& M, int row, int col);
// Hn·(I - (2 / nu)·t*·n^T).
Eigen::Matrix3d HomographyRotation(const Eigen::Matrix3d& Hn,
                                   const Eigen::Vector3d& t_star,
                                   const Eigen::Vector3d& n, double nu);

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_HOMOGRAPHY_DECOMPOSITION_H_
