#ifndef ZEPHAL_ENGINE_ENGINE_TOKENS_H_
#define ZEPHAL_ENGINE_ENGINE_TOKENS_H_

// The engine's command line as its callers build it: exactly 35 tokens,
// argv[0] (the application sends "App.exe"), argv[1] the engine input file
// and argv[2] to argv[34] the positional run parameters. The desktop
// application and tavrin-run start the engine with the defaults below and
// their own overrides.

#include <string>
#include <vector>

namespace zephal {

constexpr int kEngineTokenCount = 35;
constexpr int kEngineFirstParameter = 2;
constexpr int kEngineLastParameter = 34;

// Positions the callers override.
constexpr int kEngineStageToken = 2;
constexpr int kEngineCameraModelToken = 12;
constexpr int kEngineMaxPointsPerImageToken = 17;
constexpr int kEngineSwitchesToken = 18;
constexpr int kEngineSequentialWindowToken = 33;
constexpr int kEngineProjectNumberToken = 34;

// The application's defaults of argv[2] to argv[34], in order (33 tokens).
const std::vector<std::string>& DefaultEngineParameters();

// What argv[index] holds ("stage", "matching_max_distance", ...), for usage
// texts and messages; empty outside 2 to 34.
std::string EngineParameterName(int index);

// The 35 tokens: argv[0], the input file, then the 33 parameters.
std::vector<std::string> EngineTokens(
    const std::string& input_file,
    const std::vector<std::string>& parameters = DefaultEngineParameters(),
    const std::string& program_name = "App.exe");

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_ENGINE_TOKENS_H_
