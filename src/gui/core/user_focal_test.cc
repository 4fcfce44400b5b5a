/*
 * Tests the focal-text check against a table of accepted and refused spellings, and checks that
 * the refusal message quotes the text.
 */
#include "gui/core/user_focal.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

TEST(IsUserFocalText, AcceptsFinitePositiveNumbersAndAPlainZero) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case kCases[] = {
      {"2400", true},   {"2400.50", true}, {"0.00", true},    {"0", true},
      {"1e3", true},    {"1e-30", true},   {"-600", false},   {"-0", false},
      {"-0.00", false}, {"nan", false},    {"inf", false},    {"-inf", false},
      {"1e39", false},  {"1e-50", false},  {"", false},       {" 2400", false},
      {"2400 ", false}, {"+2400", false},  {"2400px", false}, {"2,4", false},
      {"二四", false},
  };
  for (const Case& c : kCases) {
    // Every row is checked even after one fails, and streaming the text names the row whose result
    // differs, e.g. "1e-50" if its narrowing to zero were missed.
    EXPECT_EQ(IsUserFocalText(QString::fromUtf8(c.text)), c.accepted) << c.text;
  }
}

TEST(UserFocalRefusedMessage, NamesTheText) {
  EXPECT_TRUE(UserFocalRefusedMessage("-600").contains("“-600”"));
}

}  // namespace
}  // namespace zephal
