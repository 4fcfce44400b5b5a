/*
 * Implements the byte-string helpers declared in the header, mostly as thin wrappers over the C
 * library and Boost string algorithms. AppendFormatV is the single formatting path, and
 * FormatString feeds it. ReplaceAll also serves OneLineText, and TrimAll chains the two one-sided
 * trims. MagnitudeBelowOne reads the decimal power of a number so that the header's ParseNumber
 * can split out-of-range results into too large and too small.
 */
#include "util/string.h"

#include <algorithm>
#include <boost/algorithm/string.hpp>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace zephal {
namespace {

// The characters that the trims remove. Vertical tab and form feed are kept
// on purpose: they are not line decoration in our text files.
const char kTrimCharacters[] = " \t\n\r";

}  // namespace

// vsnprintf returns the length it needs, not counting the terminator. Every pass consumes a
// va_list, so each pass works on a fresh va_copy, and `args` itself stays unconsumed for the
// caller's va_end.
void AppendFormatV(std::string* target, const char* format, va_list args) {
  // Most messages fit on the stack; only longer ones pay for a heap buffer.
  char stack_buffer[1024];
  va_list args_copy;
  va_copy(args_copy, args);
  int length =
      std::vsnprintf(stack_buffer, sizeof(stack_buffer), format, args_copy);
  va_end(args_copy);

  // A length of 1023 fits, since 1023 bytes plus the terminator fill the 1024-byte buffer. A
  // length of 1024 goes to the heap.
  if (length >= 0 && length < static_cast<int>(sizeof(stack_buffer))) {
    target->append(stack_buffer, length);
    return;
  }

  // The measuring call with a null buffer and size 0 writes nothing. If it still fails, nothing is
  // appended.
  if (length < 0) {
    // Some C libraries report truncation as failure: measure exactly.
    va_copy(args_copy, args);
    length = std::vsnprintf(nullptr, 0, format, args_copy);
    va_end(args_copy);
    if (length < 0) {
      return;
    }
  }

  const size_t buffer_size = static_cast<size_t>(length) + 1;
  std::unique_ptr<char[]> heap_buffer(new char[buffer_size]);
  va_copy(args_copy, args);
  const int written =
      std::vsnprintf(heap_buffer.get(), buffer_size, format, args_copy);
  va_end(args_copy);
  // The second pass must fit the measured size. Otherwise nothing is appended, so the target never
  // receives a partial text.
  if (written >= 0 && static_cast<size_t>(written) < buffer_size) {
    target->append(heap_buffer.get(), written);
  }
}

std::string FormatString(const char* format, ...) {
  std::string result;
  va_list args;
  va_start(args, format);
  AppendFormatV(&result, format, args);
  va_end(args);
  return result;
}

std::string ReplaceAll(const std::string& text, const std::string& search,
                       const std::string& replacement) {
  std::string result = text;
  if (search.empty()) {
    return result;
  }
  size_t position = result.find(search);
  while (position != std::string::npos) {
    result.replace(position, search.size(), replacement);
    // The search resumes past the inserted text. For "aaa" with "a" replaced by "aa", the searches
    // start at 0, 2 and 4, giving "aaaaaa".
    position = result.find(search, position + replacement.size());
  }
  return result;
}

std::vector<std::string> SplitString(const std::string& text,
                                     const std::string& delimiters) {
  std::vector<std::string> fields;
  // token_compress_on merges adjacent delimiters into one separator.
  boost::split(fields, text, boost::is_any_of(delimiters),
               boost::token_compress_on);
  return fields;
}

std::string OneLineText(const std::string& text) {
  return ReplaceAll(ReplaceAll(text, "\r", "\\r"), "\n", "\\n");
}

namespace string_internal {

// Sums the decimal power of the first nonzero digit and the exponent; a negative sum means below
// one. For example, "1000e-403" gives 3 - 403 = -400, so true, while "0.001e312" gives -3 + 312 =
// 309, so false.
bool MagnitudeBelowOne(const std::string_view number) {
  size_t i = 0;
  if (i < number.size() && number[i] == '-') ++i;
  // The power of ten of the first digit that is not 0 ("120" 2, "0.05" -2).
  int64_t power = 0;
  bool found = false;
  bool in_fraction = false;
  int64_t fraction_zeros = 0;
  for (; i < number.size(); ++i) {
    const char c = number[i];
    if (c == '.') {
      in_fraction = true;
    } else if (c < '0' || c > '9') {
      break;
    } else if (found) {
      if (!in_fraction) ++power;
    } else if (c != '0') {
      found = true;
      // In "0.05" one zero precedes the 5 in the fraction, so power is -(1 + 1) = -2.
      power = in_fraction ? -(fraction_zeros + 1) : 0;
    } else if (in_fraction) {
      ++fraction_zeros;
    }
  }
  int64_t exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
    // Far beyond any type's range, and no overflow of the sum below.
    constexpr int64_t kHugeExponent = int64_t{1} << 40;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      exponent = std::min(kHugeExponent, exponent * 10 + (number[i] - '0'));
    }
    if (negative) exponent = -exponent;
  }
  return power + exponent < 0;
}

}  // namespace string_internal

std::string JoinStrings(const std::vector<std::string>& fields,
                        const std::string& separator) {
  return boost::join(fields, separator);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  // An empty prefix is false, even for an empty text.
  return !prefix.empty() && prefix.size() <= text.size() &&
         text.compare(0, prefix.size(), prefix) == 0;
}

void TrimLeft(std::string* text) {
  // When every character is a trim character, find_first_not_of gives npos, and erase(0, npos)
  // clears the text.
  text->erase(0, text->find_first_not_of(kTrimCharacters));
}

void TrimRight(std::string* text) {
  const size_t last = text->find_last_not_of(kTrimCharacters);
  // npos means the text is all trim characters, so it is cleared from 0.
  text->erase(last == std::string::npos ? 0 : last + 1);
}

void TrimAll(std::string* text) {
  TrimLeft(text);
  TrimRight(text);
}

void ToLowerCase(std::string* text) {
  for (char& c : *text) {
    // The C mappings are only defined for values of unsigned char.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
}

void ToUpperCase(std::string* text) {
  for (char& c : *text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
}

}  // namespace zephal
