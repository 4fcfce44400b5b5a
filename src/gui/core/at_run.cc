/*
 * Turns the settings of the AT dialog into the engine's parameter tokens and, for the cases it
 * accepts, back into settings. Parameters start from DefaultEngineParameters and are kept in a
 * vector addressed by engine token index through Parameter. It also derives the dialog's starting
 * state from the steps of an earlier run, picks the next reconstruction number, and formats a
 * job's command line and elapsed time.
 */
#include "gui/core/at_run.h"

#include <algorithm>

#include "engine/engine_tokens.h"

namespace zephal {
namespace {

// Positions in the switches token of the three adjustments.
constexpr int kFocalSwitch = 11;
constexpr int kPrincipalPointSwitch = 12;
constexpr int kDistortionSwitch = 13;

std::string& Parameter(std::vector<std::string>* parameters, int index) {
  // Engine index kEngineFirstParameter is element 0 of the vector.
  return (*parameters)[index - kEngineFirstParameter];
}

// The dialog's index 0 means on.
char SwitchOf(int setting) { return setting == 0 ? '1' : '0'; }

std::string StageToken(const SfmStepSettings& settings) {
  // Stage 1 wins over pairing. Stage 0 gives "3" with pairing 1 and "2" with pairing 0.
  if (settings.stage == 1) return "4";
  if (settings.pairing == 1) return "3";
  return "2";
}

std::string CameraModelToken(int camera_model) {
  constexpr int kCodes =
      sizeof(kCameraModelCodes) / sizeof(kCameraModelCodes[0]);
  // An index outside the code table falls back to the first code.
  if (camera_model < 0 || camera_model >= kCodes) camera_model = 0;
  return kCameraModelCodes[camera_model];
}

std::string WindowToken(int window) {
  int length = SequenceLengthOfIndex(window);
  // An index with no sequence length uses the default settings' window instead.
  if (length == 0) length = SequenceLengthOfIndex(SfmStepSettings().window);
  return std::to_string(length);
}

// The dialog's index of a switch character; -1 for any other character.
int SettingOfSwitch(char character) {
  if (character == '1') return 0;
  if (character == '0') return 1;
  return -1;
}

}  // namespace

std::vector<std::string> AtRunParameters(const SfmStepSettings& settings,
                                         int recon_number) {
  std::vector<std::string> parameters = DefaultEngineParameters();
  Parameter(&parameters, kEngineStageToken) = StageToken(settings);
  Parameter(&parameters, kEngineCameraModelToken) =
      CameraModelToken(settings.camera_model);
  // fast 0 gives "200"; any other value gives "200000".
  Parameter(&parameters, kEngineMaxPointsPerImageToken) =
      settings.fast == 0 ? "200" : "200000";
  // A reference into the vector, so the three characters are written in place into the default
  // switches string.
  std::string& switches = Parameter(&parameters, kEngineSwitchesToken);
  switches[kFocalSwitch] = SwitchOf(settings.focal);
  switches[kPrincipalPointSwitch] = SwitchOf(settings.principal_point);
  switches[kDistortionSwitch] = SwitchOf(settings.distortion);
  Parameter(&parameters, kEngineSequentialWindowToken) =
      WindowToken(settings.window);
  Parameter(&parameters, kEngineProjectNumberToken) =
      std::to_string(recon_number);
  return parameters;
}

bool AtRunSettingsOfParameters(const std::vector<std::string>& parameters,
                               SfmStepSettings* settings) {
  if (parameters.size() !=
      static_cast<size_t>(kEngineLastParameter - kEngineFirstParameter + 1)) {
    return false;
  }
  // Copied because Parameter takes a non-const vector.
  std::vector<std::string> copy = parameters;
  const std::string& model = Parameter(&copy, kEngineCameraModelToken);
  const std::string& points = Parameter(&copy, kEngineMaxPointsPerImageToken);
  const std::string& switches = Parameter(&copy, kEngineSwitchesToken);
  constexpr int kCodes =
      sizeof(kCameraModelCodes) / sizeof(kCameraModelCodes[0]);
  const int camera_model = static_cast<int>(
      std::find(kCameraModelCodes, kCameraModelCodes + kCodes, model) -
      kCameraModelCodes);
  // Only values that AtRunParameters could have written are accepted. Stage, pairing and window
  // are not read back and stay as they were.
  if (camera_model == kCodes || (points != "200" && points != "200000") ||
      switches.size() <= kDistortionSwitch) {
    return false;
  }
  const int focal = SettingOfSwitch(switches[kFocalSwitch]);
  const int principal_point = SettingOfSwitch(switches[kPrincipalPointSwitch]);
  const int distortion = SettingOfSwitch(switches[kDistortionSwitch]);
  if (focal < 0 || principal_point < 0 || distortion < 0) return false;
  settings->camera_model = camera_model;
  settings->fast = points == "200" ? 0 : 1;
  settings->focal = focal;
  settings->principal_point = principal_point;
  settings->distortion = distortion;
  return true;
}

std::vector<std::string> AtRunTokens(const SfmStepSettings& settings,
                                     const std::string& input_file,
                                     int recon_number) {
  return EngineTokens(input_file, AtRunParameters(settings, recon_number));
}

std::string JobCommandLineText(const std::vector<std::string>& tokens) {
  std::string line;
  for (size_t i = 0; i < tokens.size(); ++i) {
    // Only the second token is quoted, and each token is followed by a space: {"a", "b c"} gives a
    // "b c" with a trailing space.
    line += i == 1 ? '"' + tokens[i] + '"' : tokens[i];
    line += ' ';
  }
  return line;
}

QString ElapsedTimeText(int64_t elapsed_ms) {
  // Counts whole seconds and treats negative values as 0. For example, 3723500 ms gives 3723 s,
  // which is 1 hour, 2 minutes and 3 seconds.
  const int64_t seconds = elapsed_ms > 0 ? elapsed_ms / 1000 : 0;
  const int64_t hours = seconds / 3600;
  const int64_t minutes = (seconds - 3600 * hours) / 60;
  const int64_t rest = seconds - 3600 * hours - 60 * minutes;
  return QString::fromUtf8("%1小时%2分%3秒").arg(hours).arg(minutes).arg(rest);
}

AtDialogState AtDialogStateOf(bool new_reconstruction,
                              const std::vector<StepItem>& steps) {
  AtDialogState state;
  // A new reconstruction or an empty step list leaves the default-constructed state.
  if (new_reconstruction || steps.empty()) return state;
  // The first step is always the features step, whatever follows it: a run
  // that failed before its features were done leaves a failed adjustment
  // step behind a failed features step, and a bundle adjustment alone on it
  // would find no features.
  const bool features_done = steps.front().values[kStatusValue] == kStepDone;
  state.stage_selectable = features_done ? 1 : 0;
  state.settings.stage = features_done ? 1 : 0;
  const int pairing = steps.front().values[kModeValue];
  // Pairing and window are taken from the first step only when they hold a known value; otherwise
  // the defaults stay.
  if (pairing == 0 || pairing == 1) state.settings.pairing = pairing;
  const int window = steps.front().values[kPairNumberValue];
  if (SequenceLengthOfIndex(window) != 0) state.settings.window = window;
  return state;
}

// Bundle adjustment alone keeps the first step; any other stage keeps none.
int AtRunKeptSteps(int stage) { return stage == 1 ? 1 : 0; }

int NextReconNumber(const std::vector<int>& recon_numbers) {
  // One past the last number listed: {1, 3} gives 4, and an empty list gives 1.
  return recon_numbers.empty() ? 1 : recon_numbers.back() + 1;
}

}  // namespace zephal
