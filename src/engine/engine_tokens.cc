/*
 * Holds the table of the engine's 33 positional parameters, argv[2] to argv[34], each with a name
 * and a default value, and builds command lines from it. A static_assert ties the table's length
 * to the header's first and last positions. Adding or removing an entry without moving those
 * constants therefore stops the build.
 */
#include "engine/engine_tokens.h"

#include <glog/logging.h>

namespace zephal {
namespace {

// argv[2] to argv[34]: name and the application's default.
struct Parameter {
  const char* name;
  const char* default_value;
};
const Parameter kParameters[] = {
    {"stage", "2"},
    {"matching_max_distance", "0.4"},
    {"guided_matching_max_distance", "0.4"},
    {"matching_max_ratio", "0.8"},
    {"guided_matching_max_ratio", "0.75"},
    {"guided_matching_max_error", "100"},
    {"two_view_geometry_max_error", "4"},
    {"guided_matching_max_cell_size", "16"},
    {"mapper_abs_pose_min_num_inliers", "30"},
    {"sift_extraction_max_num_features", "4096"},
    {"camera_model_code", "r2"},
    {"bundle_bounds_principal_point_fraction", "1"},
    {"mapper_max_extra_param", "100000"},
    {"bundle_bounds_focal_length_ratio", "1.3"},
    {"mapper_refine_principal_point_min_images", "6"},
    {"mapper_max_points_per_image", "200"},
    {"switches", "101111100191110"},
    {"mapper_ba_local_num_images", "6"},
    {"mapper_abs_pose_max_error", "12"},
    {"mapper_ba_global_max_refinement_change", "0.00051"},
    {"absolute_pose_adaptive_error_min", "4"},
    {"absolute_pose_adaptive_error_max", "4"},
    {"mapper_small_model_ba_max_num_iterations", "100"},
    {"mapper_tri_min_angle", "1.5"},
    {"mapper_filter_max_reproj_error", "4"},
    {"mapper_filter_min_tri_angle", "1.5"},
    {"reserved_argv28", "90.8"},
    {"guided_matching_max_num_inliers", "800"},
    {"guided_matching_min_num_inliers", "100"},
    {"epipolar_matching_max_ratio", "0.8"},
    {"epipolar_matching_max_distance", "0.7"},
    {"matching_sequential_window", "3"},
    {"project_number", "1"},
};
static_assert(sizeof(kParameters) / sizeof(kParameters[0]) ==
                  kEngineLastParameter - kEngineFirstParameter + 1,
              "one entry per positional parameter");

}  // namespace

const std::vector<std::string>& DefaultEngineParameters() {
  // The vector is built once on the first call and never freed, so the returned reference stays
  // valid for the whole life of the program. C++ makes this initialisation thread-safe.
  static const std::vector<std::string>* const defaults = [] {
    auto* values = new std::vector<std::string>();
    for (const Parameter& parameter : kParameters) {
      values->push_back(parameter.default_value);
    }
    return values;
  }();
  return *defaults;
}

std::string EngineParameterName(int index) {
  // Indexes outside 2 to 34, such as 1 for the input file or 35, give an empty name instead of
  // reading outside the table.
  if (index < kEngineFirstParameter || index > kEngineLastParameter) {
    return "";
  }
  // Position 2 maps to entry 0, so index 12 reads entry 10, camera_model_code.
  return kParameters[index - kEngineFirstParameter].name;
}

std::vector<std::string> EngineTokens(
    const std::string& input_file, const std::vector<std::string>& parameters,
    const std::string& program_name) {
  // A parameter list of any length but 33 is fatal, so every command line has exactly 35 tokens.
  CHECK_EQ(parameters.size(), static_cast<size_t>(kEngineLastParameter -
                                                  kEngineFirstParameter + 1));
  std::vector<std::string> tokens = {program_name, input_file};
  tokens.insert(tokens.end(), parameters.begin(), parameters.end());
  return tokens;
}

}  // namespace zephal
