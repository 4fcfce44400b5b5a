/*
 * Checks each named option against the engine parameters it changes, and how the parser handles
 * argument order, bad values and missing values. Also checks that the help names every option and
 * its target. Expected parameters are written as differences from the desktop application's
 * defaults, keyed by engine parameter number.
 */
#include "engine/run_command_options.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/engine_tokens.h"

namespace zephal {
namespace {

// The parameters that differ from the application's defaults, by index.
std::map<int, std::string> Changed(const std::vector<std::string>& parameters) {
  std::map<int, std::string> changed;
  const std::vector<std::string>& defaults = DefaultEngineParameters();
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (parameters[i] != defaults[i]) {
      // Keys by engine parameter number rather than by position, so the cases read like the help:
      // 11, 12, 18.
      changed[static_cast<int>(i) + kEngineFirstParameter] = parameters[i];
    }
  }
  return changed;
}

std::string SwitchesHolding(char principal_point) {
  std::string switches =
      DefaultEngineParameters()[kEngineSwitchesToken - kEngineFirstParameter];
  // Character 12 of the switches string decides whether the principal point is held ('0') or
  // refined ('1').
  switches[12] = principal_point;
  return switches;
}

TEST(RunCommandOptions, EachOptionSetsItsParameters) {
  // The run command's own defaults are the first row.
  std::map<int, std::string> defaults;
  // Built from kRunCommandPrincipalPoint so that the expected rows follow whichever default the
  // run command uses.
  if (kRunCommandPrincipalPoint == PrincipalPointRefinement::kHeld) {
    defaults[18] = SwitchesHolding('0');
  }
  if (kRunCommandPrincipalPoint == PrincipalPointRefinement::kNearTheCentre) {
    defaults[13] = "0.02";
    // Character 15, beyond the desktop application's string, holds the
    // principal point on its bound.
    defaults[18] = SwitchesHolding('1') + "1";
  }
  struct Case {
    std::vector<std::string> arguments;
    std::map<int, std::string> changed;
  };
  // map::insert skips keys already present, so a case's own entry wins over the run command's
  // defaults.
  const auto with = [&](std::map<int, std::string> changed) {
    for (const auto& entry : defaults) changed.insert(entry);
    return changed;
  };
  const Case kCases[] = {
      {{}, defaults},
      {{"--camera-model", "RADIAL3"}, with({{12, "r3"}})},
      {{"--camera-model=simple_radial"}, with({{12, "r1"}})},
      {{"--camera-model", "MYRADIAL"}, with({{12, "fxfy"}})},
      {{"--camera-model", "RADIAL_FISHEYE"}, with({{12, "fisheye"}})},
      {{"--sequential", "5"}, with({{2, "3"}, {33, "5"}})},
      {{"--max-features", "8192"}, with({{11, "8192"}})},
      {{"--fixed-principal-point"}, {{18, SwitchesHolding('0')}}},
      {{"--refine-principal-point"}, {}},
      {{"--fixed-principal-point", "--refine-principal-point"}, {}},
      {{"--focal", "1520"}, defaults},
  };
  for (const Case& test : kCases) {
    RunCommandOptions options;
    std::vector<std::string> rest;
    std::string error;
    ASSERT_TRUE(ParseRunCommandOptions(test.arguments, &options, &rest, &error))
        << error;
    EXPECT_TRUE(rest.empty());
    const std::vector<std::string> parameters = RunCommandParameters(options);
    ASSERT_EQ(parameters.size(), DefaultEngineParameters().size());
    EXPECT_EQ(Changed(parameters), test.changed)
        << (test.arguments.empty() ? "" : test.arguments[0]);
  }
}

TEST(RunCommandOptions, FocalLengthAndOtherArgumentsInAnyOrder) {
  RunCommandOptions options;
  std::vector<std::string> rest;
  std::string error;
  ASSERT_TRUE(ParseRunCommandOptions(
      {"photos", "--focal", "1520.5", "out", "-x", "--max-features=100"},
      &options, &rest, &error))
      << error;
  EXPECT_EQ(options.focal_length, 1520.5);
  EXPECT_EQ(options.max_features, 100);
  EXPECT_EQ(rest, (std::vector<std::string>{"photos", "out", "-x"}));
}

TEST(RunCommandOptions, BadOptionsAreRefusedWithAMessage) {
  // Between them the cases reach each refusal: a missing value, the sign test, a non-finite value,
  // leftover characters, an empty inline value, a leading non-digit, the range test, an unknown
  // camera model, a value on a switch and an unknown name.
  const std::vector<std::vector<std::string>> kCases = {
      {"--focal"},
      {"--focal", "0"},
      {"--focal", "-600"},
      {"--focal", "nan"},
      {"--focal", "inf"},
      {"--focal", "12px"},
      {"--focal="},
      {"--sequential", "0"},
      {"--sequential", "2.5"},
      {"--sequential", "+3"},
      {"--max-features", "99999999999"},
      {"--camera-model", "PINHOLE"},
      {"--fixed-principal-point=yes"},
      {"--focus", "3"},
  };
  for (const std::vector<std::string>& arguments : kCases) {
    RunCommandOptions options;
    std::vector<std::string> rest;
    std::string error;
    EXPECT_FALSE(ParseRunCommandOptions(arguments, &options, &rest, &error))
        << arguments[0];
    // The message must name the option, cut at "=" so that "--focal=" and
    // "--fixed-principal-point=yes" are matched by their names.
    EXPECT_NE(error.find(arguments[0].substr(0, arguments[0].find('='))),
              std::string::npos)
        << error;
  }
}

TEST(RunCommandOptions, AnOptionWithoutItsValueSaysItNeedsOne) {
  // The run script passes the photographs' folder and the results before
  // the user's options, so that a last option without its value finds none.
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  };
  // The last case shows that an unknown option in a value's place is reported as a missing value,
  // not as an unknown option.
  const Case kCases[] = {
      {{"photos", "out", "--focal"}, "--focal needs a value"},
      {{"photos", "out", "--camera-model"}, "--camera-model needs a value"},
      {{"photos", "out", "--sequential"}, "--sequential needs a value"},
      {{"photos", "out", "--max-features"}, "--max-features needs a value"},
      {{"--focal", "--sequential", "3"}, "--focal needs a value"},
      {{"--camera-model", "--fixed-principal-point"},
       "--camera-model needs a value"},
      {{"--max-features", "--no-such-option"}, "--max-features needs a value"},
  };
  for (const Case& test : kCases) {
    RunCommandOptions options;
    std::vector<std::string> rest;
    std::string error;
    EXPECT_FALSE(
        ParseRunCommandOptions(test.arguments, &options, &rest, &error))
        << test.error;
    EXPECT_EQ(error, test.error);
  }
}

TEST(RunCommandOptions, HelpNamesEveryOptionAndItsParameter) {
  const std::string help = RunCommandOptionsHelp();
  for (const char* text :
       {"--focal PX", "--camera-model NAME", "--sequential WINDOW",
        "--max-features N", "--fixed-principal-point",
        "--refine-principal-point", "parameter 11 (sift_extraction_max_",
        "parameter 12 (camera_model_code)", "parameter 33 (matching_sequ",
        "character 12 of parameter 18 (switches)"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace zephal
