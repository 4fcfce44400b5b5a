/*
 * Computes absolute pose by UPnP through OpenGV. Each normalised image point is lifted to a unit
 * bearing vector and passed, with its world point, to OpenGV's central adapter. Every returned
 * camera-to-world transformation is then inverted into a world-to-camera [R | t] candidate.
 */
#include "estimators/upnp.h"

#include <glog/logging.h>

#include <opengv/absolute_pose/CentralAbsoluteAdapter.hpp>
#include <opengv/absolute_pose/methods.hpp>

#include "estimators/utils.h"

namespace zephal {

std::vector<UPnPEstimator::M_t> UPnPEstimator::Estimate(
    const std::vector<X_t>& points2D, const std::vector<Y_t>& points3D) {
  CHECK_GE(points2D.size(), 4);
  CHECK_EQ(points2D.size(), points3D.size());

  opengv::bearingVectors_t bearing_vectors;
  opengv::points_t points;
  bearing_vectors.reserve(points2D.size());
  points.reserve(points3D.size());
  for (size_t i = 0; i < points2D.size(); ++i) {
    // (x, y) becomes (x, y, 1) scaled to unit length, the bearing vector that OpenGV expects.
    bearing_vectors.push_back(points2D[i].homogeneous().normalized());
    points.push_back(points3D[i]);
  }

  const opengv::absolute_pose::CentralAbsoluteAdapter adapter(bearing_vectors,
                                                              points);
  const opengv::transformations_t transformations =
      opengv::absolute_pose::upnp(adapter);

  // OpenGV answers camera to world: the rotation of camera vectors into the
  // world frame and the camera centre.
  std::vector<M_t> models;
  models.reserve(transformations.size());
  for (const opengv::transformation_t& transformation : transformations) {
    // The left 3x3 block rotates camera vectors into the world; its transpose rotates world into
    // camera.
    const Eigen::Matrix3d R = transformation.leftCols<3>().transpose();
    M_t model;
    model.leftCols<3>() = R;
    model.col(3) = -R * transformation.col(3);
    models.push_back(model);
  }
  return models;
}

}  // namespace zephal
