#ifndef ZEPHAL_ENGINE_RUN_COMMAND_OPTIONS_H_
#define ZEPHAL_ENGINE_RUN_COMMAND_OPTIONS_H_

// The named options of the run command (scripts/run.sh FOLDER and
// zephal-example project): the few settings a user changes, each mapped
// onto one of the engine's positional parameters or, for the focal length,
// onto the engine input file, so that nobody edits the 33-value list.

#include <string>
#include <vector>

namespace zephal {

// What the bundle adjustments of a run do with the principal point.
enum class PrincipalPointRefinement {
  // Held at the picture's centre.
  kHeld,
  // Refined once a model holds six photographs, within
  // kRunCommandPrincipalPointBound of half the picture's width and height
  // round the centre, and held on that bound while the photographs pull it
  // beyond (switch character 15): Ceres alone cuts every step at the bound
  // and creeps along it, which makes the mapping several times as slow as
  // holding the point at the centre.
  kNearTheCentre,
  // Refined once a model holds six photographs, within bounds as wide as
  // the picture, as the desktop application does.
  kAsTheDesktop,
};

// The run command's choice when no option says otherwise, measured on real
// photographs with true cameras (which decide first), rendered rings and
// scenes with the principal point at and off the centre, and Sceaux for
// the time (bench/principal-point.sh; its figures in bench/README.md).
constexpr PrincipalPointRefinement kRunCommandPrincipalPoint =
    PrincipalPointRefinement::kNearTheCentre;

// Half-width of the principal point's bounds near the centre, as a
// fraction of half the picture's side (parameter 13), that is 1% of the
// width and of the height: wide enough for where real lenses put it, while
// on a ring of narrow views, where the principal point trades off against
// the cameras' tilt, it cannot run far. A wider bound gives the rings'
// rotations away, a narrower one the real photographs' (bench/README.md).
constexpr double kRunCommandPrincipalPointBound = 0.02;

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
  // Character 12 of parameter 18, and parameter 13 for its bounds.
  PrincipalPointRefinement principal_point = kRunCommandPrincipalPoint;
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
// option ("--" followed by letters), a missing value (none follows, or an
// option's name follows in its place), a malformed value or a value out of
// range.
bool ParseRunCommandOptions(const std::vector<std::string>& arguments,
                            RunCommandOptions* options,
                            std::vector<std::string>* rest, std::string* error);

// argv[2] to argv[34] of the engine for the options: the application's
// defaults with the options' parameters replaced.
std::vector<std::string> RunCommandParameters(const RunCommandOptions& options);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_RUN_COMMAND_OPTIONS_H_
