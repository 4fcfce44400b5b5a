/*
 * Tests the text-file reader and field splitter on files written in a temporary folder: skipping
 * comments and empty lines, trimming, single-space fields, the sign rules of each number kind,
 * trimmed reals, and the exact messages for paths that are no regular file.
 */
#include "base/text_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "util/fifo_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using TextFileTest = TempFolderTest;

TEST_F(TextFileTest, ReadsDataLinesAndFieldsStrictly) {
  // A comment, an empty line, a data line with leading blanks and CR LF, a bare '#' with a lone
  // LF, then "last -5".
  TextFileReader file(Write("text.txt",
                            "# comment\r\n\r\n  \t7 -1 2.5e-3 a b  c\r\n"
                            "#\nlast -5\n"));
  std::string line;
  ASSERT_TRUE(file.NextDataLine(&line));
  // The ends are trimmed, but the inner double space is kept.
  EXPECT_EQ(line, "7 -1 2.5e-3 a b  c");

  TextFields fields(file, line);
  EXPECT_EQ(fields.NextUInt32(), 7u);
  EXPECT_EQ(fields.NextInt(), -1);
  EXPECT_EQ(fields.NextReal(), 2.5e-3);
  // Rest keeps the inner spaces, including the double one.
  EXPECT_EQ(fields.Rest(), "a b  c");
  EXPECT_TRUE(fields.AtEnd());
  EXPECT_THROW(fields.NextText(), TextFileError);

  ASSERT_TRUE(file.NextDataLine(&line));
  TextFields last(file, line);
  EXPECT_THROW(last.NextUInt64(), TextFileError);  // "last"
  // The failed read above consumed "last", so this read sees "-5".
  EXPECT_THROW(last.NextUInt32(), TextFileError);  // no sign allowed
  EXPECT_FALSE(file.NextDataLine(&line));

  // Fields need no line from the file; the reader only names errors.
  TextFields empty(file, "");
  EXPECT_TRUE(empty.AtEnd());
  TextFields two_spaces(file, "1  2");
  EXPECT_EQ(two_spaces.NextText(), "1");
  EXPECT_EQ(two_spaces.NextText(), "");
  EXPECT_EQ(two_spaces.NextText(), "2");
}

enum class Kind { kUInt32, kUInt64, kInt, kReal, kTrimmedReal, kColour };

// The field read as its kind, widened to a double for the comparison.
double ReadAs(TextFields* fields, const Kind kind) {
  switch (kind) {
    case Kind::kUInt32:
      return fields->NextUInt32();
    case Kind::kUInt64:
      return static_cast<double>(fields->NextUInt64());
    case Kind::kInt:
      return fields->NextInt();
    case Kind::kReal:
      return fields->NextReal();
    case Kind::kTrimmedReal:
      return fields->NextTrimmedReal();
    case Kind::kColour:
      return fields->NextColour();
  }
  // Reached only for a value outside the enumerators.
  return 0;
}

TEST_F(TextFileTest, NumbersTakeOneLeadingPlusAndNoOtherSignBeforeIt) {
  struct Case {
    std::string field;
    Kind kind;
    bool reads;
    double value;
  };
  const Case kCases[] = {
      {"+7", Kind::kUInt32, true, 7},
      {"+4294967295", Kind::kUInt32, true, 4294967295.0},
      {"+18446744073709551615", Kind::kUInt64, true,
       static_cast<double>(std::numeric_limits<uint64_t>::max())},
      {"+7", Kind::kInt, true, 7},
      {"-7", Kind::kInt, true, -7},
      {"+2.5e-3", Kind::kReal, true, 2.5e-3},
      {"+.5", Kind::kReal, true, 0.5},
      {"-1e+2", Kind::kReal, true, -100},
      {"+255", Kind::kColour, true, 255},
      {"+0", Kind::kUInt64, true, 0},
      // Unsigned fields take no '-', and no field takes two signs.
      {"-7", Kind::kUInt32, false, 0},
      {"-0", Kind::kUInt64, false, 0},
      {"+-7", Kind::kInt, false, 0},
      {"++7", Kind::kInt, false, 0},
      {"-+7", Kind::kInt, false, 0},
      {"+-7", Kind::kUInt32, false, 0},
      {"+-1.5", Kind::kReal, false, 0},
      {"++1.5", Kind::kReal, false, 0},
      {"+", Kind::kInt, false, 0},
      {"+", Kind::kReal, false, 0},
      {"+inf", Kind::kReal, false, 0},
      {"1e+", Kind::kReal, false, 0},
      {"7+", Kind::kInt, false, 0},
  };
  // An empty file is enough, since every field comes from a string.
  TextFileReader file(Write("text.txt", ""));
  for (const Case& c : kCases) {
    TextFields fields(file, c.field);
    if (c.reads) {
      EXPECT_EQ(ReadAs(&fields, c.kind), c.value) << c.field;
    } else {
      EXPECT_THROW(ReadAs(&fields, c.kind), TextFileError) << c.field;
    }
  }
}

TEST_F(TextFileTest, TrimmedRealsIgnoreBlanksAroundTheFieldOnly) {
  struct Case {
    std::string field;
    bool reads;
    double value;
  };
  const Case kCases[] = {
      {"\t1.5", true, 1.5}, {"1.5\r", true, 1.5}, {"\t+1.5\t\r", true, 1.5},
      {"\n-2", true, -2},   {"1.\t5", false, 0},  {"\t", false, 0},
      {"\v1.5", false, 0},  {"", false, 0},
  };
  TextFileReader file(Write("text.txt", ""));
  for (const Case& c : kCases) {
    TextFields trimmed(file, c.field);
    if (c.reads) {
      EXPECT_EQ(trimmed.NextTrimmedReal(), c.value) << c.field;
    } else {
      EXPECT_THROW(trimmed.NextTrimmedReal(), TextFileError) << c.field;
    }
    // The untrimmed read refuses every blank.
    TextFields untrimmed(file, c.field);
    EXPECT_THROW(untrimmed.NextReal(), TextFileError) << c.field;
  }
}

TEST_F(TextFileTest, WhatIsNoFileIsRefusedBeforeAnyRead) {
  // A FIFO would keep the read waiting for a writer that never comes (the
  // guard ends such a wait), a device may never end, a folder reads as an
  // empty file.
  PlantedFifo fifo(Path("fifo.txt"));
  // The FIFO case needs the planted FIFO.
  ASSERT_TRUE(fifo.made());
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case kCases[] = {
      {Path("fifo.txt"), "it is a FIFO (named pipe), not a file"},
      {"/dev/zero", "it is a character device, not a file"},
      {folder_.string(), "it is a folder, not a file"},
      {Path("missing.txt"), "No such file or directory"},
  };
  for (const Case& c : kCases) {
    try {
      TextFileReader file(c.path);
      ADD_FAILURE() << "opened " << c.path;
    } catch (const TextFileError& e) {
      // The message is "Could not read ", the path, ": " and the reason.
      EXPECT_EQ(e.what(), "Could not read " + c.path + ": " + c.reason);
    }
  }
  // The guard never opened, so the FIFO was refused before any read could wait on it.
  EXPECT_FALSE(fifo.guard_opened());
}

}  // namespace
}  // namespace zephal
