#ifndef ZEPHAL_ESTIMATORS_UTILS_H_
#define ZEPHAL_ESTIMATORS_UTILS_H_

// Numerics shared by the two-view and absolute-pose estimators: the
// similarity normalisation of image points that the linear solvers apply
// before building their systems (Hartley's normalisation), and the squared
// Sampson and reprojection errors that serve as residuals.

#include <Eigen/Core>
#include <vector>

#include "util/types.h"

namespace zephal {

// Centres the points on their centroid and scales them so that their
// root-mean-square distance from the origin is sqrt(2):
//   normalized_points[i] = T · (points[i], 1), T = [s 0 -s·cx; 0 s -s·cy; 0 0
//   1].
// Undo on results: a fundamental matrix Fn becomes T2ᵀ·Fn·T1, a homography Hn
// becomes T2⁻¹·Hn·T1. Points without spread (all equal) cannot be scaled:
// they are only centred (s = 1), which keeps T invertible and every output
// finite. An empty list gives the identity.
void NormalizeImagePoints(const std::vector<Eigen::Vector2d>& points,
                          std::vector<Eigen::Vector2d>* normalized_points,
                          Eigen::Matrix3d* matrix);

// Squared Sampson distance of each correspondence x2ᵀ·E·x1 = 0 under an
// essential or fundamental matrix E, in squared units of the input points. A
// correspondence at which every term of the first-order denominator vanishes
// gets +infinity or NaN, which never counts as an inlier.
void SquaredSampsonError(const std::vector<Eigen::Vector2d>& points1,
                         const std::vector<Eigen::Vector2d>& points2,
                         const Eigen::Matrix3d& E,
                         std::vector<double>* residuals);

// Squared image distance between each observation and the projection of its
// 3D point by P (3x4, [R | t] or K·[R | t]). A point whose depth is not above
// DBL_EPSILON (on or behind the camera plane, or NaN) gets DBL_MAX.
void SquaredReprojectionError(const std::vector<Eigen::Vector2d>& points2D,
                              const std::vector<Eigen::Vector3d>& points3D,
                              const Eigen::Matrix3x4d& proj_matrix,
                              std::vector<double>* residuals);

// What the absolute-pose estimators (P3P, EPnP, UPnP) share: normalised image
// points, world points, models [R | t] mapping world to camera coordinates,
// and the squared reprojection error in normalised coordinates as residual
// (DBL_MAX for a point on or behind the camera plane).
class AbsolutePoseEstimatorBase {
 public:
  typedef Eigen::Vector2d X_t;
  typedef Eigen::Vector3d Y_t;
  typedef Eigen::Matrix3x4d M_t;

  static void Residuals(const std::vector<X_t>& points2D,
                        const std::vector<Y_t>& points3D,
                        const M_t& proj_matrix,
                        std::vector<double>* residuals) {
    SquaredReprojectionError(points2D, points3D, proj_matrix, residuals);
  }
};

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_UTILS_H_
