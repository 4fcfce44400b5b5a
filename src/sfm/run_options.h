#ifndef ZEPHAL_SFM_RUN_OPTIONS_H_
#define ZEPHAL_SFM_RUN_OPTIONS_H_

// The run parameters (sfm/run_parameters.h) reach the layers below sfm only
// as option fields. These functions set the fields that a switch or an `arg_`
// value controls, so that a stage builds its options as usual and then lets
// the run speak:
//
//   PoseRefinementOptions options;
//   options.max_num_iterations = ...;
//   ApplyRunParameters(&options);

#include "estimators/pose_refinement.h"
#include "estimators/robust_triangulation.h"
#include "optim/ransac.h"
#include "sfm/camera_parameter_bounds.h"

namespace zephal {

// focal_length_ratio, principal_point_fraction and max_extra_param from
// arg_bundle_bounds_focal_length_ratio, arg_bundle_bounds_principal_point_fraction
// and arg_mapper_max_extra_param.
CameraParameterBoundsOptions CameraParameterBoundsFromRunParameters();

// print_samples from switch 7.
void ApplyRunParameters(RANSACOptions* options);

// print_input from switch 8, and the RANSAC options as above.
void ApplyRunParameters(TriangulationOptions* options);

// The focal length and the extra parameters move only where both the option
// and switch 11 (13) allow it; bound_camera_parameters from switch 0,
// hold_camera_parameters from switch 1, and the bounds from the run
// parameters.
void ApplyRunParameters(PoseRefinementOptions* options);

}  // namespace zephal

#endif  // ZEPHAL_SFM_RUN_OPTIONS_H_
