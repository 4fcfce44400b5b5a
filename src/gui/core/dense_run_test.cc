/*
 * Pins the dense program's 27 tokens and the dialog state. One case lists every default token;
 * another derives each setting's expected tokens from those defaults by changing only the listed
 * positions. Two more cases check the dense-cloud rule and the model count.
 */
#include "gui/core/dense_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zephal {
namespace {

TEST(DenseRunTokens, DefaultsPositionByPosition) {
  // The input file is one token even with a space in it, because the child gets an argument
  // vector.
  const std::vector<std::string> expected = {"App.exe", "/home/u/p q/工程2.xml",
                                             "0.38",    "0",
                                             "0",       "0.1",
                                             "10000",   "100",
                                             "2",       "2",
                                             "4",       "0",
                                             "1",       "0.1",
                                             "1",       "0",
                                             "120000",  "1",
                                             "60",      "10",
                                             "obj",     "0",
                                             "0",       "4",
                                             "1",       "2",
                                             "1"};
  const std::vector<std::string> tokens =
      DenseRunTokens(MvsStepSettings(), "/home/u/p q/工程2.xml", 2, 1);
  ASSERT_EQ(tokens.size(), static_cast<size_t>(kDenseTokenCount));
  EXPECT_EQ(tokens, expected);
}

TEST(DenseRunTokens, EachSettingOverridesItsPosition) {
  struct Case {
    const char* what;
    MvsStepSettings settings;
    int recon_number;
    int model_count;
    std::vector<std::pair<int, std::string>> changed;
  };
  auto with = [](int stage, int format) {
    MvsStepSettings settings;
    settings.stage = stage;
    settings.format = format;
    return settings;
  };
  // Each change pairs a token index with its text: 4 is the stage, 20 the format, 25 the
  // reconstruction number and 26 the model count. Format 4 is one past the table, so token 20
  // keeps the first format, as in the defaults.
  const Case cases[] = {
      {"defaults", with(0, 0), 2, 1, {}},
      {"mesh stage", with(1, 0), 2, 1, {{4, "1"}}},
      {"ply", with(0, 1), 2, 1, {{20, "ply"}}},
      {"stl", with(0, 2), 2, 1, {{20, "stl"}}},
      {"osgb", with(0, 3), 2, 1, {{20, "osgb"}}},
      {"format outside the table", with(0, 4), 2, 1, {}},
      {"number and models", with(0, 0), 12, 3, {{25, "12"}, {26, "3"}}},
      {"no model", with(0, 0), 2, 0, {{26, "0"}}},
  };
  // Reference tokens for reconstruction 2 and one model, the values most cases pass, so only real
  // changes differ.
  const std::vector<std::string> defaults =
      DenseRunTokens(MvsStepSettings(), "x.xml", 2, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> expected = defaults;
    for (const auto& change : c.changed) expected[change.first] = change.second;
    EXPECT_EQ(
        DenseRunTokens(c.settings, "x.xml", c.recon_number, c.model_count),
        expected);
  }
}

TEST(MvsDialogStateOf, MeshStageOnceTheDenseCloudExists) {
  // Builds step items that carry only a status; their other values stay as StepItem leaves them.
  auto steps_of = [](std::vector<int> statuses) {
    std::vector<StepItem> steps(statuses.size());
    for (size_t i = 0; i < statuses.size(); ++i) {
      steps[i].values[kStatusValue] = statuses[i];
    }
    return steps;
  };
  struct Case {
    std::vector<int> statuses;
    int stage;
  };
  // A third step that failed or was cancelled means no dense cloud, so only stage 0 is offered;
  // with four steps the stage is 1 even though the fourth failed.
  const Case cases[] = {
      {{kStepDone, kStepDone}, 0},
      {{kStepDone, kStepDone, kStepFailed}, 0},
      {{kStepDone, kStepDone, kStepCancelled}, 0},
      {{kStepDone, kStepDone, kStepDone}, 1},
      {{kStepDone, kStepDone, kStepDone, kStepFailed}, 1},
      {{kStepDone, kStepDone, kStepDone, kStepDone, kStepDone}, 1},
  };
  for (const Case& c : cases) {
    const MvsDialogState state = MvsDialogStateOf(steps_of(c.statuses));
    EXPECT_EQ(state.stage_selectable, c.stage) << c.statuses.size();
    EXPECT_EQ(state.settings.stage, c.stage) << c.statuses.size();
    EXPECT_EQ(state.settings.format, 0);
  }
}

TEST(DenseModelCountOf, TheAdjustmentStepsModels) {
  std::vector<StepItem> steps(2);
  steps[1].values[kReconCountValue] = 3;
  EXPECT_EQ(DenseModelCountOf(steps), 3);
  // Without the bundle adjustment step at index 1 the count is 0.
  steps.resize(1);
  EXPECT_EQ(DenseModelCountOf(steps), 0);
}

}  // namespace
}  // namespace zephal
