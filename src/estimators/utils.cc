/*
 * Implements the shared estimator numerics: Hartley normalisation of image points, and the squared
 * Sampson and squared reprojection residuals. Each residual function first checks that its two
 * lists have equal length, then resizes the output to one value per correspondence.
 */
#include "estimators/utils.h"

#include <glog/logging.h>

#include <Eigen/Geometry>
#include <cfloat>
#include <cmath>

namespace zephal {

void NormalizeImagePoints(const std::vector<Eigen::Vector2d>& points,
                          std::vector<Eigen::Vector2d>* normalized_points,
                          Eigen::Matrix3d* matrix) {
  // Resized before the empty check, so an empty input also leaves the output empty.
  normalized_points->resize(points.size());
  if (points.empty()) {
    matrix->setIdentity();
    return;
  }

  const double num_points = static_cast<double>(points.size());
  Eigen::Vector2d centroid = Eigen::Vector2d::Zero();
  for (const Eigen::Vector2d& point : points) {
    centroid += point;
  }
  centroid /= num_points;

  double sum_squared_distance = 0;
  for (const Eigen::Vector2d& point : points) {
    sum_squared_distance += (point - centroid).squaredNorm();
  }
  // Taken about the centroid: the square (0,0), (2,0), (0,2), (2,2) has centroid (1,1), every
  // distance is sqrt(2), so rms is sqrt(2) and the scale is 1.
  const double rms_distance = std::sqrt(sum_squared_distance / num_points);
  double scale = std::sqrt(2.0) / rms_distance;
  // Equal points give rms 0 and an infinite scale, and a denormal spread overflows the same way;
  // scale 1 then leaves T a pure translation.
  if (!std::isfinite(scale)) {
    scale = 1;
  }

  *matrix << scale, 0, -(centroid(0) * scale), 0, scale, -(centroid(1) * scale),
      0, 0, 1;

  // T's last row is (0, 0, 1), so hnormalized only drops a third coordinate of 1.
  for (size_t i = 0; i < points.size(); ++i) {
    (*normalized_points)[i] = (*matrix * points[i].homogeneous()).hnormalized();
  }
}

void SquaredSampsonError(const std::vector<Eigen::Vector2d>& points1,
                         const std::vector<Eigen::Vector2d>& points2,
                         const Eigen::Matrix3d& E,
                         std::vector<double>* residuals) {
  CHECK_EQ(points1.size(), points2.size());
  residuals->resize(points1.size());

  const double E_00 = E(0, 0);
  const double E_01 = E(0, 1);
  const double E_02 = E(0, 2);
  const double E_10 = E(1, 0);
  const double E_11 = E(1, 1);
  const double E_12 = E(1, 2);
  const double E_20 = E(2, 0);
  const double E_21 = E(2, 1);
  const double E_22 = E(2, 2);

  // Residual is (x2ᵀ·E·x1)² divided by the squared first two components of E·x1 and Eᵀ·x2. For E =
  // [t]× with t = (1,0,0), x1 = (0,0) and x2 = (0,1), E·x1 = (0,-1), Eᵀ·x2 = (0,1) and x2ᵀ·E·x1 =
  // -1, so the residual is 1 / 2 = 0.5.
  for (size_t i = 0; i < points1.size(); ++i) {
    const double x1 = points1[i](0);
    const double y1 = points1[i](1);
    const double x2 = points2[i](0);
    const double y2 = points2[i](1);

    // E·x1 and Eᵀ·x2, first two components.
    const double Ex1_0 = E_00 * x1 + E_01 * y1 + E_02;
    const double Ex1_1 = E_10 * x1 + E_11 * y1 + E_12;
    const double Etx2_0 = E_00 * x2 + E_10 * y2 + E_20;
    const double Etx2_1 = E_01 * x2 + E_11 * y2 + E_21;

    // Reuses the first two components of E·x1 and adds its third row; this equals x2ᵀ·E·x1 with x1
    // and x2 taken as homogeneous points.
    const double x2tEx1 =
        (E_20 * x1 + E_21 * y1 + E_22) + Ex1_1 * y2 + Ex1_0 * x2;

    (*residuals)[i] =
        x2tEx1 * x2tEx1 /
        (Ex1_1 * Ex1_1 + Ex1_0 * Ex1_0 + Etx2_0 * Etx2_0 + Etx2_1 * Etx2_1);
  }
}

void SquaredReprojectionError(const std::vector<Eigen::Vector2d>& points2D,
                              const std::vector<Eigen::Vector3d>& points3D,
                              const Eigen::Matrix3x4d& proj_matrix,
                              std::vector<double>* residuals) {
  CHECK_EQ(points2D.size(), points3D.size());
  residuals->resize(points2D.size());

  const double P_00 = proj_matrix(0, 0);
  const double P_01 = proj_matrix(0, 1);
  const double P_02 = proj_matrix(0, 2);
  const double P_03 = proj_matrix(0, 3);
  const double P_10 = proj_matrix(1, 0);
  const double P_11 = proj_matrix(1, 1);
  const double P_12 = proj_matrix(1, 2);
  const double P_13 = proj_matrix(1, 3);
  const double P_20 = proj_matrix(2, 0);
  const double P_21 = proj_matrix(2, 1);
  const double P_22 = proj_matrix(2, 2);
  const double P_23 = proj_matrix(2, 3);

  for (size_t i = 0; i < points2D.size(); ++i) {
    const double X_0 = points3D[i](0);
    const double X_1 = points3D[i](1);
    const double X_2 = points3D[i](2);

    // The third row of P gives the point's depth in front of the camera, which is also the divisor
    // of the projection.
    const double pz = P_20 * X_0 + P_21 * X_1 + P_22 * X_2 + P_23;
    // Also false for NaN: a point on or behind the camera plane never counts.
    if (pz > DBL_EPSILON) {
      const double px = P_00 * X_0 + P_01 * X_1 + P_02 * X_2 + P_03;
      const double py = P_10 * X_0 + P_11 * X_1 + P_12 * X_2 + P_13;
      // Dividing by pz here is guarded by the depth test above, so it never divides by zero or a
      // negative depth.
      const double dx = points2D[i](0) - px / pz;
      const double dy = points2D[i](1) - py / pz;
      (*residuals)[i] = dy * dy + dx * dx;
    } else {
      (*residuals)[i] = DBL_MAX;
    }
  }
}

}  // namespace zephal
