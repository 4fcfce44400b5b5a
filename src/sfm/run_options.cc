/*
 * Copies run-level settings into the option structs of lower layers: the camera bounds from arg_
 * values and the print and refinement flags from switches.
 */
#include "sfm/run_options.h"

#include "sfm/run_parameters.h"

namespace zephal {

CameraParameterBoundsOptions CameraParameterBoundsFromRunParameters() {
  CameraParameterBoundsOptions options;
  options.focal_length_ratio = arg_bundle_bounds_focal_length_ratio;
  options.principal_point_fraction =
      arg_bundle_bounds_principal_point_fraction;
  options.max_extra_param = arg_mapper_max_extra_param;
  return options;
}

void ApplyRunParameters(RANSACOptions* options) {
  options->print_samples = SwitchIsOn(kSwitchPrintRandomSamples);
}

void ApplyRunParameters(TriangulationOptions* options) {
  options->print_input = SwitchIsOn(kSwitchPrintTriangulation);
  // The nested RANSAC options take the run parameters too.
  ApplyRunParameters(&options->ransac_options);
}

void ApplyRunParameters(PoseRefinementOptions* options) {
  // A switch can only turn refinement off; an option already false stays false.
  options->refine_focal_length =
      options->refine_focal_length && SwitchIsOn(kSwitchRefineFocalLength);
  options->refine_extra_params =
      options->refine_extra_params && SwitchIsOn(kSwitchRefineExtraParams);
  // Unlike the refinement flags, these overwrite the caller's value whatever it was.
  options->bound_camera_parameters = SwitchIsOn(kSwitchPoseRefinementBounds);
  options->hold_camera_parameters =
      SwitchIsOn(kSwitchPoseRefinementHoldFocal);
  options->bounds = CameraParameterBoundsFromRunParameters();
}

}  // namespace zephal
