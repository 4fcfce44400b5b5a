#ifndef ZEPHAL_SFM_CAMERA_PARAMETER_BOUNDS_H_
#define ZEPHAL_SFM_CAMERA_PARAMETER_BOUNDS_H_

#include <ceres/ceres.h>

#include "base/camera.h"

namespace zephal {

// Bounds on the entries of the camera's parameter block, which `problem` must
// already hold, from three run parameters (each off at or above its limit,
// and when NaN):
// - focal lengths: [f0 / a, f0 · a] around the initial focal length f0, with
//   a = arg_bundle_bounds_focal_length_ratio (below 100), widened to 4a for a
//   camera without a prior focal length and always stretched to contain the
//   current value;
// - principal point: [s/2 · (1 - e), s/2 · (1 + e)] for s the width (x) and
//   the height (y), e = arg_bundle_bounds_principal_point_fraction (below 10);
// - the first three extra parameters: [-c, c] with c = b, 3.3 b and 10 b,
//   b = arg_mapper_max_extra_param (below 10000); further ones stay free.
// With `hold_focal`, no bound is set and the whole block is held constant
// instead (the first focal entry leads every model's parameters).
void SetCameraParameterBounds(ceres::Problem* problem, Camera* camera,
                              bool hold_focal);

}  // namespace zephal

#endif  // ZEPHAL_SFM_CAMERA_PARAMETER_BOUNDS_H_
