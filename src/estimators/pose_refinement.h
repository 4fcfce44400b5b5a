#ifndef ZEPHAL_ESTIMATORS_POSE_REFINEMENT_H_
#define ZEPHAL_ESTIMATORS_POSE_REFINEMENT_H_

// Non-linear refinement of one camera's absolute pose (world to camera,
// x ~ R(qvec)·X + tvec), and where allowed its focal length and distortion,
// over the pixel reprojection errors of its inlier 2D-3D correspondences
// under a Cauchy loss. The 3D points stay fixed; the principal point is never
// refined.

#include <Eigen/Core>
#include <vector>

#include "base/camera.h"
#include "sfm/camera_parameter_bounds.h"

namespace zephal {

struct PoseRefinementOptions {
  double gradient_tolerance = 1.0;
  int max_num_iterations = 100;

  // Scale of the Cauchy loss, in pixels.
  double loss_function_scale = 1.0;

  bool refine_focal_length = true;
  bool refine_extra_params = true;

  // Keep the camera parameters within `bounds`; with hold_camera_parameters,
  // hold the whole camera block constant instead.
  bool bound_camera_parameters = true;
  bool hold_camera_parameters = false;
  CameraParameterBoundsOptions bounds;

  // Print the "Pose refinement report" after the solve.
  bool print_summary = true;

  void Check() const;
};

// Refines `qvec`, `tvec` and the camera's parameters in place, using the
// correspondences whose `inlier_mask` entry is nonzero; `points2D` are
// pixels. Requires `inlier_mask` and `points3D` to be at least as long as
// `points2D`. Returns whether the solver's solution is usable (convergence,
// the iteration limit, or nothing to refine).
bool RefineAbsolutePose(const PoseRefinementOptions& options,
                        const std::vector<char>& inlier_mask,
                        const std::vector<Eigen::Vector2d>& points2D,
                        const std::vector<Eigen::Vector3d>& points3D,
                        Eigen::Vector4d* qvec, Eigen::Vector3d* tvec,
                        Camera* camera);

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_POSE_REFINEMENT_H_
