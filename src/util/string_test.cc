/*
 * Tests the string helpers, case by case, at their boundaries. The formatting cases straddle the
 * 1024-byte stack buffer so that both the stack and the heap paths run. The parser cases cover
 * sign handling, trailing text, integer overflow, and the split of floating-point range errors
 * into too large and too small. Splitting, trimming, joining, prefix tests and case mapping are
 * checked on empty, edge and high-byte inputs.
 */
#include "util/string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zephal {
namespace {

TEST(FormatString, ResultsOfAnyLengthComeBackWhole) {
  // Around the stack buffer's size: 1023 bytes fit it, 1024 need the heap.
  for (const int length : {0, 1, 1023, 1024, 1025, 5000}) {
    const std::string text =
        FormatString("%s", std::string(length, 'x').c_str());
    EXPECT_EQ(text, std::string(length, 'x')) << length;
  }
  EXPECT_EQ(FormatString("%d-%s-%.2f", 7, "ab", 1.5), "7-ab-1.50");
}

TEST(FormatString, AppendFormatVKeepsTheTarget) {
  std::string target = "head:";
  const std::string long_text(3000, 'y');
  // A lambda with a C-style ellipsis builds the va_list that AppendFormatV needs. The 3000-byte
  // text forces the heap path while the existing "head:" must stay in front.
  auto append = [&target](const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(&target, format, args);
    va_end(args);
  };
  append("%s|%d", long_text.c_str(), 42);
  EXPECT_EQ(target, "head:" + long_text + "|42");
}

TEST(ReplaceAll, Cases) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    const char* expected;
  };
  // Cases cover removing every match ("abcabc" to "aa"), an empty search and an empty text.
  const Case kCases[] = {
      {"aaa", "a", "aa", "aaaaaa"},  // the replacement is not searched again
      {"abc", "", "x", "abc"},      {"a\\b\\c", "\\", "/", "a/b/c"},
      {"abcabc", "bc", "", "aa"},   {"", "a", "b", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement), c.expected)
        << c.text;
  }
}

TEST(JoinStrings, SeparatorStandsOnlyBetweenFields) {
  EXPECT_EQ(JoinStrings({}, ", "), "");
  EXPECT_EQ(JoinStrings({"a"}, ", "), "a");
  EXPECT_EQ(JoinStrings({"a", "", "c"}, ", "), "a, , c");
}

