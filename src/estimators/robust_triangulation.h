#ifndef ZEPHAL_ESTIMATORS_ROBUST_TRIANGULATION_H_
#define ZEPHAL_ESTIMATORS_ROBUST_TRIANGULATION_H_

// Robust triangulation of one track: the 3D point that most observations
// agree with, and which observations those are. LO-RANSAC draws each pair of
// views once, in a fixed order (the result is deterministic), triangulates
// the pair linearly and refits on all inliers by multi-view triangulation.
//
// Views are [R | t], world to camera. A residual is the squared pixel
// distance between an observation and the projection of the point, or the
// squared angle between the viewing ray and the direction to the point, so
// that `ransac_options.max_error` is a plain pixel distance or angle in
// radians. An observation behind its view is never an inlier.

#include <Eigen/Core>
#include <cstdint>
#include <vector>

#include "optim/ransac.h"
#include "util/types.h"

namespace zephal {

class Camera;

// The two-view minimal and the multi-view local estimator of the point.
class TriangulationEstimator {
 public:
  enum ResidualType : int32_t {
    ANGULAR_ERROR = 0,
    REPROJECTION_ERROR = 1,
  };

  // One observation.
  struct PointData {
    // In pixels.
    Eigen::Vector2d point = Eigen::Vector2d::Zero();
    // The same observation in normalised camera coordinates.
    Eigen::Vector2d point_normalized = Eigen::Vector2d::Zero();
  };

  // The view of an observation.
  struct PoseData {
    Eigen::Matrix3x4d proj_matrix = Eigen::Matrix3x4d::Zero();
    Eigen::Vector3d proj_center = Eigen::Vector3d::Zero();
    // Not owned; must outlive the estimation.
    const Camera* camera = nullptr;
  };

  typedef PointData X_t;
  typedef PoseData Y_t;
  typedef Eigen::Vector3d M_t;

  static const int kSampleSize = 2;

  // In radians, at least 0.
  void SetMinTriAngle(double min_tri_angle);
  void SetResidualType(ResidualType residual_type);

  // The point of two or more observations (one per view, in the same order),
  // when it lies in front of every view and some pair of views sees it under
  // at least the minimum angle; otherwise no model.
  std::vector<M_t> Estimate(const std::vector<X_t>& point_data,
                            const std::vector<Y_t>& pose_data) const;

  // One squared residual per observation; the largest double for an
  // observation behind its view.
  void Residuals(const std::vector<X_t>& point_data,
                 const std::vector<Y_t>& pose_data, const M_t& xyz,
                 std::vector<double>* residuals) const;

 private:
  ResidualType residual_type_ = REPROJECTION_ERROR;
  double min_tri_angle_ = 0.0;
};

struct TriangulationOptions {
  // Minimum angle, in radians, under which some pair of views must see the
  // point.
  double min_tri_angle = 0.0;

  TriangulationEstimator::ResidualType residual_type =
      TriangulationEstimator::ANGULAR_ERROR;

  // max_error is in the unit of the residual type: radians or pixels.
  RANSACOptions ransac_options;

  // Print the input (observations, poses, cameras) before triangulating.
  bool print_input = false;

  void Check() const;
};

// Triangulates a track of two or more observations. On success writes one
// mask entry per observation (1 for an inlier) and the point, and returns
// true; otherwise leaves both outputs as they were. With `print_input`, the
// input is printed to standard output first.
bool RobustTriangulate(
    const TriangulationOptions& options,
    const std::vector<TriangulationEstimator::PointData>& point_data,
    const std::vector<TriangulationEstimator::PoseData>& pose_data,
    std::vector<char>* inlier_mask, Eigen::Vector3d* xyz);

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_ROBUST_TRIANGULATION_H_
