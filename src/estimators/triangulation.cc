#include "estimators/triangulation.h"

#include <algorithm>
#include <cmath>

#include "estimators/pose.h"

namespace zephal {
namespace {

const double kPi = 3.141592653589793;

double AngleFromBaseline(const double baseline_squared,
                         const Eigen::Vector3d& proj_center1,
                         const Eigen::Vector3d& proj_center2,
                         const Eigen::Vector3d& point3D) {
  const double ray_length1 = (point3D - proj_center1).norm();
  const double ray_length2 = (point3D - proj_center2).norm();
  const double angle =
      std::abs(std::acos((ray_length1 * ray_length1 +
                          ray_length2 * ray_length2 - baseline_squared) /
                         (2 * ray_length1 * ray_length2)));
  if (std::isnan(angle)) {
    return 0;
  }
  return std::min(angle, kPi - angle);
}

}  // namespace

double TriangulationAngle(const Eigen::Vector3d& proj_center1,
                          const Eigen::Vector3d& proj_center2,
                          const Eigen::Vector3d& point3D) {
  return AngleFromBaseline((proj_center1 - proj_center2).squaredNorm(),
                           proj_center1, proj_center2, point3D);
}

std::vector<double> TriangulationAngles(
    const Eigen::Matrix3x4d& proj_matrix1,
    const Eigen::Matrix3x4d& proj_matrix2,
    const std::vector<Eigen::Vector3d>& points3D) {
  const Eigen::Vector3d proj_center1 = CameraCenterFromProjection(proj_matrix1);
  const Eigen::Vector3d proj_center2 = CameraCenterFromProjection(proj_matrix2);
  const double baseline_squared = (proj_center1 - proj_center2).squaredNorm();
  std::vector<double> angles;
  angles.reserve(points3D.size());
  for (const Eigen::Vector3d& point3D : points3D) {
    angles.push_back(AngleFromBaseline(baseline_squared, proj_center1,
                                       proj_center2, point3D));
  }
  return angles;
}

}  // namespace zephal
