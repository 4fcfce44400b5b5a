#include "estimators/p3p.h"

#include <glog/logging.h>

#include <Eigen/Geometry>
#include <cmath>
#include <limits>

#include "estimators/polynomial.h"
#include "estimators/utils.h"

namespace zephal {
namespace {

// Roots whose imaginary part is at most this are taken as real.
constexpr double kMaxImagRoot = 1e-10;

// The world-to-camera rigid transform that best maps the world points onto
// the camera-frame points.
Eigen::Matrix3x4d AlignPoints(const Eigen::Matrix3d& points3D_world,
                              const Eigen::Matrix3d& points3D_camera) {
  // The SVD inside the alignment leaves its outputs undefined on non-finite
  // input; a degenerate triple yields a NaN candidate instead.
  if (!points3D_camera.allFinite() || !points3D_world.allFinite()) {
    return Eigen::Matrix3x4d::Constant(
        std::numeric_limits<double>::quiet_NaN());
  }
  return Eigen::umeyama(points3D_world, points3D_camera, false)
      .topLeftCorner<3, 4>();
}

}  // namespace

std::vector<P3PEstimator::M_t> P3PEstimator::Estimate(
    const std::vector<X_t>& points2D, const std::vector<Y_t>& points3D) {
  CHECK_EQ(points2D.size(), 3);
  CHECK_EQ(points3D.size(), 3);

  Eigen::Matrix3d points3D_world;
  points3D_world.col(0) = points3D[0];
  points3D_world.col(1) = points3D[1];
  points3D_world.col(2) = points3D[2];

  const Eigen::Vector3d u = points2D[0].homogeneous().normalized();
  const Eigen::Vector3d v = points2D[1].homogeneous().normalized();
  const Eigen::Vector3d w = points2D[2].homogeneous().normalized();

  // Cosines of the angles between the rays, doubled.
  const double cos_uv = u.transpose() * v;
  const double cos_uw = u.transpose() * w;
  const double cos_vw = v.transpose() * w;
  const double p = 2 * cos_vw;
  const double q = 2 * cos_uw;
  const double r = 2 * cos_uv;

  const double dist_AB_2 = (points3D[0] - points3D[1]).squaredNorm();
  const double dist_AC_2 = (points3D[0] - points3D[2]).squaredNorm();
  const double dist_BC_2 = (points3D[1] - points3D[2]).squaredNorm();
  const double dist_AB = std::sqrt(dist_AB_2);

  const double a = dist_BC_2 / dist_AB_2;
  const double b = dist_AC_2 / dist_AB_2;

  const double a2 = a * a;
  const double b2 = b * b;
  const double p2 = p * p;
  const double q2 = q * q;
  const double r2 = r * r;
  const double pr = p * r;
  const double pqr = pr * q;
  const double ab = a * b;
  const double r3 = r2 * r;
  const double pr2 = p * r2;
  const double r3q = r3 * q;

  // The quartic in x, the distance ratio of the first to the third point.
  Eigen::VectorXd coeffs(5);
  coeffs(0) = b2 - 2 * b + a2 + 1 + ab * (2 - r2) - 2 * a;
  coeffs(1) =
      q * (-2 * (ab + a2 + 1 - b) + r2 * ab + 4 * a) + pr * (b - b2 + ab);
  coeffs(2) = q2 + b2 * (r2 + p2 - 2) - b * (p2 + pqr) - ab * (r2 + pqr) +
              (a2 - 2 * a) * (2 + q2) + 2;
  coeffs(3) =
      pr * (ab - b2 + b) + q * ((p2 - 2) * b + 2 * (ab - a2) + 4 * a - 2);
  coeffs(4) = 1 + 2 * (b - a - ab) + b2 - b * p2 + a2;

  Eigen::VectorXd roots_real;
  Eigen::VectorXd roots_imag;
  if (!CompanionMatrixRoots(coeffs, &roots_real, &roots_imag)) {
    return {};
  }

  // Coefficients of the rational function that gives y, the distance ratio
  // of the second to the third point, from x.
  const double b0_root = p2 * (a - 1 + b) + r2 * (a - 1 - b) + pqr - a * pqr;
  const double b0 = b * b0_root * b0_root;
  const double c3 = r3 * (a2 + ab * (2 - r2) - 2 * a + b2 - 2 * b + 1);
  const double c2 = r3q * (2 * (b - a2) + 4 * a + ab * (r2 - 2) - 2) +
                    pr2 * (1 + a2 + 2 * (ab - a - b) + r2 * (b - b2) + b2);
  const double c1 = r3 * (q2 * (1 - 2 * a + a2) + r2 * (b2 - ab) - 4 * a +
                          2 * (a2 - b2) + 2) +
                    r * p2 * (b2 + 2 * (ab - b - a) + 1 + a2) +
                    pr2 * q * (4 * a + 2 * (b - ab - a2) - 2 - r2 * b);
  const double c0 =
      2 * r3q * (2 * a - b - a2 + ab - 1) +
      pr2 * (q2 - 4 * a + 2 * (a2 - b2) + r2 * b + q2 * (a2 - 2 * a) + 2) +
      p2 * (p * (2 * (ab - a - b) + a2 + b2 + 1) +
            2 * q * r * (b + 2 * a - a2 - ab - 1));

  std::vector<M_t> models;
  models.reserve(roots_real.size());
  for (Eigen::Index i = 0; i < roots_real.size(); ++i) {
    if (std::abs(roots_imag(i)) > kMaxImagRoot) {
      continue;
    }
    const double x = roots_real(i);
    if (x < 0) {
      continue;
    }
    const double x2 = x * x;
    const double x3 = x2 * x;

    const double b1 = ((1 - a - b) * x2 + (a - 1) * q * x + 1 - a + b) *
                      (c3 * x3 + c2 * x2 + c1 * x + c0);
    const double y = b1 / b0;
    const double v_norm = x2 + y * y - x * y * r;
    const double Z = dist_AB / std::sqrt(v_norm);

    Eigen::Matrix3d points3D_camera;
    points3D_camera.col(0) = (x * Z) * u;
    points3D_camera.col(1) = (y * Z) * v;
    points3D_camera.col(2) = Z * w;

    models.push_back(AlignPoints(points3D_world, points3D_camera));
  }
  return models;
}

}  // namespace zephal
