/*
 * Defines the engine's global run parameters, each with a constexpr default, and the switch string
 * that SwitchIsOn reads one character at a time. The numeric globals are constant-initialised from
 * their defaults, while the string gets a dynamic initialiser. The driver later overwrites them
 * and the stages read them. ResetRunParameters assigns every default again, which is how tests
 * undo their changes.
 */
#include "sfm/run_parameters.h"

namespace zephal {
namespace {

// The application's defaults. The parameters below are constant-initialised
// from them, so they hold their defaults before any dynamic initialiser of
// any file runs; ResetRunParameters puts the same values back.
constexpr double kDefaultMatchingMaxDistance = 0.4;
constexpr double kDefaultGuidedMatchingMaxDistance = 0.4;
constexpr double kDefaultMatchingMaxRatio = 0.8;
constexpr double kDefaultGuidedMatchingMaxRatio = 0.75;
constexpr double kDefaultGuidedMatchingMaxError = 100;
constexpr double kDefaultTwoViewGeometryMaxError = 4;
// The default is a double although its value is whole, because the parameter it sets is a double.
constexpr double kDefaultGuidedMatchingMaxCellSize = 16;
constexpr int kDefaultMapperAbsPoseMinNumInliers = 30;
// 4096 here is separate from the 2000 default of SiftExtractionOptions::max_num_features; no code
// in this file ties the two together.
constexpr int kDefaultSiftExtractionMaxNumFeatures = 4096;
constexpr double kDefaultBundleBoundsPrincipalPointFraction = 1;
constexpr double kDefaultMapperMaxExtraParam = 100000;
constexpr double kDefaultBundleBoundsFocalLengthRatio = 1.3;
constexpr int kDefaultMapperRefinePrincipalPointMinImages = 6;
constexpr int kDefaultMapperMaxPointsPerImage = 200;
constexpr int kDefaultMapperBaLocalNumImages = 6;
constexpr double kDefaultMapperAbsPoseMaxError = 12;
constexpr double kDefaultMapperBaGlobalMaxRefinementChange = 0.00051;
constexpr int kDefaultAbsolutePoseAdaptiveErrorMin = 4;
constexpr int kDefaultAbsolutePoseAdaptiveErrorMax = 4;
constexpr int kDefaultMapperSmallModelBaMaxNumIterations = 100;
constexpr double kDefaultMapperTriMinAngle = 1.5;
constexpr double kDefaultMapperFilterMaxReprojError = 4;
constexpr double kDefaultMapperFilterMinTriAngle = 1.5;
constexpr double kDefaultReservedArgv28 = 90.8;
constexpr int kDefaultGuidedMatchingMaxNumInliers = 800;
constexpr int kDefaultGuidedMatchingMinNumInliers = 100;
// The two epipolar defaults are float literals, matching the float parameters, so a test comparing
// with 0.7f sees the stored value exactly.
constexpr float kDefaultEpipolarMatchingMaxRatio = 0.8f;
constexpr float kDefaultEpipolarMatchingMaxDistance = 0.7f;
constexpr int kDefaultMatchingSequentialWindow = 3;
constexpr int kDefaultProjectNumber = 1;
// Fifteen characters, one for each switch position from 0 to 14; position 15 lies past the end and
// so reads as off. Position 10 holds a character other than '0' or '1', which SwitchIsOn also
// reads as off.
constexpr char kDefaultSwitches[] = "101111100191110";

}  // namespace

// The definitions follow the same order as the constants, the header's declarations and
// ResetRunParameters, which makes a parameter missing from one of them easier to spot.
double arg_matching_max_distance = kDefaultMatchingMaxDistance;
double arg_guided_matching_max_distance = kDefaultGuidedMatchingMaxDistance;
double arg_matching_max_ratio = kDefaultMatchingMaxRatio;
double arg_guided_matching_max_ratio = kDefaultGuidedMatchingMaxRatio;
double arg_guided_matching_max_error = kDefaultGuidedMatchingMaxError;
double arg_two_view_geometry_max_error = kDefaultTwoViewGeometryMaxError;
double arg_guided_matching_max_cell_size = kDefaultGuidedMatchingMaxCellSize;
int arg_mapper_abs_pose_min_num_inliers = kDefaultMapperAbsPoseMinNumInliers;
int arg_sift_extraction_max_num_features = kDefaultSiftExtractionMaxNumFeatures;
double arg_bundle_bounds_principal_point_fraction =
    kDefaultBundleBoundsPrincipalPointFraction;
double arg_mapper_max_extra_param = kDefaultMapperMaxExtraParam;
double arg_bundle_bounds_focal_length_ratio =
    kDefaultBundleBoundsFocalLengthRatio;
int arg_mapper_refine_principal_point_min_images =
    kDefaultMapperRefinePrincipalPointMinImages;
int arg_mapper_max_points_per_image = kDefaultMapperMaxPointsPerImage;
int arg_mapper_ba_local_num_images = kDefaultMapperBaLocalNumImages;
double arg_mapper_abs_pose_max_error = kDefaultMapperAbsPoseMaxError;
double arg_mapper_ba_global_max_refinement_change =
    kDefaultMapperBaGlobalMaxRefinementChange;
int arg_absolute_pose_adaptive_error_min = kDefaultAbsolutePoseAdaptiveErrorMin;
int arg_absolute_pose_adaptive_error_max = kDefaultAbsolutePoseAdaptiveErrorMax;
int arg_mapper_small_model_ba_max_num_iterations =
    kDefaultMapperSmallModelBaMaxNumIterations;
double arg_mapper_tri_min_angle = kDefaultMapperTriMinAngle;
double arg_mapper_filter_max_reproj_error = kDefaultMapperFilterMaxReprojError;
double arg_mapper_filter_min_tri_angle = kDefaultMapperFilterMinTriAngle;
double reserved_argv28 = kDefaultReservedArgv28;
int arg_guided_matching_max_num_inliers = kDefaultGuidedMatchingMaxNumInliers;
int arg_guided_matching_min_num_inliers = kDefaultGuidedMatchingMinNumInliers;
float arg_epipolar_matching_max_ratio = kDefaultEpipolarMatchingMaxRatio;
float arg_epipolar_matching_max_distance = kDefaultEpipolarMatchingMaxDistance;
int arg_matching_sequential_window = kDefaultMatchingSequentialWindow;
int project_number = kDefaultProjectNumber;
// Unlike the numbers, a std::string is initialised dynamically; it is read
// only once the stages run, after every static initialiser.
std::string switches = kDefaultSwitches;

// Checks the index against the current length before reading, so a short string set by the driver
// or a test answers off instead of reading past its end. With switches "1", index 0 is on and
// index 7 is off because 7 >= 1. Any character but '1', '0' or a digit such as '9' alike, counts
// as off.
bool SwitchIsOn(std::size_t index) {
  return index < switches.size() && switches[index] == '1';
}

// Assigns the same constants that the definitions use, so after a reset every parameter equals its
// value at program start. A parameter added above but not here would carry a test's change into
// later tests. Assigning switches copies the default text, replacing whatever the driver or a test
// stored.
void ResetRunParameters() {
  arg_matching_max_distance = kDefaultMatchingMaxDistance;
  arg_guided_matching_max_distance = kDefaultGuidedMatchingMaxDistance;
  arg_matching_max_ratio = kDefaultMatchingMaxRatio;
  arg_guided_matching_max_ratio = kDefaultGuidedMatchingMaxRatio;
  arg_guided_matching_max_error = kDefaultGuidedMatchingMaxError;
  arg_two_view_geometry_max_error = kDefaultTwoViewGeometryMaxError;
  arg_guided_matching_max_cell_size = kDefaultGuidedMatchingMaxCellSize;
  arg_mapper_abs_pose_min_num_inliers = kDefaultMapperAbsPoseMinNumInliers;
  arg_sift_extraction_max_num_features = kDefaultSiftExtractionMaxNumFeatures;
  arg_bundle_bounds_principal_point_fraction =
      kDefaultBundleBoundsPrincipalPointFraction;
  arg_mapper_max_extra_param = kDefaultMapperMaxExtraParam;
  arg_bundle_bounds_focal_length_ratio = kDefaultBundleBoundsFocalLengthRatio;
  arg_mapper_refine_principal_point_min_images =
      kDefaultMapperRefinePrincipalPointMinImages;
  arg_mapper_max_points_per_image = kDefaultMapperMaxPointsPerImage;
  arg_mapper_ba_local_num_images = kDefaultMapperBaLocalNumImages;
  arg_mapper_abs_pose_max_error = kDefaultMapperAbsPoseMaxError;
  arg_mapper_ba_global_max_refinement_change =
      kDefaultMapperBaGlobalMaxRefinementChange;
  arg_absolute_pose_adaptive_error_min = kDefaultAbsolutePoseAdaptiveErrorMin;
  arg_absolute_pose_adaptive_error_max = kDefaultAbsolutePoseAdaptiveErrorMax;
  arg_mapper_small_model_ba_max_num_iterations =
      kDefaultMapperSmallModelBaMaxNumIterations;
  arg_mapper_tri_min_angle = kDefaultMapperTriMinAngle;
  arg_mapper_filter_max_reproj_error = kDefaultMapperFilterMaxReprojError;
  arg_mapper_filter_min_tri_angle = kDefaultMapperFilterMinTriAngle;
  reserved_argv28 = kDefaultReservedArgv28;
  arg_guided_matching_max_num_inliers = kDefaultGuidedMatchingMaxNumInliers;
  arg_guided_matching_min_num_inliers = kDefaultGuidedMatchingMinNumInliers;
  arg_epipolar_matching_max_ratio = kDefaultEpipolarMatchingMaxRatio;
  arg_epipolar_matching_max_distance = kDefaultEpipolarMatchingMaxDistance;
  arg_matching_sequential_window = kDefaultMatchingSequentialWindow;
  project_number = kDefaultProjectNumber;
  // The order of these assignments does not matter, since none of them reads another parameter.
  switches = kDefaultSwitches;
}

}  // namespace zephal
