#include "sfm/run_parameters.h"

namespace zephal {

double arg_matching_max_distance;
double arg_guided_matching_max_distance;
double arg_matching_max_ratio;
double arg_guided_matching_max_ratio;
double arg_guided_matching_max_error;
double arg_two_view_geometry_max_error;
double arg_guided_matching_max_cell_size;
int arg_mapper_abs_pose_min_num_inliers;
int arg_sift_extraction_max_num_features;
double arg_bundle_bounds_principal_point_fraction;
double arg_mapper_max_extra_param;
double arg_bundle_bounds_focal_length_ratio;
int arg_mapper_refine_principal_point_min_images;
int arg_mapper_max_points_per_image;
int arg_mapper_ba_local_num_images;
double arg_mapper_abs_pose_max_error;
double arg_mapper_ba_global_max_refinement_change;
int arg_absolute_pose_adaptive_error_min;
int arg_absolute_pose_adaptive_error_max;
int arg_mapper_small_model_ba_max_num_iterations;
double arg_mapper_tri_min_angle;
double arg_mapper_filter_max_reproj_error;
double arg_mapper_filter_min_tri_angle;
double reserved_argv28;
int arg_guided_matching_max_num_inliers;
int arg_guided_matching_min_num_inliers;
float arg_epipolar_matching_max_ratio;
float arg_epipolar_matching_max_distance;
int arg_matching_sequential_window;
int project_number;
std::string switches;

bool SwitchIsOn(std::size_t index) {
  return index < switches.size() && switches[index] == '1';
}

void ResetRunParameters() {
  arg_matching_max_distance = 0.4;
  arg_guided_matching_max_distance = 0.4;
  arg_matching_max_ratio = 0.8;
  arg_guided_matching_max_ratio = 0.75;
  arg_guided_matching_max_error = 100;
  arg_two_view_geometry_max_error = 4;
  arg_guided_matching_max_cell_size = 16;
  arg_mapper_abs_pose_min_num_inliers = 30;
  arg_sift_extraction_max_num_features = 4096;
  arg_bundle_bounds_principal_point_fraction = 1;
  arg_mapper_max_extra_param = 100000;
  arg_bundle_bounds_focal_length_ratio = 1.3;
  arg_mapper_refine_principal_point_min_images = 6;
  arg_mapper_max_points_per_image = 200;
  arg_mapper_ba_local_num_images = 6;
  arg_mapper_abs_pose_max_error = 12;
  arg_mapper_ba_global_max_refinement_change = 0.00051;
  arg_absolute_pose_adaptive_error_min = 4;
  arg_absolute_pose_adaptive_error_max = 4;
  arg_mapper_small_model_ba_max_num_iterations = 100;
  arg_mapper_tri_min_angle = 1.5;
  arg_mapper_filter_max_reproj_error = 4;
  arg_mapper_filter_min_tri_angle = 1.5;
  reserved_argv28 = 90.8;
  arg_guided_matching_max_num_inliers = 800;
  arg_guided_matching_min_num_inliers = 100;
  arg_epipolar_matching_max_ratio = 0.8f;
  arg_epipolar_matching_max_distance = 0.7f;
  arg_matching_sequential_window = 3;
  project_number = 1;
  switches = "101111100191110";
}

namespace {
// Globals of other files may read the parameters during their own static
// initialisation, so the defaults are set by the first initialiser of this
// file rather than by constant initialisers spread over the declarations.
const bool kDefaultsSet = (ResetRunParameters(), true);
}  // namespace

}  // namespace zephal
