/*
 * Turns the run command's named options into the engine's positional parameters and describes them
 * for usage texts. ParseRunCommandOptions pulls options out of the argument list into a
 * RunCommandOptions, validates each value, and leaves the other arguments in order.
 * RunCommandParameters then starts from DefaultEngineParameters and overwrites only the entries
 * the options govern. The camera-model table feeds both the parser and the help, and the help
 * names each parameter through EngineParameterName.
 */
#include "engine/run_command_options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/engine_tokens.h"
#include "util/string.h"

namespace zephal {

namespace {

// The Token constants are engine parameter numbers and the Switch constants are character
// positions within the switches parameter. The two Stage values are what the stage parameter
// receives.
constexpr int kMaxFeaturesToken = 11;
constexpr int kPrincipalPointSwitch = 12;
constexpr int kHoldOnBoundSwitch = 15;
constexpr int kPrincipalPointBoundToken = 13;
constexpr int kExhaustiveStage = 2;
constexpr int kSequentialStage = 3;

// The camera models a user names, with the engine's code of each.
struct CameraModelCode {
  const char* name;
  const char* code;
};
// Matching on the name is case-insensitive. The order here is the order of the help's list.
const CameraModelCode kCameraModels[] = {
    {"SIMPLE_RADIAL", "r1"},
    {"RADIAL", "r2"},
    {"RADIAL3", "r3"},
    {"MYRADIAL", "fxfy"},
    {"RADIAL_FISHEYE", "fisheye"},
};

std::string CameraModelNames() {
  std::string names;
  for (const CameraModelCode& model : kCameraModels) {
    names += names.empty() ? "" : ", ";
    names += model.name;
  }
  return names;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string ParameterText(int index) {
  return "parameter " + std::to_string(index) + " (" +
         EngineParameterName(index) + ")";
}

bool ParsePositiveInt(const std::string& text, int* value) {
  // A leading digit is required because strtol would accept spaces and signs: "+3" and "-1" fail
  // here.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(text.c_str(), &end, 10);
  // end must reach the terminator, so "2.5" fails. ERANGE, or a value above INT_MAX such as
  // 99999999999, fails instead of being cut down to int.
  if (*end != '\0' || errno == ERANGE || number < 1 || number > INT_MAX) {
    return false;
  }
  *value = static_cast<int>(number);
  return true;
}

bool ParsePositiveReal(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // strtod reads "nan" and "inf", which isfinite turns away. "12px" leaves characters after end,
  // and "0" or "-600" fail the sign test.
  if (*end != '\0' || !std::isfinite(number) || number <= 0) return false;
  *value = number;
  return true;
}

bool CameraModelCodeOf(const std::string& name, std::string* code) {
  for (const CameraModelCode& model : kCameraModels) {
    if (Upper(name) == model.name) {
      *code = model.code;
      return true;
    }
  }
  return false;
}

// Applies one option that takes a value; false with a message when the
// value does not fit.
bool ApplyValue(const std::string& name, const std::string& value,
                RunCommandOptions* options, std::string* error) {
  bool ok = true;
  if (name == "--focal") {
    ok = ParsePositiveReal(value, &options->focal_length);
  } else if (name == "--camera-model") {
    // Returns early with its own message, since the generic message below speaks of numbers.
    ok = CameraModelCodeOf(value, &options->camera_model_code);
    if (!ok) {
      *error = "--camera-model takes one of " + CameraModelNames() +
               ", not \"" + value + "\"";
      return false;
    }
  } else if (name == "--sequential") {
    ok = ParsePositiveInt(value, &options->sequential_window);
  } else if (name == "--max-features") {
    ok = ParsePositiveInt(value, &options->max_features);
  }
  // The message here serves the numeric options only, as a failed --camera-model has returned
  // above.
  if (!ok) {
    *error = name + " takes a number above 0, not \"" + value + "\"";
  }
  return ok;
}

// Whether an argument names an option ("--" and more): never an option's
// value, so that "--focal --sequential 3" says that --focal needs one.
bool IsOptionName(const std::string& argument) {
  // A bare "--" or a single-dash argument is not an option name and ends up in rest.
  return argument.size() > 2 && argument.compare(0, 2, "--") == 0;
}

bool TakesValue(const std::string& name) {
  return name == "--focal" || name == "--camera-model" ||
         name == "--sequential" || name == "--max-features";
}

std::string DefaultMark(const PrincipalPointRefinement refinement) {
  // Marks only the option that matches the built-in default. With kNearTheCentre, neither
  // principal-point option carries the mark.
  return refinement == kRunCommandPrincipalPoint ? " (the default)" : "";
}

// What the run command does without either option, when it refines the
// principal point near the centre.
std::string NearTheCentreText() {
  // With the bound of 0.02 the text reads "within 2% of half the width and height", since %g
  // prints 100 × 0.02 as 2.
  if (kRunCommandPrincipalPoint != PrincipalPointRefinement::kNearTheCentre) {
    return "";
  }
  return FormatString(
      " (by default the run command refines it likewise within %g%% of half "
      "the width and height round the centre: %s = %g, and holds it on that "
      "bound while the photographs pull it beyond: character %d of %s)",
      100.0 * kRunCommandPrincipalPointBound,
      ParameterText(kPrincipalPointBoundToken).c_str(),
      kRunCommandPrincipalPointBound, kHoldOnBoundSwitch,
      ParameterText(kEngineSwitchesToken).c_str());
}

}  // namespace

std::vector<RunCommandOptionText> RunCommandOptionTexts() {
  return {
      {"--focal PX", "the user focal length in the engine input file",
       "prior focal length in pixels of the photographs without an EXIF "
       "focal length"},
      {"--camera-model NAME", ParameterText(kEngineCameraModelToken),
       "camera model of every camera: " + CameraModelNames() +
           " (default RADIAL)"},
      {"--sequential WINDOW",
       ParameterText(kEngineStageToken) + " and " +
           ParameterText(kEngineSequentialWindowToken),
       "match each photograph with the WINDOW before it only (ordered "
       "sequences; default: every pair)"},
      {"--max-features N", ParameterText(kMaxFeaturesToken),
       "most SIFT features per photograph (default 4096)"},
      {"--fixed-principal-point",
       "character 12 of " + ParameterText(kEngineSwitchesToken),
       "hold the principal point at the picture's centre" +
           DefaultMark(PrincipalPointRefinement::kHeld)},
      {"--refine-principal-point",
       "character 12 of " + ParameterText(kEngineSwitchesToken) + ", " +
           ParameterText(kPrincipalPointBoundToken) +
           " left at the application's",
       "refine the principal point once a model has six photographs, within "
       "bounds as wide as the picture, as the desktop application does" +
           DefaultMark(PrincipalPointRefinement::kAsTheDesktop) +
           NearTheCentreText()},
  };
}

std::string RunCommandOptionsHelp() {
  std::string help;
  for (const RunCommandOptionText& option : RunCommandOptionTexts()) {
    // Each option gives three lines: the usage indented by two, then its help and its "sets"
    // target, each indented by six.
    help += "  " + option.usage + "\n      " + option.help + "\n      sets " +
            option.target + "\n";
  }
  return help;
}

bool ParseRunCommandOptions(const std::vector<std::string>& arguments,
                            RunCommandOptions* options,
                            std::vector<std::string>* rest,
                            std::string* error) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::string value;
    // An "=" is split off only after a leading "--". So "--max-features=100" carries its value,
    // while a plain argument holding "=" goes to rest whole.
    const size_t equals = name.find('=');
    const bool inline_value =
        name.compare(0, 2, "--") == 0 && equals != std::string::npos;
    if (inline_value) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    if (TakesValue(name)) {
      if (!inline_value) {
        // i + 1 == size catches a value-taking option that comes last before arguments[i + 1]
        // would be read.
        if (i + 1 == arguments.size() || IsOptionName(arguments[i + 1])) {
          *error = name + " needs a value";
          return false;
        }
        value = arguments[++i];
      }
      if (!ApplyValue(name, value, options, error)) return false;
    } else if (name == "--fixed-principal-point" && !inline_value) {
      options->principal_point = PrincipalPointRefinement::kHeld;
    } else if (name == "--refine-principal-point" && !inline_value) {
      options->principal_point = PrincipalPointRefinement::kAsTheDesktop;
    } else if (IsOptionName(name)) {
      *error = "unknown option " + arguments[i];
      return false;
    } else {
      rest->push_back(arguments[i]);
    }
  }
  return true;
}

