#ifndef ZEPHAL_ENGINE_RUN_COMMAND_OPTIONS_H_
#define ZEPHAL_ENGINE_RUN_COMMAND_OPTIONS_H_

// The named options of the run command (scripts/run.sh FOLDER and
// zephal-example project): the few settings a user changes, each mapped
// onto one of the engine's positional parameters or, for the focal length,
// onto the engine input file, so that nobody edits the 33-value list.

#include <string>
#include <vector>

namespace zephal {

// Whether the run command holds the principal point at the picture's centre
// when no option says otherwise (the desktop application refines it).
constexpr bool kRunCommandHoldsPrincipalPoint = true;

struct RunCommandOptions {
  // Prior focal length in pixels of the photographs without an EXIF focal
  // length; 0 for none (the engine then starts from 1.2 times the larger
  // side and lets the bundle adjustment move it widely).
  double focal_length = 0.0;
  // The engine's camera-model code (parameter 12).
  std::string camera_model_code = "r2";
  // 0: every pair of photographs; else each photograph is matched with this
  // many before it (parameters 2 and 33).
  int sequential_window = 0;
  // Most SIFT features per photograph (parameter 11).
  int max_features = 4096;
  // Principal point held at the centre (character 12 of parameter 18).
  bool hold_principal_point = kRunCommandHoldsPrincipalPoint;
};

// One named option as the help texts list it.
struct RunCommandOptionText {
  // "--focal PX"
  std::string usage;
  // What it sets: "parameter 11 (sift_extraction_max_num_features)", ...
  std::string target;
  std::string help;
};
std::vector<RunCommandOptionText> RunCommandOptionTexts();

// The option lines of a usage text, one per option, indented by two.
std::string RunCommandOptionsHelp();

// Takes the named options out of `arguments` in any position and leaves
// the others, in order, in `rest`. False with a message for an unknown
// option ("--" followed by letters), a missing or malformed value or a
// value out of range.
bool ParseRunCommandOptions(const std::vector<std::string>& arguments,
                            RunCommandOptions* options,
                            std::vector<std::string>* rest, std::string* error);

// argv[2] to argv[34] of the engine for the options: the application's
// defaults with the options' parameters replaced.
std::vector<std::string> RunCommandParameters(const RunCommandOptions& options);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_RUN_COMMAND_OPTIONS_H_
