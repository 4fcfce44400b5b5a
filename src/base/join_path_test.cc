/*
 * Table-driven test of JoinPath: each case gives a folder, a name and the expected path. The cases
 * cover empty parts, a slash on either side and spaces kept as written, and a failure prints both
 * inputs.
 */
#include "base/join_path.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

TEST(JoinPath, PutsOneSeparatorBetweenFolderAndName) {
  struct Case {
    const char* a;
    const char* b;
    const char* expected;
  };
  const Case kCases[] = {
      {"", "x.txt", "x.txt"},
      {"dir/", "x.txt", "dir/x.txt"},
      {"dir", "", "dir"},
      {"dir", "x.txt", "dir/x.txt"},
      {"/out/run", "a b.jpg", "/out/run/a b.jpg"},
      {"dir", "/x.txt", "dir/x.txt"},
      {"", "", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(JoinPath(c.a, c.b), c.expected) << c.a << " + " << c.b;
  }
}

}  // namespace
}  // namespace zephal
