#ifndef ZEPHAL_ESTIMATORS_ABSOLUTE_POSE_H_
#define ZEPHAL_ESTIMATORS_ABSOLUTE_POSE_H_

// Robust absolute pose of one camera from 2D-3D correspondences: the pose
// (qvec, tvec) that maps the world points to camera coordinates R·X + t and
// projects them onto their observed pixels. Each hypothesis normalises the
// pixels with the camera model and runs LO-RANSAC with P3P on minimal samples
// and EPnP as local refit, all in normalised coordinates.
//
// With focal-length estimation, a series of factors of the camera's focal
// length is tried, one hypothesis per factor on a thread pool, and the
// successful hypothesis with the most inliers wins (ties keep the smaller
// factor); the camera's focal length is then multiplied by the winning factor.

#include <Eigen/Core>
#include <cstddef>
#include <vector>

#include "base/camera.h"
#include "optim/ransac.h"

namespace zephal {

struct AbsolutePoseOptions {
  // Whether to search the focal length as well, or to take the camera's.
  bool estimate_focal_length = false;

  // The factor parameter advances in steps of 1 / num_focal_length_samples;
  // factors are spaced quadratically between the two ratios, denser at small
  // factors.
  size_t num_focal_length_samples = 30;
  double min_focal_length_ratio = 0.2;
  double max_focal_length_ratio = 5;

  // Upper limit of the worker count; below 1 one worker per processor.
  int num_threads = -1;

  // max_error in pixels; converted to normalised units per hypothesis.
  RANSACOptions ransac_options;

  void Check() const;
};

// The sequence of focal-length factors tried: 1 alone without focal search.
std::vector<double> FocalLengthFactors(const AbsolutePoseOptions& options);

// Returns true when a hypothesis succeeded with a finite pose; then `qvec`,
// `tvec` and, with focal search, the focal entries of `camera` are written.
// On false they are left unchanged. `num_inliers` and `inlier_mask` (one
// entry per correspondence, 1 = inlier) describe the winning hypothesis; 0 and
// empty when none succeeded. `points2D` are pixels of `camera`.
bool EstimateAbsolutePose(const AbsolutePoseOptions& options,
                          const std::vector<Eigen::Vector2d>& points2D,
                          const std::vector<Eigen::Vector3d>& points3D,
                          Eigen::Vector4d* qvec, Eigen::Vector3d* tvec,
                          Camera* camera, size_t* num_inliers,
                          std::vector<char>* inlier_mask);

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_ABSOLUTE_POSE_H_
