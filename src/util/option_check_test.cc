/*
 * Tests the option-check macros through a small options record whose Check returns false at the
 * first failing check; standard error is captured to read the report. The cases show that only the
 * first failure is reported, how values are printed, and that the file name is reduced to its base
 * name for both '/' and '\' paths.
 */
#include "util/option_check.h"

#include <gtest/gtest.h>

#include <string>

namespace zephal {
namespace {

struct ExampleOptions {
  double scale = 1.0;
  int count = 3;
  bool enabled = true;

  // Each macro returns false from this method when it fails, so later checks never run and at most
  // one line is written.
  bool Check() const {
    CHECK_OPTION_GE(scale, 0);
    CHECK_OPTION_GT(count, 0);
    CHECK_OPTION(enabled);
    return true;
  }
};

std::string CheckLine(const ExampleOptions& options, bool* result) {
  ::testing::internal::CaptureStderr();
  *result = options.Check();
  return ::testing::internal::GetCapturedStderr();
}

TEST(OptionCheck, PassingChecksPrintNothing) {
  bool result = false;
  EXPECT_EQ(CheckLine(ExampleOptions(), &result), "");
  EXPECT_TRUE(result);
}

TEST(OptionCheck, FirstFailureIsReportedWithItsValues) {
  struct Case {
    ExampleOptions options;
    std::string message;
  };
  // Each case also breaks every later check, yet the expected message names only the first failing
  // one.
  const Case kCases[] = {
      {{-1.0, 0, false}, "] Check failed: scale >= 0 (-1.000000 vs. 0)\n"},
      {{0.5, -1, false}, "] Check failed: count > 0 (-1 vs. 0)\n"},
      {{0.5, 1, false}, "] Check failed: enabled\n"},
  };
  for (const Case& test_case : kCases) {
    bool result = true;
    const std::string line = CheckLine(test_case.options, &result);
    EXPECT_FALSE(result) << test_case.message;
    // rfind from position 0 tests for a prefix: the line must start with this file's base name.
    EXPECT_EQ(line.rfind("[option_check_test.cc:", 0), 0u) << line;
    EXPECT_NE(line.find(test_case.message), std::string::npos) << line;
  }
}

TEST(OptionCheck, ValuesAsTheLineShowsThem) {
  EXPECT_EQ(OptionCheckValue(0.5), "0.500000");
  EXPECT_EQ(OptionCheckValue(-1), "-1");
  EXPECT_EQ(OptionCheckValue(size_t{7}), "7");
  // A float gets the same six fixed decimals as a double.
  EXPECT_EQ(OptionCheckValue(0.5f), "0.500000");
}

TEST(OptionCheck, FileNameIsTheBaseName) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case kCases[] = {
      {"/src/sfm/bundle_adjustment.cc", "bundle_adjustment.cc"},
      {"C:\\src\\sfm\\incremental_mapper.cc", "incremental_mapper.cc"},
      {"a\\b/c.cc", "c.cc"},
      {"feature_extraction.cc", "feature_extraction.cc"},
  };
  for (const Case& test_case : kCases) {
    EXPECT_EQ(OptionCheckFileName(test_case.path), test_case.name);
  }
  ::testing::internal::CaptureStderr();
  // Called directly with a Windows-style path to check the complete line, including the base name,
  // the values and the trailing newline.
  EXPECT_FALSE(CheckOptionCompare("C:\\engine\\feature_extraction.cc", 85, 0, 0,
                                  "max_num_features", "0", ">"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[feature_extraction.cc:85] Check failed: max_num_features > 0 "
            "(0 vs. 0)\n");
}

}  // namespace
}  // namespace zephal
