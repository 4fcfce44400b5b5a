/*
 * Turns the engine's command-line tokens into run state. It builds a usage text from the parameter
 * names and defaults, cuts the project folder from the input path, maps a camera code to a model
 * name, and parses numbers the way atoi and atof read them. The parsers also report whether the
 * whole token was a number, and they clamp integer overflow. StoreRunParameters checks the token
 * count, parses each numeric token by index through three target tables into the run-parameter
 * globals, warns on partial numbers, copies the switches token as text and returns the stage.
 */
#include "engine/command_line.h"

#include <glog/logging.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "engine/engine_tokens.h"
#include "sfm/run_parameters.h"

namespace zephal {
namespace {

// True when only whitespace, or nothing at all, follows `text`. The parsers rely on this so that
// trailing blanks, as in " 7 ", still count as a complete number.
bool OnlyBlanksFrom(const char* text) {
  while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) {
    ++text;
  }
  return *text == '\0';
}

// Where each numeric parameter goes.
struct IntTarget {
  int index;
  int* value;
};
struct DoubleTarget {
  int index;
  double* value;
};
struct FloatTarget {
  int index;
  float* value;
};

}  // namespace

std::string EngineUsage(const std::string& program_name) {
  std::ostringstream usage;
  usage << "Usage: " << program_name << " INPUT_FILE";
  for (int index = kEngineFirstParameter; index <= kEngineLastParameter;
       ++index) {
    usage << " " << EngineParameterName(index);
  }
  // The parameter count comes from the same index range as the names listed above, so the two
  // always agree.
  usage << "\n\nThe engine takes exactly " << kEngineTokenCount
        << " tokens: its name, the engine input file (in the project folder,"
           " which receives every result file) and "
        << (kEngineLastParameter - kEngineFirstParameter + 1)
        << " run parameters. The application's defaults are:\n ";
  for (const std::string& value : DefaultEngineParameters()) {
    usage << " " << value;
  }
  usage << "\nStart it through tavrin-run, which creates the status queues.\n";
  return usage.str();
}

bool ProjectFolderOf(const std::string& input_file, std::string* folder) {
  // Either separator counts, so a mixed path like a\b/c/x.xml gives a\b/c/. On false, `folder` is
  // left untouched.
  const size_t separator = input_file.find_last_of("/\\");
  if (separator == std::string::npos) {
    return false;
  }
  *folder = input_file.substr(0, separator + 1);
  return true;
}

std::string CameraModelNameOfCode(const std::string& code) {
  // The comparisons are exact and case-sensitive, so "R2", "r22" or "r2 " fall through to the
  // fisheye default.
  if (code == "r1") return "SIMPLE_RADIAL";
  if (code == "r2") return "RADIAL";
  if (code == "r3") return "RADIAL3";
  if (code == "fxfy") return "MYRADIAL";
  return "RADIAL_FISHEYE";
}

int ParseIntToken(const std::string& token, bool* complete) {
  char* end = nullptr;
  errno = 0;
  // strtol skips leading blanks and saturates on overflow. Where long is wider than int,
  // "99999999999" is then clamped below to INT_MAX and still counts as complete.
  const long value = std::strtol(token.c_str(), &end, 10);
  if (complete != nullptr) {
    *complete = end != token.c_str() && OnlyBlanksFrom(end);
  }
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double ParseDoubleToken(const std::string& token, bool* complete) {
  char* end = nullptr;
  const double value = std::strtod(token.c_str(), &end);
  if (complete != nullptr) {
    *complete = end != token.c_str() && OnlyBlanksFrom(end);
  }
  return value;
}

int StoreRunParameters(const std::vector<std::string>& tokens,
                       std::ostream& warnings) {
  // Every index used below is at most 34, so the vector must hold exactly kEngineTokenCount
  // tokens; glog aborts the process otherwise.
  CHECK_EQ(tokens.size(), static_cast<size_t>(kEngineTokenCount));
  // Reports a token that was only partly a number, quoting the token and the value actually read.
  // For example, "8x" at index 29 reads as 8.
  auto warn_unless = [&](bool complete, int index, double read_as) {
    if (!complete) {
      warnings << "Warning: parameter " << index << " ("
               << EngineParameterName(index) << ") \"" << tokens[index]
               << "\" is not a number; read as " << read_as << "\n";
    }
  };

  // Each parse overwrites `complete`, so this one flag serves every token in turn.
  bool complete = true;
  const int stage = ParseIntToken(tokens[kEngineStageToken], &complete);
  warn_unless(complete, kEngineStageToken, stage);

  // Tokens 0, 1, 12 and 18 appear in none of the tables; token 18 is copied verbatim into
  // `switches` at the end.
  const DoubleTarget kDoubles[] = {
      {3, &arg_matching_max_distance},
      {4, &arg_guided_matching_max_distance},
      {5, &arg_matching_max_ratio},
      {6, &arg_guided_matching_max_ratio},
      {7, &arg_guided_matching_max_error},
      {8, &arg_two_view_geometry_max_error},
      {9, &arg_guided_matching_max_cell_size},
      {13, &arg_bundle_bounds_principal_point_fraction},
      {14, &arg_mapper_max_extra_param},
      {15, &arg_bundle_bounds_focal_length_ratio},
      {20, &arg_mapper_abs_pose_max_error},
      {21, &arg_mapper_ba_global_max_refinement_change},
      {25, &arg_mapper_tri_min_angle},
      {26, &arg_mapper_filter_max_reproj_error},
      {27, &arg_mapper_filter_min_tri_angle},
      {28, &reserved_argv28},
  };
  const IntTarget kInts[] = {
      {10, &arg_mapper_abs_pose_min_num_inliers},
      {11, &arg_sift_extraction_max_num_features},
      {16, &arg_mapper_refine_principal_point_min_images},
      {17, &arg_mapper_max_points_per_image},
      {19, &arg_mapper_ba_local_num_images},
      {22, &arg_absolute_pose_adaptive_error_min},
      {23, &arg_absolute_pose_adaptive_error_max},
      {24, &arg_mapper_small_model_ba_max_num_iterations},
      {29, &arg_guided_matching_max_num_inliers},
      {30, &arg_guided_matching_min_num_inliers},
      {33, &arg_matching_sequential_window},
      {34, &project_number},
  };
  // Read as doubles and stored narrowed to float.
  const FloatTarget kFloats[] = {
      {31, &arg_epipolar_matching_max_ratio},
      {32, &arg_epipolar_matching_max_distance},
  };

  for (const DoubleTarget& target : kDoubles) {
    *target.value = ParseDoubleToken(tokens[target.index], &complete);
    warn_unless(complete, target.index, *target.value);
  }
  for (const IntTarget& target : kInts) {
    *target.value = ParseIntToken(tokens[target.index], &complete);
    warn_unless(complete, target.index, *target.value);
  }
  for (const FloatTarget& target : kFloats) {
    const double value = ParseDoubleToken(tokens[target.index], &complete);
    // The warning shows the double as parsed, not the float stored. "1e300" is stored as FLT_MAX,
    // and NaN is kept as NaN.
    warn_unless(complete, target.index, value);
    // Clamped first: narrowing a double beyond float's range is undefined.
    const double kFloatMax = std::numeric_limits<float>::max();
    *target.value = static_cast<float>(
        std::isnan(value) ? value
                          : std::min(std::max(value, -kFloatMax), kFloatMax));
  }
  // The switches token is stored verbatim, without any check of its characters.
  switches = tokens[kEngineSwitchesToken];
  return stage;
}

}  // namespace zephal
