#ifndef ZEPHAL_GUI_CORE_AT_RUN_H_
#define ZEPHAL_GUI_CORE_AT_RUN_H_

// The engine command line of an AT run and the texts the window shows
// while a job runs.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/core/step_items.h"

namespace zephal {

// argv[2] to argv[34] of an AT run: the application's defaults with the
// stage, camera model, points per image, the three adjustment switches, the
// sequential window and the reconstruction number taken from the settings.
// A window index outside the dialog's items sends the dialog's default
// length, so the engine never gets an empty position.
std::vector<std::string> AtRunParameters(const SfmStepSettings& settings,
                                         int recon_number);

// The settings that AtRunParameters took `parameters` from, as far as they
// show in them: the camera model, points per image and the three
// adjustment switches (the rest of `settings` stays). False, changing
// nothing, when they are not 33 parameters of that form.
bool AtRunSettingsOfParameters(const std::vector<std::string>& parameters,
                               SfmStepSettings* settings);

// All 35 tokens: "App.exe", the engine input file (a plain path, the child
// gets an argument vector) and AtRunParameters.
std::vector<std::string> AtRunTokens(const SfmStepSettings& settings,
                                     const std::string& input_file,
                                     int recon_number);

// The command line as the job log shows it: every token followed by one
// blank, the input file (token 1) in double quotes.
std::string JobCommandLineText(const std::vector<std::string>& tokens);

// "%1小时%2分%3秒" of a job's elapsed milliseconds (negative counts as 0).
QString ElapsedTimeText(int64_t elapsed_ms);

// What the AT settings dialog opens with: for a new reconstruction the
// defaults; for a re-run, bundle adjustment alone is offered (and
// preselected) once the features of the reconstruction exist, and the
// pairing settings are those its features were made with. A stored pairing
// or window outside the dialog's items opens with the default.
struct AtDialogState {
  int stage_selectable = 0;
  SfmStepSettings settings;
};
AtDialogState AtDialogStateOf(bool new_reconstruction,
                              const std::vector<StepItem>& steps);

// How many step items an AT run of this stage keeps before it appends its
// running step: the features for a bundle adjustment alone, none else.
int AtRunKeptSteps(int stage);

// The number of the next new reconstruction: one more than that of the
// last reconstruction item (0 when there is none), never a count.
int NextReconNumber(const std::vector<int>& recon_numbers);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_AT_RUN_H_
