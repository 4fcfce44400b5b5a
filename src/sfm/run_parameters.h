#ifndef ZEPHAL_SFM_RUN_PARAMETERS_H_
#define ZEPHAL_SFM_RUN_PARAMETERS_H_

// The engine-wide run parameters: the positional values of the command line
// that the driver stores before any stage runs, and that the stages only read
// afterwards. Until the driver fills them they hold the desktop application's
// defaults, so the stages and their tests see a sensible run. Only the engine
// reads them: the libraries below it take options.

#include <cstddef>
#include <string>

namespace zephal {

extern double arg_matching_max_distance;
extern double arg_guided_matching_max_distance;
extern double arg_matching_max_ratio;
extern double arg_guided_matching_max_ratio;
extern double arg_guided_matching_max_error;
extern double arg_two_view_geometry_max_error;
extern double arg_guided_matching_max_cell_size;
extern int arg_mapper_abs_pose_min_num_inliers;
extern int arg_sift_extraction_max_num_features;
extern double arg_bundle_bounds_principal_point_fraction;
extern double arg_mapper_max_extra_param;
extern double arg_bundle_bounds_focal_length_ratio;
extern int arg_mapper_refine_principal_point_min_images;
extern int arg_mapper_max_points_per_image;
extern int arg_mapper_ba_local_num_images;
extern double arg_mapper_abs_pose_max_error;
extern double arg_mapper_ba_global_max_refinement_change;
extern int arg_absolute_pose_adaptive_error_min;
extern int arg_absolute_pose_adaptive_error_max;
extern int arg_mapper_small_model_ba_max_num_iterations;
extern double arg_mapper_tri_min_angle;
extern double arg_mapper_filter_max_reproj_error;
extern double arg_mapper_filter_min_tri_angle;
extern double reserved_argv28;
extern int arg_guided_matching_max_num_inliers;
extern int arg_guided_matching_min_num_inliers;
extern float arg_epipolar_matching_max_ratio;
extern float arg_epipolar_matching_max_distance;
extern int arg_matching_sequential_window;
extern int project_number;

// One character per switch, '1' = on.
extern std::string switches;

// Switch positions, named by what they turn on.
enum Switch : std::size_t {
  kSwitchPoseRefinementBounds = 0,
  kSwitchPoseRefinementHoldFocal = 1,
  kSwitchRetriangulateCreate = 2,
  kSwitchRetriangulateContinue = 3,
  kSwitchMergeAllTracks = 4,
  kSwitchLocalBAMergeTracks = 5,
  kSwitchLocalBACompleteImageTracks = 6,
  kSwitchPrintRandomSamples = 7,
  kSwitchPrintTriangulation = 8,
  kSwitchNormalizeAfterGlobalBA = 9,
  kSwitchNormalizeExtentDigit = 10,
  kSwitchRefineFocalLength = 11,
  kSwitchRefinePrincipalPoint = 12,
  kSwitchRefineExtraParams = 13,
  kSwitchDebugSnapshots = 14,
  // Beyond the desktop application's 15 characters: only the run command
  // sets it.
  kSwitchHoldPrincipalPointOnBound = 15,
};

// Whether switch character `index` is '1'; a character past the end of the
// string reads as off.
bool SwitchIsOn(std::size_t index);

// Puts every parameter back to the application's defaults (for tests).
void ResetRunParameters();

}  // namespace zephal

#endif  // ZEPHAL_SFM_RUN_PARAMETERS_H_
