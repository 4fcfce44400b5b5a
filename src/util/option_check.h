#ifndef ZEPHAL_UTIL_OPTION_CHECK_H_
#define ZEPHAL_UTIL_OPTION_CHECK_H_

// Non-fatal checks behind the `Check()` methods of options records. A failed
// check writes one line to standard error and gives false; the component that
// receives the options decides whether that is fatal. The lines are
//   [file:line] Check failed: condition
//   [file:line] Check failed: left op right (left value vs. right value)
// with the base name of the source file (after its last '/', or after its
// last '\' when it has no '/'), integers in decimal and floating-point values
// in fixed notation with six decimals.
//
// Inside a `bool Check() const`:
//   CHECK_OPTION_GE(loss_function_scale, 0);   // returns false on failure
//   CHECK_OPTION(Mapper().Check());

#include <sstream>
#include <string>
#include <type_traits>

namespace zephal {

// The file's base name as the check lines show it.
std::string OptionCheckFileName(const std::string& file);

// True when `condition` holds; otherwise writes the condition line and
// returns false.
bool CheckOptionCondition(const char* file, int line, bool condition,
                          const char* condition_text);

// A value as the comparison line shows it.
template <typename T>
std::string OptionCheckValue(const T value) {
  static_assert(std::is_arithmetic<T>::value, "options compare numbers");
  std::ostringstream stream;
  if (std::is_floating_point<T>::value) {
    stream.setf(std::ios::fixed, std::ios::floatfield);
    stream.precision(6);
  }
  stream << +value;
  return stream.str();
}

void WriteOptionCompareFailure(const char* file, int line,
                               const char* left_text, const char* op_text,
                               const char* right_text,
                               const std::string& left_value,
                               const std::string& right_value);

// Called once a comparison has failed: writes the comparison line and
// returns false.
template <typename Left, typename Right>
bool CheckOptionCompare(const char* file, const int line, const Left left,
                        const Right right, const char* left_text,
                        const char* right_text, const char* op_text) {
  WriteOptionCompareFailure(file, line, left_text, op_text, right_text,
                            OptionCheckValue(left), OptionCheckValue(right));
  return false;
}

}  // namespace zephal

#define CHECK_OPTION(condition)                                          \
  do {                                                                   \
    if (!::zephal::CheckOptionCondition(__FILE__, __LINE__, (condition), \
                                        #condition)) {                   \
      return false;                                                      \
    }                                                                    \
  } while (false)

#define CHECK_OPTION_OP(left, op, right)                                       \
  do {                                                                         \
    if (!((left)op(right))) {                                                  \
      return ::zephal::CheckOptionCompare(__FILE__, __LINE__, (left), (right), \
                                          #left, #right, #op);                 \
    }                                                                          \
  } while (false)

#define CHECK_OPTION_EQ(left, right) CHECK_OPTION_OP(left, ==, right)
#define CHECK_OPTION_NE(left, right) CHECK_OPTION_OP(left, !=, right)
#define CHECK_OPTION_LT(left, right) CHECK_OPTION_OP(left, <, right)
#define CHECK_OPTION_LE(left, right) CHECK_OPTION_OP(left, <=, right)
#define CHECK_OPTION_GT(left, right) CHECK_OPTION_OP(left, >, right)
#define CHECK_OPTION_GE(left, right) CHECK_OPTION_OP(left, >=, right)

#endif  // ZEPHAL_UTIL_OPTION_CHECK_H_
