/*
 * Checks the AT run's engine command line against the defaults and against each setting alone,
 * that AtRunSettingsOfParameters reads back what AtRunParameters sent and refuses parameters of
 * any other form, the job log's command line and elapsed time texts, the state the AT dialog opens
 * with for new runs and re-runs, and how the next reconstruction number is chosen. Token indices
 * are argv positions, while parameter vectors start at kEngineFirstParameter, so the tests convert
 * between the two.
 */
#include "gui/core/at_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_tokens.h"

namespace zephal {
namespace {

TEST(AtRunTokens, DefaultsOfANewRunPositionByPosition) {
  // A default SfmStepSettings with reconstruction number 4 sends "2" at argv[2], "r2" as the
  // camera model at argv[12], "100000" at argv[17] and the switch token at argv[18]. The default
  // window's "4" goes to argv[33] and the reconstruction number "4" to argv[34]. The path holds a
  // blank and non-ASCII text and is expected unquoted.
  const std::vector<std::string> expected = {"App.exe",
                                             "/home/u/Lumeth工程/a b/工程4.xml",
                                             "2",
                                             "0.4",
                                             "0.4",
                                             "0.8",
                                             "0.75",
                                             "100",
                                             "4",
                                             "16",
                                             "30",
                                             "4096",
                                             "r2",
                                             "1",
                                             "100000",
                                             "1.3",
                                             "6",
                                             "200",
                                             "101111100191110",
                                             "6",
                                             "12",
                                             "0.00051",
                                             "4",
                                             "4",
                                             "100",
                                             "1.5",
                                             "4",
                                             "1.5",
                                             "90.8",
                                             "800",
                                             "100",
                                             "0.8",
                                             "0.7",
                                             "4",
                                             "4"};
  const std::vector<std::string> tokens =
      AtRunTokens(SfmStepSettings(), "/home/u/Lumeth工程/a b/工程4.xml", 4);
  // ASSERT, not EXPECT, so the loop below never indexes past a short vector.
  ASSERT_EQ(tokens.size(), static_cast<size_t>(kEngineTokenCount));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(tokens[i], expected[i]) << "argv[" << i << "]";
  }
}

// Each case changes one setting from the defaults and names the single argv position that must
// differ; every other position must still equal the default run's token.
TEST(AtRunTokens, EachSettingOverridesItsPosition) {
  struct Case {
    const char* what;
    SfmStepSettings settings;
    int position;
    const char* sent;
  };
  auto with = [](auto change) {
    SfmStepSettings settings;
    change(&settings);
    return settings;
  };
  // Window items send their index plus three, so item 7 sends "10", item 0 sends "3" and item 17
  // sends "20". Indices 18 and -1 lie outside the items and send "4", the default window's length.
  const Case cases[] = {
      {"sequential", with([](SfmStepSettings* s) { s->pairing = 1; }), 2, "3"},
      {"adjustment only", with([](SfmStepSettings* s) {
         // Stage 1 with sequential pairing sends "4" at argv[2], where pairing 1 alone sends "3",
         // so the stage and the pairing share that one position.
         s->stage = 1;
         s->pairing = 1;
       }),
       2, "4"},
      {"ten per window", with([](SfmStepSettings* s) { s->window = 7; }), 33,
       "10"},
      {"first window item", with([](SfmStepSettings* s) { s->window = 0; }), 33,
       "3"},
      {"last window item", with([](SfmStepSettings* s) { s->window = 17; }), 33,
       "20"},
      {"window outside the items",
       with([](SfmStepSettings* s) { s->window = 18; }), 33, "4"},
      {"negative window", with([](SfmStepSettings* s) { s->window = -1; }), 33,
       "4"},
      {"r3", with([](SfmStepSettings* s) { s->camera_model = 1; }), 12, "r3"},
      {"fxfy", with([](SfmStepSettings* s) { s->camera_model = 2; }), 12,
       "fxfy"},
      {"fast off", with([](SfmStepSettings* s) { s->fast = 1; }), 17, "200000"},
      {"focal off", with([](SfmStepSettings* s) { s->focal = 1; }), 18,
       "101111100190110"},
      {"principal point off",
       with([](SfmStepSettings* s) { s->principal_point = 1; }), 18,
       "101111100191010"},
      {"distortion off", with([](SfmStepSettings* s) { s->distortion = 1; }),
       18, "101111100191100"},
      {"all adjustments off", with([](SfmStepSettings* s) {
         // Focal, principal point and distortion each clear their own digit of argv[18], and all
         // three off clear all three.
         s->focal = s->principal_point = s->distortion = 1;
       }),
       18, "101111100190000"},
  };
  const std::vector<std::string> defaults =
      AtRunTokens(SfmStepSettings(), "x.xml", 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> tokens = AtRunTokens(c.settings, "x.xml", 4);
    ASSERT_EQ(tokens.size(), defaults.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
      // Only the named position may differ, so a setting that leaks into another token fails here.
      const bool changed = static_cast<int>(i) == c.position;
      EXPECT_EQ(tokens[i], changed ? std::string(c.sent) : defaults[i])
          << "argv[" << i << "]";
    }
  }
}

TEST(AtRunSettingsOfParameters, GivesBackWhatTheParametersShow) {
  // Every camera model and switch, on and off.
  for (int camera_model = 0; camera_model < 3; ++camera_model) {
    for (int off = 0; off < 2; ++off) {
      SfmStepSettings sent;
      sent.stage = 1;
      sent.pairing = 1;
      // Stage, pairing and window are moved off their defaults, but only the camera model and the
      // four switches are compared after the read.
      sent.window = 5;
      sent.camera_model = camera_model;
      sent.fast = off;
      sent.focal = off;
      // The principal point runs opposite to the other switches, so a mix-up between switch digits
      // would show.
      sent.principal_point = 1 - off;
      sent.distortion = off;
      SfmStepSettings read;
      ASSERT_TRUE(AtRunSettingsOfParameters(AtRunParameters(sent, 3), &read));
      EXPECT_EQ(read.camera_model, sent.camera_model);
      EXPECT_EQ(read.fast, sent.fast);
      EXPECT_EQ(read.focal, sent.focal);
      EXPECT_EQ(read.principal_point, sent.principal_point);
      EXPECT_EQ(read.distortion, sent.distortion);
    }
  }
  // Parameters of another form change nothing.
  const std::vector<std::string> good = AtRunParameters(SfmStepSettings(), 1);
  // Replaces the token at an argv position in a copy of the good parameters; subtracting
  // kEngineFirstParameter turns that position into an index into the parameter vector.
  auto with = [&good](int index, const std::string& token) {
    std::vector<std::string> parameters = good;
    parameters[index - kEngineFirstParameter] = token;
    return parameters;
  };
  // Empty parameters, one parameter short, an unknown camera model name, a points per image value
  // no setting sends, a switch token of the wrong length and one with a non-digit must each be
  // refused.
  const std::vector<std::string> kBad[] = {
      {},
      std::vector<std::string>(good.begin() + 1, good.end()),
      with(kEngineCameraModelToken, "RADIAL"),
      with(kEngineMaxPointsPerImageToken, "300"),
      with(kEngineSwitchesToken, "1011"),
      with(kEngineSwitchesToken, "101111100191x10")};
  for (const std::vector<std::string>& parameters : kBad) {
    SfmStepSettings read;
    // A non-default camera model shows whether a refused read left the settings untouched.
    read.camera_model = 2;
    EXPECT_FALSE(AtRunSettingsOfParameters(parameters, &read));
    EXPECT_EQ(read.camera_model, 2);
  }
}

// The reconstruction number goes out as plain decimal text at the end, for one to three digits.
TEST(AtRunTokens, ReconstructionNumberIsTheLastToken) {
  for (const int number : {1, 12, 100}) {
    EXPECT_EQ(AtRunTokens(SfmStepSettings(), "x.xml", number).back(),
              std::to_string(number));
  }
}

TEST(JobCommandLineText, QuotesTheInputFileAndEndsWithABlank) {
  EXPECT_EQ(JobCommandLineText({"App.exe", "/p q/工程1.xml", "2", "r2"}),
            "App.exe \"/p q/工程1.xml\" 2 r2 ");
  // No tokens give an empty text, with no trailing blank.
  EXPECT_EQ(JobCommandLineText({}), "");
}

TEST(ElapsedTimeText, HoursMinutesSeconds) {
  struct Case {
    int64_t ms;
    const char* text;
  };
  // 3725000 ms is 3725 s, which is 1 hour 2 minutes 5 seconds. 999 ms shows 0 seconds, so the
  // parts are truncated, not rounded, and 100 hours shows that hours do not wrap at 24.
  const Case cases[] = {
      {0, "0小时0分0秒"},
      {999, "0小时0分0秒"},
      {59999, "0小时0分59秒"},
      {60000, "0小时1分0秒"},
      {3725000, "1小时2分5秒"},
      {-5, "0小时0分0秒"},
      {100LL * 3600 * 1000, "100小时0分0秒"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ElapsedTimeText(c.ms).toStdString(), c.text) << c.ms;
  }
}

TEST(AtDialogStateOf, NewRunsAndReRunsByTheirSteps) {
  // Only the first item carries the stored pairing (kModeValue) and window (kPairNumberValue); the
  // other items set a status only.
  auto steps_of = [](std::vector<int> statuses, int mode, int pair_number) {
    std::vector<StepItem> steps(statuses.size());
    for (size_t i = 0; i < statuses.size(); ++i) {
      steps[i].values[kStatusValue] = statuses[i];
    }
    if (!steps.empty()) {
      steps[0].values[kModeValue] = mode;
      steps[0].values[kPairNumberValue] = pair_number;
    }
    return steps;
  };
  struct Case {
    const char* what;
    bool new_reconstruction;
    std::vector<StepItem> steps;
    int selectable, stage, pairing, window;
  };
  // A re-run whose first step is done offers stage 1 and preselects it. A failed, cancelled or
  // running first step keeps stage 0 but still gives the pairing and window. A new reconstruction
  // ignores its steps and opens with the defaults and window 1. A stored window of 18 falls back
  // to 1, and a stored pairing of 5 falls back to 0.
  const Case cases[] = {
      {"new", true, steps_of({kStepDone, kStepDone}, 1, 7), 0, 0, 0, 1},
      {"features done", false, steps_of({kStepDone}, 1, 7), 1, 1, 1, 7},
      {"features failed", false, steps_of({kStepFailed}, 1, 7), 0, 0, 1, 7},
      {"features cancelled", false, steps_of({kStepCancelled}, 0, 2), 0, 0, 0,
       2},
      {"adjustment failed", false, steps_of({kStepDone, kStepFailed}, 0, 0), 1,
       1, 0, 0},
      {"features failed by the final record", false,
       steps_of({kStepFailed, kStepFailed}, 1, 7), 0, 0, 1, 7},
      {"features left running by a failed run", false,
       steps_of({kStepRunning, kStepFailed}, 0, 2), 0, 0, 0, 2},
      {"dense steps", false, steps_of({0, 0, 0, 1}, 1, 17), 1, 1, 1, 17},
      {"no step at all", false, {}, 0, 0, 0, 1},
      {"stored window outside the items", false, steps_of({kStepDone}, 1, 18),
       1, 1, 1, 1},
      {"stored pairing outside the items", false, steps_of({kStepDone}, 5, 3),
       1, 1, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AtDialogState state = AtDialogStateOf(c.new_reconstruction, c.steps);
    EXPECT_EQ(state.stage_selectable, c.selectable);
    EXPECT_EQ(state.settings.stage, c.stage);
    EXPECT_EQ(state.settings.pairing, c.pairing);
    EXPECT_EQ(state.settings.window, c.window);
    // Whatever the steps hold, the dialog opens with the default camera model and all four
    // switches at 0.
    EXPECT_EQ(state.settings.camera_model, 0);
    EXPECT_EQ(state.settings.fast + state.settings.focal +
                  state.settings.principal_point + state.settings.distortion,
              0);
  }
}

// {7, 2} gives 3, so the last item counts, not the largest number or the item count; no items give
// 1.
TEST(NextReconNumber, OneMoreThanTheLastNotACount) {
  EXPECT_EQ(NextReconNumber({}), 1);
  EXPECT_EQ(NextReconNumber({1, 3}), 4);
  EXPECT_EQ(NextReconNumber({7, 2}), 3);
}

}  // namespace
}  // namespace zephal
