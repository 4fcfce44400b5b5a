#ifndef ZEPHAL_ENGINE_ENGINE_OUTPUT_LINES_H_
#define ZEPHAL_ENGINE_ENGINE_OUTPUT_LINES_H_

// The lines of the engine's console output that its callers read back from
// a run's log, where the desktop application learns how a run it did not
// watch ended: the refusal or error, the line with which the work begins,
// the number of models, the count of the photographs used, the failure and
// the stop. The engine prints them with the texts below, and its callers
// recognise them with EngineOutputLineOf alone, so that a line reworded
// here is reworded for both.

#include <ostream>
#include <string>

namespace zephal {

// Begins the line of an error, a refusal before any work among them.
extern const char kEngineErrorPrefix[];
// Begins the first line of the run's summary, printed once every check
// before the work has passed: a run refused before any work never prints
// it.
extern const char kEngineWorkStartPrefix[];
// Followed by the number of models the run made, before they are written.
extern const char kEngineModelCountPrefix[];
// Begins the count of the photographs used, the last line of a finished or
// stopped run.
extern const char kEnginePhotographsUsedPrefix[];
// The last line of a run that failed after its work began.
extern const char kEngineRunFailedLine[];
// The line of a run that a stop request ended.
extern const char kEngineStopLine[];

enum class EngineOutputLine {
  kOther,
  kError,
  kWorkStart,
  kModelCount,
  kPhotographsUsed,
  kRunFailed,
  kStop,
};
// The kind's name ("kStop"), for messages and failing tests.
std::ostream& operator<<(std::ostream& out, EngineOutputLine kind);

// What a line of the engine's output is (blanks around it, a carriage
// return among them, do not count). `model_count`, when not null, gets the
// number of a kModelCount line; a count line whose number is not one
// (digits, blanks before them, within int) is kOther.
EngineOutputLine EngineOutputLineOf(const std::string& line,
                                    int* model_count = nullptr);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_ENGINE_OUTPUT_LINES_H_