std::vector<std::string> RunCommandParameters(
    const RunCommandOptions& options) {
  // The defaults vector starts at kEngineFirstParameter, so parameter(n) maps engine parameter n
  // to its position in the vector.
  std::vector<std::string> parameters = DefaultEngineParameters();
  const auto parameter = [&parameters](int index) -> std::string& {
    return parameters[index - kEngineFirstParameter];
  };
  const bool sequential = options.sequential_window > 0;
  // Always written: a window of 0 selects the exhaustive stage 2, and any positive window selects
  // stage 3 and stores the window.
  parameter(kEngineStageToken) =
      std::to_string(sequential ? kSequentialStage : kExhaustiveStage);
  if (sequential) {
    parameter(kEngineSequentialWindowToken) =
        std::to_string(options.sequential_window);
  }
  parameter(kEngineCameraModelToken) = options.camera_model_code;
  parameter(kMaxFeaturesToken) = std::to_string(options.max_features);
  // Only kHeld clears character 12; both refining choices set it to '1'.
  parameter(kEngineSwitchesToken)[kPrincipalPointSwitch] =
      options.principal_point == PrincipalPointRefinement::kHeld ? '0' : '1';
  if (options.principal_point == PrincipalPointRefinement::kNearTheCentre) {
    parameter(kPrincipalPointBoundToken) =
        FormatString("%g", kRunCommandPrincipalPointBound);
    std::string& switches = parameter(kEngineSwitchesToken);
    // The switches string may be shorter than 16 characters. It is padded with '0' so that index
    // 15 exists, and it is never shortened.
    switches.resize(std::max<size_t>(switches.size(), kHoldOnBoundSwitch + 1),
                    '0');
    switches[kHoldOnBoundSwitch] = '1';
  }
  return parameters;
}

}  // namespace zephal
