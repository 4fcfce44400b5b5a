/*
 * Builds the argument vector of the outside dense program from a fixed table of defaults with four
 * positions overridden. It also derives the dialog's opening state, the number of kept steps and
 * the model count from the reconstruction's step items.
 */
#include "gui/core/dense_run.h"

namespace zephal {
namespace {

// Tokens 0 and 1 are "App.exe" and the input file, so token i lives at table index i - 2.
constexpr int kDenseFirstParameter = 2;

const std::vector<std::string>& DefaultDenseParameters() {
  static const std::vector<std::string> defaults = {
      "0.38", "0", "0",   "0.1", "10000", "100",    "2", "2",  "4",
      "0",    "1", "0.1", "1",   "0",     "120000", "1", "60", "10",
      "obj",  "0", "0",   "4",   "1",     "2",      "1"};
  return defaults;
}

// Maps a token index to its table slot; kDenseModelCountToken 26 lands on slot 24, the last of the
// 25 entries.
std::string& Parameter(std::vector<std::string>* parameters, int index) {
  return (*parameters)[index - kDenseFirstParameter];
}

}  // namespace

std::vector<std::string> DenseRunParameters(const MvsStepSettings& settings,
                                            int recon_number, int model_count) {
  std::vector<std::string> parameters = DefaultDenseParameters();
  // Only stage 1 sends "1"; every other stage, negative ones included, sends "0".
  Parameter(&parameters, kDenseStageToken) = settings.stage == 1 ? "1" : "0";
  constexpr int kFormats = sizeof(kOutputFormats) / sizeof(kOutputFormats[0]);
  // With the four formats of kOutputFormats, format 4 or -1 falls back to index 0, the same as
  // format 0.
  const int format =
      settings.format >= 0 && settings.format < kFormats ? settings.format : 0;
  Parameter(&parameters, kDenseFormatToken) = kOutputFormats[format];
  Parameter(&parameters, kDenseReconNumberToken) = std::to_string(recon_number);
  Parameter(&parameters, kDenseModelCountToken) = std::to_string(model_count);
  return parameters;
}

std::vector<std::string> DenseRunTokens(const MvsStepSettings& settings,
                                        const std::string& input_file,
                                        int recon_number, int model_count) {
  std::vector<std::string> tokens = {"App.exe", input_file};
  for (std::string& parameter :
       DenseRunParameters(settings, recon_number, model_count)) {
    tokens.push_back(std::move(parameter));
  }
  return tokens;
}

MvsDialogState MvsDialogStateOf(const std::vector<StepItem>& steps) {
  MvsDialogState state;
  const size_t n = steps.size();
  // Three steps count as having the dense cloud only when the third is done; four or more count
  // whatever their statuses.
  const bool cloud_done =
      (n == 3 && steps.back().values[kStatusValue] == kStepDone) || n >= 4;
  state.stage_selectable = cloud_done ? 1 : 0;
  state.settings.stage = cloud_done ? 1 : 0;
  state.settings.format = 0;
  return state;
}

// Any stage other than 1 keeps two steps.
int DenseRunKeptSteps(int stage) { return stage == 1 ? 3 : 2; }

int DenseModelCountOf(const std::vector<StepItem>& steps) {
  return steps.size() >= 2 ? steps[1].values[kReconCountValue] : 0;
}

}  // namespace zephal
