#include "base/text_file.h"

#include <gtest/gtest.h>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using TextFileTest = TempFolderTest;

TEST_F(TextFileTest, ReadsDataLinesAndFieldsStrictly) {
  TextFileReader file(Write("text.txt",
                            "# comment\r\n\r\n  \t7 -1 2.5e-3 a b  c\r\n"
                            "#\nlast -5\n"));
  std::string line;
  ASSERT_TRUE(file.NextDataLine(&line));
  EXPECT_EQ(line, "7 -1 2.5e-3 a b  c");

  TextFields fields(file, line);
  EXPECT_EQ(fields.NextUInt32(), 7u);
  EXPECT_EQ(fields.NextInt(), -1);
  EXPECT_EQ(fields.NextReal(), 2.5e-3);
  EXPECT_EQ(fields.Rest(), "a b  c");
  EXPECT_TRUE(fields.AtEnd());
  EXPECT_THROW(fields.NextText(), TextFileError);

  ASSERT_TRUE(file.NextDataLine(&line));
  TextFields last(file, line);
  EXPECT_THROW(last.NextUInt64(), TextFileError);  // "last"
  EXPECT_THROW(last.NextUInt32(), TextFileError);  // no sign allowed
  EXPECT_FALSE(file.NextDataLine(&line));

  TextFields empty(file, "");
  EXPECT_TRUE(empty.AtEnd());
  TextFields two_spaces(file, "1  2");
  EXPECT_EQ(two_spaces.NextText(), "1");
  EXPECT_EQ(two_spaces.NextText(), "");
  EXPECT_EQ(two_spaces.NextText(), "2");
}

}  // namespace
}  // namespace zephal
