/*
 * Writes the one-line reports of failed option checks to standard error, each prefixed with the
 * source file's base name and line. The condition check returns its result so the macro can return
 * false at once; the comparison writer only formats values that the header's templates have
 * already turned into strings.
 */
#include "util/option_check.h"

#include <iostream>

namespace zephal {

std::string OptionCheckFileName(const std::string& file) {
  // A '\' is looked for only when there is no '/', so "a\b/c.cc" gives "c.cc" and "C:\src\x.cc"
  // gives "x.cc".
  size_t separator = file.rfind('/');
  if (separator == std::string::npos) {
    separator = file.rfind('\\');
  }
  return separator == std::string::npos ? file : file.substr(separator + 1);
}

bool CheckOptionCondition(const char* file, const int line,
                          const bool condition, const char* condition_text) {
  if (condition) {
    return true;
  }
  std::cerr << "[" << OptionCheckFileName(file) << ":" << line
            << "] Check failed: " << condition_text << std::endl;
  return false;
}

void WriteOptionCompareFailure(const char* file, const int line,
                               const char* left_text, const char* op_text,
                               const char* right_text,
                               const std::string& left_value,
                               const std::string& right_value) {
  // The operator stays as the macro's text, so the line reads like the source check, e.g.
  // "max_num_features > 0 (0 vs. 0)".
  std::cerr << "[" << OptionCheckFileName(file) << ":" << line
            << "] Check failed: " << left_text << " " << op_text << " "
            << right_text << " (" << left_value << " vs. " << right_value << ")"
            << std::endl;
}

}  // namespace zephal
