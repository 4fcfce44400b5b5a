#ifndef ZEPHAL_SFM_CAMERA_PARAMETER_BOUNDS_H_
#define ZEPHAL_SFM_CAMERA_PARAMETER_BOUNDS_H_

#include <ceres/ceres.h>

#include <vector>

#include "base/camera.h"

namespace zephal {

// How far a camera's parameters may move in a solve. Each bound is off at or
// above its limit, and when NaN. The defaults are the application's; the
// mapping stage sets them from the run parameters.
struct CameraParameterBoundsOptions {
  // Focal lengths: a = focal_length_ratio (below 100).
  double focal_length_ratio = 1.3;
  // Principal point: e = principal_point_fraction (below 10).
  double principal_point_fraction = 1;
  // The first three extra parameters: b = max_extra_param (below 10000).
  double max_extra_param = 100000;
};

// The interval that the bounds allow one entry of a camera's parameter
// vector.
struct CameraParameterInterval {
  size_t idx = 0;
  double lower = 0;
  double upper = 0;
};

// The intervals of the camera's entries, in the order focal lengths,
// principal point, extra parameters:
// - focal lengths: [f0 / a, f0 · a] around the initial focal length f0,
//   widened to 4a for a camera without a prior focal length;
// - principal point: [s/2 · (1 - e), s/2 · (1 + e)] for s the width (x) and
//   the height (y);
// - the first three extra parameters: [-c, c] with c = b, 3.3 b and 10 b;
//   further ones stay free.
// Every interval is stretched to contain the entry's current value: Ceres
// would otherwise drag the entry into it, even an entry held constant.
std::vector<CameraParameterInterval> CameraParameterIntervals(
    const CameraParameterBoundsOptions& options, const Camera& camera);

// The entries whose interval is a single value (e = 0 with the principal
// point at the centre, a = 1 with the focal length at f0). Ceres takes no
// empty interval, so SetCameraParameterBounds leaves these unbounded and the
// caller holds them constant.
std::vector<size_t> PinnedCameraParameterIndices(
    const CameraParameterBoundsOptions& options, const Camera& camera);

// Bounds from CameraParameterIntervals on the entries of the camera's
// parameter block, which `problem` must already hold; pinned entries get
// none. With `hold_focal`, no bound is set and the whole block is held
// constant instead (the first focal entry leads every model's parameters).
void SetCameraParameterBounds(const CameraParameterBoundsOptions& options,
                              ceres::Problem* problem, Camera* camera,
                              bool hold_focal);

}  // namespace zephal

#endif  // ZEPHAL_SFM_CAMERA_PARAMETER_BOUNDS_H_
