/*
 * Tests reading, refusing and writing AABB box files in a temporary folder. The fixture's Read
 * writes a text, reads it back and expects success, starting from a box the text never holds so
 * that stale contents would show. The tests cover the hundred-box limit, the number and line-end
 * forms accepted, each kind of line that refuses the file, a missing file, a FIFO or folder at the
 * file's name, the write and read round trip, and the partner limits of an edit.
 */
#include "gui/core/bounding_boxes.h"

#include <gtest/gtest.h>

#include "util/fifo_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class BoundingBoxesTest : public TempFolderTest {
 protected:
  std::vector<BoundingBox> Read(const std::string& text) {
    std::vector<BoundingBox> boxes = {BoundingBox{9, 9, 9, 9, 9, 9}};
    QString error;
    EXPECT_TRUE(ReadBoxFile(QString::fromStdString(Write("AABB1.txt", text)),
                            &boxes, &error))
        << error.toStdString();
    return boxes;
  }
};

TEST_F(BoundingBoxesTest, ReadsAtMostAHundredBoxes) {
  std::string text;
  // Line k has max x k; only the first 100 lines are kept, so the last kept box has max x 99.
  for (int k = 0; k < 150; ++k) {
    text += "0.000000 " + std::to_string(k) +
            ".000000 2.000000 3.000000 4.000000 5.000000\r\n";
  }
  const std::vector<BoundingBox> boxes = Read(text);
  ASSERT_EQ(boxes.size(), 100u);
  EXPECT_EQ(boxes[99], (BoundingBox{0, 99, 2, 3, 4, 5}));
}

TEST_F(BoundingBoxesTest, ReadsNumbersAsTheEngineWritesThemWhateverTheLineEnd) {
  // CR CR LF, leading blanks, a tab, a '+', an exponent and a last line without a line end all
  // read.
  const std::vector<BoundingBox> boxes = Read(
      "-1.500000 2.250000 0 1 +2 3e1\r\r\n"
      "  7\t8 9 10 11 12\n"
      "5 5 5 5 5 5");
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], (BoundingBox{-1.5, 2.25, 0, 1, 2, 30}));
  EXPECT_EQ(boxes[1], (BoundingBox{7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(boxes[2], (BoundingBox{5, 5, 5, 5, 5, 5}));
}

TEST_F(BoundingBoxesTest, ALineThatIsNotABoxRefusesTheFile) {
  // Not numbers, not finite, a minimum above its maximum, short, empty,
  // trailing text, out of range: each would be shown and written back as
  // another box than the file's.
  const char* const kLines[] = {
      "nan 2 0 1 0 1",        "0 inf 0 1 0 1",   "0 1 0 1 -inf 1",
      "0 1 3 2 0 1",          "1 2 3",           "",
      "1 2 3 4 5 6 and more", "0 1e400 0 1 0 1",
  };
  for (const char* line : kLines) {
    const QString path = QString::fromStdString(
        Write("AABB1.txt", std::string("0 1 0 1 0 1\r\n") + line + "\r\n"));
    std::vector<BoundingBox> boxes = {EmptyBoundingBox()};
    QString error;
    EXPECT_FALSE(ReadBoxFile(path, &boxes, &error)) << line;
    EXPECT_TRUE(boxes.empty()) << line;
    EXPECT_TRUE(error.contains(QString::fromUtf8("第 2 行")))
        << error.toStdString();
  }
}

TEST_F(BoundingBoxesTest, AMissingFileGivesNoBoxes) {
  std::vector<BoundingBox> boxes = {EmptyBoundingBox()};
  QString error;
  // A missing file returns false with an empty message, since the AT run is what writes the file.
  EXPECT_FALSE(
      ReadBoxFile(QString::fromStdString(Path("AABB2.txt")), &boxes, &error));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(error.isEmpty());
}

TEST_F(BoundingBoxesTest, WhatIsNoFileIsRefusedNamedWithoutWaiting) {
  // A FIFO at the name would keep the read waiting for a writer; the guard
  // ends such a wait.
  PlantedFifo fifo(Path("AABB1.txt"));
  ASSERT_TRUE(fifo.made());
  // A folder at the second name checks the same refusal for a second kind of non-file.
  boost::filesystem::create_directories(folder_ / "AABB2.txt");
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case kCases[] = {
      {"AABB1.txt", "it is a FIFO (named pipe), not a file"},
      {"AABB2.txt", "it is a folder, not a file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<BoundingBox> boxes = {EmptyBoundingBox()};
    QString error;
    EXPECT_FALSE(
        ReadBoxFile(QString::fromStdString(Path(c.name)), &boxes, &error));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(error.toStdString(),
              "无法读取文件“" + Path(c.name) + "”：" + c.reason);
  }
  EXPECT_FALSE(fifo.guard_opened()) << "the read waited for the FIFO";
}

TEST_F(BoundingBoxesTest, WritesOneLinePerModelAsTheEngineDoes) {
  const std::vector<BoundingBox> boxes = {{-1.5, 2.25, 0, 1, 2, 3},
                                          {0.1, 0.2, 0.3, 0.4, 0.5, 0.6},
                                          {7, 7, 7, 7, 7, 7}};
  // With model_count 2, only the first two of the three boxes are written, each in fixed notation
  // with six decimals and a CR LF.
  EXPECT_EQ(BoxFileText(boxes, 2),
            "-1.500000 2.250000 0.000000 1.000000 2.000000 3.000000\r\n"
            "0.100000 0.200000 0.300000 0.400000 0.500000 0.600000\r\n");
  // A model past the boxes read gets the box of a model without points,
  // which reads back as it was written.
  const std::string text = BoxFileText(boxes, 4);
  const std::string path = Write("AABB3.txt", text);
  std::vector<BoundingBox> read;
  QString error;
  ASSERT_TRUE(ReadBoxFile(QString::fromStdString(path), &read, &error));
  ASSERT_EQ(read.size(), 4u);
  // The fourth model, past the three boxes, reads back as the empty box.
  EXPECT_EQ(read[3], EmptyBoundingBox());
  EXPECT_TRUE(WriteBoxFile(QString::fromStdString(path), read, 4));
  // Writing the boxes just read gives the very same bytes.
  EXPECT_EQ(Contents(path), text);
}

TEST(PartnerLimit, KeepsEachMinimumAGapBelowItsMaximum) {
  struct Case {
    int bound;
    double value;
    int partner;
    bool is_lowest;
    double limit;
  };
  // A minimum edit raises its maximum's lowest value by the gap, and a maximum edit lowers its
  // minimum's highest value, as bound 5 at 0.0 gives -0.01.
  const Case kCases[] = {{0, 5.0, 1, true, 5.01},
                         {1, 3.0, 0, false, 2.99},
                         {4, -2.0, 5, true, -1.99},
                         {5, 0.0, 4, false, -0.01}};
  for (const Case& c : kCases) {
    const PartnerLimit limit = PartnerLimitOf(c.bound, c.value);
    EXPECT_EQ(limit.partner, c.partner) << c.bound;
    EXPECT_EQ(limit.is_lowest, c.is_lowest) << c.bound;
    // EXPECT_DOUBLE_EQ is used because adding or subtracting 0.01 is not exact in binary.
    EXPECT_DOUBLE_EQ(limit.value, c.limit) << c.bound;
  }
}

}  // namespace
}  // namespace zephal
