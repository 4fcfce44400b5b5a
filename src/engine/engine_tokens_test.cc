/*
 * Checks the default parameters against the application's default string, split on blanks. It also
 * checks that a built command line has 35 tokens, with the named positions holding the expected
 * values and names.
 */
#include "engine/engine_tokens.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zephal {
namespace {

TEST(EngineTokens, DefaultsAreTheApplicationsDefaultString) {
  const std::string kDefaults =
      "2 0.4 0.4 0.8 0.75 100 4 16 30 4096 r2 1 100000 1.3 6 200 "
      "101111100191110 6 12 0.00051 4 4 100 1.5 4 1.5 90.8 800 100 0.8 0.7 3 "
      "1 ";
  std::istringstream split(kDefaults);
  std::vector<std::string> expected;
  for (std::string token; split >> token;) {
    expected.push_back(token);
  }
  EXPECT_EQ(DefaultEngineParameters(), expected);
}

TEST(EngineTokens, ThirtyFiveTokensWithNamedPositions) {
  // A non-ASCII input path must come through unchanged as argv[1].
  const std::vector<std::string> tokens = EngineTokens("/p/工程1.xml");
  ASSERT_EQ(tokens.size(), static_cast<size_t>(kEngineTokenCount));
  EXPECT_EQ(tokens[0], "App.exe");
  EXPECT_EQ(tokens[1], "/p/工程1.xml");
  EXPECT_EQ(tokens[kEngineCameraModelToken], "r2");
  EXPECT_EQ(tokens[kEngineSwitchesToken], "101111100191110");
  EXPECT_EQ(EngineParameterName(kEngineStageToken), "stage");
  EXPECT_EQ(EngineParameterName(kEngineProjectNumberToken), "project_number");
  // 1 and 35 lie just outside the parameter range and must give empty names.
  EXPECT_EQ(EngineParameterName(1), "");
  EXPECT_EQ(EngineParameterName(35), "");
}

}  // namespace
}  // namespace zephal
