/*
 * Classifies one line of engine output by exact text or by prefix, after trimming surrounding
 * whitespace. It pulls the number out of a model-count line, and operator<< names each kind.
 */
#include "engine/engine_output_lines.h"

#include <climits>
#include <cstring>

namespace zephal {
namespace {

constexpr char kBlanks[] = " \t\r\n\f\v";

std::string Trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(kBlanks);
  // A line of only whitespace trims to empty and so classifies as kOther.
  if (first == std::string::npos) return std::string();
  return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The number after `prefix` in `text`: blanks, then digits to the end,
// within int.
bool CountAfter(const std::string& text, const char* prefix, int* count) {
  // The caller has already matched the prefix. Blanks after it are skipped, so "Reconstructions
  // count: 3" and "Reconstructions count:3" both give 3, while nothing after the prefix gives
  // false.
  size_t at = text.find_first_not_of(" \t", std::strlen(prefix));
  if (at == std::string::npos) return false;
  long long value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the value stays below about ten times INT_MAX and cannot
    // overflow long long.
    if (value > INT_MAX) return false;
  }
  *count = static_cast<int>(value);
  return true;
}

}  // namespace

const char kEngineErrorPrefix[] = "Error: ";
const char kEngineWorkStartPrefix[] = "Input file: ";
const char kEngineModelCountPrefix[] = "Reconstructions count:";
const char kEnginePhotographsUsedPrefix[] = "Photographs used: ";
const char kEngineRunFailedLine[] = "The run failed.";
const char kEngineStopLine[] = "User Interrupt";

std::ostream& operator<<(std::ostream& out, EngineOutputLine kind) {
  switch (kind) {
    case EngineOutputLine::kOther:
      return out << "kOther";
    case EngineOutputLine::kError:
      return out << "kError";
    case EngineOutputLine::kWorkStart:
      return out << "kWorkStart";
    case EngineOutputLine::kModelCount:
      return out << "kModelCount";
    case EngineOutputLine::kPhotographsUsed:
      return out << "kPhotographsUsed";
    case EngineOutputLine::kRunFailed:
      return out << "kRunFailed";
    case EngineOutputLine::kStop:
      return out << "kStop";
  }
  // Reached only for a value outside the named enumerators, which is then printed as its number.
  return out << "EngineOutputLine(" << static_cast<int>(kind) << ")";
}

EngineOutputLine EngineOutputLineOf(const std::string& line, int* model_count) {
  const std::string text = Trimmed(line);
  // Exact lines are tested before prefixes, and among the prefixes the first match wins.
  if (text == kEngineRunFailedLine) return EngineOutputLine::kRunFailed;
  if (text == kEngineStopLine) return EngineOutputLine::kStop;
  if (StartsWith(text, kEnginePhotographsUsedPrefix)) {
    return EngineOutputLine::kPhotographsUsed;
  }
  if (StartsWith(text, kEngineErrorPrefix)) return EngineOutputLine::kError;
  if (StartsWith(text, kEngineWorkStartPrefix)) {
    return EngineOutputLine::kWorkStart;
  }
  int count = 0;
  // A count line with anything but digits after the blanks, or a count above INT_MAX, is kOther
  // and leaves model_count untouched.
  if (StartsWith(text, kEngineModelCountPrefix) &&
      CountAfter(text, kEngineModelCountPrefix, &count)) {
    if (model_count != nullptr) *model_count = count;
    return EngineOutputLine::kModelCount;
  }
  return EngineOutputLine::kOther;
}

}  // namespace zephal
