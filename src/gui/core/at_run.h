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

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_AT_RUN_H_
