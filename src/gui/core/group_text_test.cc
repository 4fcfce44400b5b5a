/*
 * Checks where FirstNonDigitIndex stops on group texts built from the app's group suffix and
 * ungrouped label, on plain ASCII texts, and on a full-width digit.
 */
#include "gui/core/group_text.h"

#include <gtest/gtest.h>

#include "gui/core/app_values.h"

namespace zephal {
namespace {

TEST(FirstNonDigitIndex, FindsTheEndOfTheGroupNumber) {
  struct Case {
    QString text;
    int index;
  };
  // A leading space gives 0: nothing is skipped before the digits.
  const Case kCases[] = {
      {QString("12") + QString::fromUtf8(kGroupSuffix), 2},
      {QString::fromUtf8(kUngroupedLabel), 0},
      {"123", -1},
      {"", -1},
      {"7a9", 1},
      {" 1", 0},
      // Full-width and other Unicode digits are not group numbers.
      {QString::fromUtf8("１2"), 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FirstNonDigitIndex(c.text), c.index) << c.text.toStdString();
  }
}

}  // namespace
}  // namespace zephal
