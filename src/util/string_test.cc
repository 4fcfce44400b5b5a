#include "util/string.h"

#include <gtest/gtest.h>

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

TEST(ParseWholeNumber, TakesTheWholeTextOrNothing) {
  struct Case {
    const char* text;
    WholeNumber expected;
    int value;
  };
  const Case kCases[] = {
      {"600", WholeNumber::kNumber, 600},
      {"+7", WholeNumber::kNumber, 7},
      {"-7", WholeNumber::kNumber, -7},
      {"600abc", WholeNumber::kNotANumber, 0},
      {" 6", WholeNumber::kNotANumber, 0},
      {"", WholeNumber::kNotANumber, 0},
      {"+", WholeNumber::kNotANumber, 0},
      {"+-1", WholeNumber::kNotANumber, 0},
      {"++1", WholeNumber::kNotANumber, 0},
      {"99999999999", WholeNumber::kOutOfRange, 0},
  };
  for (const Case& c : kCases) {
    int value = 0;
    EXPECT_EQ(ParseWholeNumber(c.text, &value), c.expected) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  double real = 0;
  EXPECT_EQ(ParseWholeNumber("1e400", &real), WholeNumber::kOutOfRange);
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
