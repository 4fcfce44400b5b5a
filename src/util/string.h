#ifndef ZEPHAL_UTIL_STRING_H_
#define ZEPHAL_UTIL_STRING_H_

// Helpers for narrow byte strings: printf-style formatting, replacing,
// splitting, trimming and ASCII-style case changes. Strings are treated as
// bytes; nothing here knows about encodings.

#include <charconv>
#include <cstdarg>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace zephal {

// Appends the printf-style expansion of `format` to `target`. Short results
// are formatted on the stack; a text of any length is appended whole. A format
// that the C library rejects appends nothing.
void AppendFormatV(std::string* target, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

// The printf-style expansion of `format` as a new string.
std::string FormatString(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// A copy of `text` with every occurrence of `search` replaced. Replaced text
// is never searched again, so a replacement containing `search` terminates.
// An empty `search` leaves the text unchanged.
std::string ReplaceAll(const std::string& text, const std::string& search,
                       const std::string& replacement);

// Cuts `text` at every character of `delimiters`; a run of adjacent
// delimiters counts as one separator. A delimiter at either end yields an
// empty field there; the result always holds at least one field.
std::vector<std::string> SplitString(const std::string& text,
                                     const std::string& delimiters);

// The fields one after another with `separator` between each two; "" for
// none.
std::string JoinStrings(const std::vector<std::string>& fields,
                        const std::string& separator);

// A text of outside input, or a path, for a one-line message: line ends
// shown as \r and \n.
std::string OneLineText(const std::string& text);

enum class ParsedNumber {
  kNumber,
  kNotANumber,
  // Beyond the largest magnitude the type holds (of either sign).
  kTooLarge,
  // Not 0 but nearer to 0 than a floating-point type holds (1e-400 for
  // double): it would read as 0.
  kTooSmall,
};

namespace string_internal {

// Whether the decimal number `number` (as std::from_chars reads it, with
// an optional minus sign, fraction and exponent) is below 1 in magnitude:
// tells an underflow from an overflow.
bool MagnitudeBelowOne(std::string_view number);

}  // namespace string_internal

// The whole of `text` as a decimal number of type T, as std::from_chars
// reads it (for a floating-point T also with a fraction, an exponent, or as
// "inf" or "nan"), a leading '+' aside (which no second sign may follow):
// the C library's readers take the leading number of "600abc" and wrap
// "99999999999". `value` is set only for kNumber.
template <typename T>
ParsedNumber ParseNumber(std::string_view text, T* value) {
  const char* begin = text.data();
  const char* const end = text.data() + text.size();
  if (begin != end && *begin == '+') {
    ++begin;
    if (begin != end && (*begin == '+' || *begin == '-')) {
      return ParsedNumber::kNotANumber;
    }
  }
  if (begin == end) return ParsedNumber::kNotANumber;
  T number{};
  const std::from_chars_result result = std::from_chars(begin, end, number);
  if (result.ec == std::errc::result_out_of_range) {
    if constexpr (std::is_floating_point_v<T>) {
      if (string_internal::MagnitudeBelowOne(
              std::string_view(begin, static_cast<size_t>(end - begin)))) {
        return ParsedNumber::kTooSmall;
      }
    }
    return ParsedNumber::kTooLarge;
  }
  if (result.ec != std::errc() || result.ptr != end) {
    return ParsedNumber::kNotANumber;
  }
  *value = number;
  return ParsedNumber::kNumber;
}

// True when `prefix` is non-empty and `text` begins with it.
bool StartsWith(const std::string& text, const std::string& prefix);

// Remove spaces, horizontal tabs, line feeds and carriage returns (and no
// other white space) from the start, the end, or both ends.
void TrimLeft(std::string* text);
void TrimRight(std::string* text);
void TrimAll(std::string* text);

// Case mapping of the C library ("C" locale rules), byte by byte; bytes of
// 0x80 and above are passed through as unsigned values.
void ToLowerCase(std::string* text);
void ToUpperCase(std::string* text);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_STRING_H_
