/*
 * Tests the command-line helpers against tables of inputs and expected results. It also checks
 * that StoreRunParameters routes tokens to their globals, clamps a float and warns on a partial
 * number.
 */
#include "engine/command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "engine/engine_tokens.h"
#include "sfm/run_parameters.h"

namespace zephal {
namespace {

TEST(CommandLine, ProjectFolderEndsAtTheLastSeparatorOfEitherKind) {
  struct Case {
    const char* input_file;
    bool has_folder;
    const char* folder;
  };
  // With mixed separators, the last one of either kind ends the folder. A bare file name has no
  // separator and returns false.
  const Case kCases[] = {
      {"a\\b/c/工程1.xml", true, "a\\b/c/"},
      {"C:\\data/p/工程1.xml", true, "C:\\data/p/"},
      {"data/p/工程1.xml", true, "data/p/"},
      {"C:\\p\\工程1.xml", true, "C:\\p\\"},
      {"/工程1.xml", true, "/"},
      {"工程1.xml", false, ""},
  };
  for (const Case& c : kCases) {
    std::string folder;
    EXPECT_EQ(ProjectFolderOf(c.input_file, &folder), c.has_folder)
        << c.input_file;
    if (c.has_folder) {
      EXPECT_EQ(folder, c.folder) << c.input_file;
    }
  }
}

TEST(CommandLine, CameraModelTokenComparesTheWholeToken) {
  // Wrong case, extra characters, an empty token and a trailing blank all miss the exact codes and
  // give the fisheye default.
  const std::pair<const char*, const char*> kCases[] = {
      {"r1", "SIMPLE_RADIAL"},  {"r2", "RADIAL"},
      {"r3", "RADIAL3"},        {"fxfy", "MYRADIAL"},
      {"R2", "RADIAL_FISHEYE"}, {"r22", "RADIAL_FISHEYE"},
      {"", "RADIAL_FISHEYE"},   {"r2 ", "RADIAL_FISHEYE"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CameraModelNameOfCode(c.first), c.second)
        << "'" << c.first << "'";
  }
}

TEST(CommandLine, NumbersReadLikeTheCLibraryWithoutItsUndefinedCases) {
  struct Case {
    const char* token;
    int int_value;
    bool int_complete;
    double double_value;
    bool double_complete;
  };
  // Decimal text reads as 0 for the integer parser because strtol stops at '.', so only the double
  // read is complete. Out-of-range integers clamp to INT_MAX or INT_MIN yet stay complete, since
  // every digit was consumed.
  const Case kCases[] = {
      {"4096", 4096, true, 4096, true},
      {" 7 ", 7, true, 7, true},
      {"-3", -3, true, -3, true},
      {"0.00051", 0, false, 0.00051, true},
      {"12abc", 12, false, 12, false},
      {"abc", 0, false, 0, false},
      {"", 0, false, 0, false},
      {"99999999999", INT_MAX, true, 99999999999.0, true},
      {"-99999999999", INT_MIN, true, -99999999999.0, true},
  };
  for (const Case& c : kCases) {
    bool complete = false;
    EXPECT_EQ(ParseIntToken(c.token, &complete), c.int_value) << c.token;
    EXPECT_EQ(complete, c.int_complete) << c.token;
    EXPECT_DOUBLE_EQ(ParseDoubleToken(c.token, &complete), c.double_value)
        << c.token;
    EXPECT_EQ(complete, c.double_complete) << c.token;
  }
}

TEST(CommandLine, TokensGoToTheirRunParameters) {
  // Tokens not overwritten keep the values EngineTokens gives, which is why index 4 reads 0.4 and
  // index 28 reads 90.8.
  std::vector<std::string> tokens = EngineTokens("/p/工程7.xml");
  tokens[2] = "3";
  tokens[3] = "0.5";
  tokens[10] = "25";
  tokens[18] = "10111";
  tokens[31] = "1e300";  // Beyond float: clamped, not undefined.
  tokens[33] = "10";
  tokens[34] = "7";
  // This is the only malformed token, so the expected warning text holds exactly one line.
  tokens[29] = "8x";
  std::ostringstream warnings;
  EXPECT_EQ(StoreRunParameters(tokens, warnings), 3);
  EXPECT_EQ(arg_matching_max_distance, 0.5);
  EXPECT_EQ(arg_guided_matching_max_distance, 0.4);
  EXPECT_EQ(arg_mapper_abs_pose_min_num_inliers, 25);
  EXPECT_EQ(arg_mapper_ba_global_max_refinement_change, 0.00051);
  EXPECT_EQ(reserved_argv28, 90.8);
  EXPECT_EQ(switches, "10111");
  EXPECT_EQ(arg_epipolar_matching_max_ratio, std::numeric_limits<float>::max());
  EXPECT_EQ(arg_epipolar_matching_max_distance, 0.7f);
  EXPECT_EQ(arg_matching_sequential_window, 10);
  EXPECT_EQ(project_number, 7);
  EXPECT_EQ(arg_guided_matching_max_num_inliers, 8);
  EXPECT_EQ(warnings.str(),
            "Warning: parameter 29 (guided_matching_max_num_inliers) \"8x\" "
            "is not a number; read as 8\n");
  // The run parameters are process-wide, so they are reset here to keep them from leaking into
  // later tests.
  ResetRunParameters();
}

}  // namespace
}  // namespace zephal
