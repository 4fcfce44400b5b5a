#ifndef ZEPHAL_ENGINE_COMMAND_LINE_H_
#define ZEPHAL_ENGINE_COMMAND_LINE_H_

// Reading the engine's 35 command-line tokens (engine/engine_tokens.h): the
// folder of the input file, the camera model of the run, and the positional
// run parameters.

#include <ostream>
#include <string>
#include <vector>

namespace zephal {

// The usage text printed when the command line is not 35 tokens.
std::string EngineUsage(const std::string& program_name);

// The folder of the input file: everything up to and including its last
// separator, '/' or '\' alike. False when the path has neither.
bool ProjectFolderOf(const std::string& input_file, std::string* folder);

// The camera model of every camera for argv[12], compared with the whole
// token: "r1" SIMPLE_RADIAL, "r2" RADIAL, "r3" RADIAL3, "fxfy" MYRADIAL,
// anything else RADIAL_FISHEYE.
std::string CameraModelNameOfCode(const std::string& code);

// The leading number of a token the way the C library's atoi and atof read
// it (leading blanks and sign, then digits; 0 when there is none), but
// without their undefined behaviour: an integer out of range is clamped.
// `complete` tells whether the whole token (but trailing blanks) was read.
int ParseIntToken(const std::string& token, bool* complete = nullptr);
double ParseDoubleToken(const std::string& token, bool* complete = nullptr);

// Stores argv[2] to argv[34] of the 35 tokens into the engine-wide run
// parameters and returns the stage (argv[2]). A numeric token that is not
// wholly a number is read like atoi/atof and reported on `warnings`.
int StoreRunParameters(const std::vector<std::string>& tokens,
                       std::ostream& warnings);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_COMMAND_LINE_H_
