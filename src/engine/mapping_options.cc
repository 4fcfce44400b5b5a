/*
 * Copies the run's numeric parameters and switch characters into the options of the incremental
 * mapping loop. The public overload fills the loop's own fields. It then hands the nested `mapper`
 * and `triangulation` records to the two file-local overloads, which the compiler picks by pointer
 * type. Every field is read from the global run parameters and `switches` at call time, so these
 * must be set first. Any value a caller sets afterwards, as mapping_stage.cc does for the global
 * refinement count, overrides what was copied here.
 */
#include "engine/mapping_options.h"

#include "sfm/run_parameters.h"

namespace zephal {
namespace {

// The extent of the normalisation after a global adjustment: the digit of
// switch character 10 under switch 9, or 0 (none) for any other character.
double NormalizationExtent() {
  // The length check keeps the index inside the string. With "1011111001", switch 9 is on but
  // there is no character 10, so the extent is 0.
  if (!SwitchIsOn(kSwitchNormalizeAfterGlobalBA) ||
      switches.size() <= kSwitchNormalizeExtentDigit) {
    return 0.0;
  }
  const char digit = switches[kSwitchNormalizeExtentDigit];
  // '5' gives 5.0. '0', a letter or any other character gives 0, the same result as the switch
  // being off.
  return digit >= '1' && digit <= '9' ? static_cast<double>(digit - '0') : 0.0;
}

void ApplyRunParameters(IncrementalMapper::Options* options) {
  options->abs_pose_max_error = arg_mapper_abs_pose_max_error;
  options->abs_pose_min_num_inliers = arg_mapper_abs_pose_min_num_inliers;
  options->local_ba_num_images = arg_mapper_ba_local_num_images;
  options->filter_max_reproj_error = arg_mapper_filter_max_reproj_error;
  options->filter_min_tri_angle = arg_mapper_filter_min_tri_angle;
  options->abs_pose_bound_camera_parameters =
      SwitchIsOn(kSwitchPoseRefinementBounds);
  options->abs_pose_hold_camera_parameters =
      SwitchIsOn(kSwitchPoseRefinementHoldFocal);
  options->print_ransac_samples = SwitchIsOn(kSwitchPrintRandomSamples);
  options->local_ba_merge_tracks = SwitchIsOn(kSwitchLocalBAMergeTracks);
  options->local_ba_complete_image_tracks =
      SwitchIsOn(kSwitchLocalBACompleteImageTracks);
  // Read at call time from switch 9 and character 10, so a later change to `switches` has no
  // effect until the options are applied again.
  options->global_ba_normalize_extent = NormalizationExtent();
}

void ApplyRunParameters(IncrementalTriangulator::Options* options) {
  options->min_angle = arg_mapper_tri_min_angle;
  options->retriangulate_create = SwitchIsOn(kSwitchRetriangulateCreate);
  options->retriangulate_continue = SwitchIsOn(kSwitchRetriangulateContinue);
  options->print_tracks = SwitchIsOn(kSwitchPrintTriangulation);
}

}  // namespace

void ApplyRunParameters(IncrementalMapperController::Options* options) {
  options->max_extra_param = arg_mapper_max_extra_param;
  options->ba_global_max_refinement_change =
      arg_mapper_ba_global_max_refinement_change;
  options->max_points_per_image = arg_mapper_max_points_per_image;
  options->refine_principal_point_min_images =
      arg_mapper_refine_principal_point_min_images;
  options->small_model_ba_max_num_iterations =
      arg_mapper_small_model_ba_max_num_iterations;
  options->merge_all_tracks = SwitchIsOn(kSwitchMergeAllTracks);
  options->allow_refine_focal_length = SwitchIsOn(kSwitchRefineFocalLength);
  options->allow_refine_principal_point =
      SwitchIsOn(kSwitchRefinePrincipalPoint);
  options->allow_refine_extra_params = SwitchIsOn(kSwitchRefineExtraParams);
  options->camera_bounds.focal_length_ratio =
      arg_bundle_bounds_focal_length_ratio;
  options->camera_bounds.principal_point_fraction =
      arg_bundle_bounds_principal_point_fraction;
  // The same run parameter as the loop's own largest extra parameter, so the bound and the limit
  // take one value.
  options->camera_bounds.max_extra_param = arg_mapper_max_extra_param;
  options->hold_principal_point_on_bound =
      SwitchIsOn(kSwitchHoldPrincipalPointOnBound);
  ApplyRunParameters(&options->mapper);
  ApplyRunParameters(&options->triangulation);
}

}  // namespace zephal