TEST(ParseNumber, TakesTheWholeTextOrNothing) {
  struct Case {
    const char* text;
    ParsedNumber expected;
    int value;
  };
  // For int, from_chars stops at 'e', so "1e3" leaves text behind and is not a number.
  // "99999999999" exceeds int for either sign and, with no fraction check on integers, is
  // kTooLarge. `value` stays 0 for every non-number because it is written only for kNumber.
  const Case kCases[] = {
      {"600", ParsedNumber::kNumber, 600},
      {"+7", ParsedNumber::kNumber, 7},
      {"-7", ParsedNumber::kNumber, -7},
      {"600abc", ParsedNumber::kNotANumber, 0},
      {" 6", ParsedNumber::kNotANumber, 0},
      {"", ParsedNumber::kNotANumber, 0},
      {"+", ParsedNumber::kNotANumber, 0},
      {"+-1", ParsedNumber::kNotANumber, 0},
      {"++1", ParsedNumber::kNotANumber, 0},
      {"1e3", ParsedNumber::kNotANumber, 0},
      {"99999999999", ParsedNumber::kTooLarge, 0},
      {"-99999999999", ParsedNumber::kTooLarge, 0},
  };
  for (const Case& c : kCases) {
    int value = 0;
    EXPECT_EQ(ParseNumber(c.text, &value), c.expected) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// A double may be written with a fraction, an exponent or as inf and nan;
// beyond its range it is too large, and too small where it would read as 0.
TEST(ParseNumber, ReadsDoublesAndTellsTooLargeFromTooSmall) {
  struct Case {
    const char* text;
    ParsedNumber expected;
    double value;
  };
  // "0e-999" is an exact zero, not an underflow. "0.001e312" has power -3 + 312 = 309, so it is
  // too large. Twenty-digit exponents are clamped to 2^40 and keep their sign. "1e" and "1.5.2"
  // leave unread characters, so they are not numbers.
  const Case kCases[] = {
      {"1e3", ParsedNumber::kNumber, 1000.0},
      {".5", ParsedNumber::kNumber, 0.5},
      {"+2.5E-1", ParsedNumber::kNumber, 0.25},
      {"0e-999", ParsedNumber::kNumber, 0.0},
      {"0.0000", ParsedNumber::kNumber, 0.0},
      {"1e400", ParsedNumber::kTooLarge, 0},
      {"-1e400", ParsedNumber::kTooLarge, 0},
      {"0.001e312", ParsedNumber::kTooLarge, 0},
      {"1e99999999999999999999", ParsedNumber::kTooLarge, 0},
      {"1e-400", ParsedNumber::kTooSmall, 0},
      {"-1e-400", ParsedNumber::kTooSmall, 0},
      {"1000e-403", ParsedNumber::kTooSmall, 0},
      {"1e-99999999999999999999", ParsedNumber::kTooSmall, 0},
      {"1e", ParsedNumber::kNotANumber, 0},
      {"1.5.2", ParsedNumber::kNotANumber, 0},
  };
  for (const Case& c : kCases) {
    double value = 0;
    EXPECT_EQ(ParseNumber(c.text, &value), c.expected) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  // A fraction written out at length, below and beyond the range.
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const std::string huge = "1" + std::string(400, '0') + ".5";
  double value = 0;
  EXPECT_EQ(ParseNumber(tiny, &value), ParsedNumber::kTooSmall);
  EXPECT_EQ(ParseNumber(huge, &value), ParsedNumber::kTooLarge);
  // inf and nan are checked apart from the table because a NaN never compares equal, not even to
  // itself.
  EXPECT_EQ(ParseNumber("inf", &value), ParsedNumber::kNumber);
  EXPECT_TRUE(std::isinf(value));
  EXPECT_EQ(ParseNumber("nan", &value), ParsedNumber::kNumber);
  EXPECT_TRUE(std::isnan(value));
}

TEST(OneLineText, ShowsLineEndsAsEscapes) {
  EXPECT_EQ(OneLineText("a\r\nb"), "a\\r\\nb");
}

TEST(SplitString, RunsOfDelimitersAreOneSeparator) {
  typedef std::vector<std::string> Fields;
  struct Case {
    const char* text;
    const char* delimiters;
    Fields expected;
  };
  // A run of delimiters is one separator, so ",,," gives just two empty fields, and an empty text
  // still gives one empty field.
  const Case kCases[] = {
      {"", ",", {""}},
      {"a,,b", ",", {"a", "b"}},
      {",,a", ",", {"", "a"}},
      {",a", ",", {"", "a"}},
      {"a,", ",", {"a", ""}},
      {",,,", ",", {"", ""}},
      {"a b\tc", " \t", {"a", "b", "c"}},
      {"abc", ",", {"abc"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SplitString(c.text, c.delimiters), c.expected) << c.text;
  }
}

TEST(StartsWith, EmptyOrLongerPrefixIsFalse) {
  EXPECT_TRUE(StartsWith("abc", "ab"));
  EXPECT_TRUE(StartsWith("abc", "abc"));
  EXPECT_FALSE(StartsWith("abc", ""));
  EXPECT_FALSE(StartsWith("", ""));
  EXPECT_FALSE(StartsWith("ab", "abc"));
  EXPECT_FALSE(StartsWith("abc", "b"));
}

TEST(Trim, RemovesOnlySpaceTabCarriageReturnAndLineFeed) {
  std::string text = " \t\r\n a b \n\r\t ";
  TrimAll(&text);
  EXPECT_EQ(text, "a b");

  // Vertical tab and form feed are not trim characters, so the text comes back unchanged, inner
  // spaces included.
  text = "\v x \f";
  TrimAll(&text);
  EXPECT_EQ(text, "\v x \f");

  text = "  x  ";
  TrimLeft(&text);
  EXPECT_EQ(text, "x  ");
  TrimRight(&text);
  EXPECT_EQ(text, "x");

  text = " \t\r\n";
  TrimAll(&text);
  EXPECT_EQ(text, "");
}

TEST(CaseChange, MapsAsciiAndPassesHighBytesThrough) {
  // "Größe" in UTF-8: the bytes of 'ö' and 'ß' are >= 0x80 (negative chars).
  std::string text =
      "Gr\xC3\xB6\xC3\x9F"
      "e 1.JPG";
  ToLowerCase(&text);
  EXPECT_EQ(text,
            "gr\xC3\xB6\xC3\x9F"
            "e 1.jpg");
  ToUpperCase(&text);
  EXPECT_EQ(text,
            "GR\xC3\xB6\xC3\x9F"
            "E 1.JPG");
}

}  // namespace
}  // namespace zephal
