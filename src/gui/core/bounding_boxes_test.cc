#include "gui/core/bounding_boxes.h"

#include <gtest/gtest.h>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class BoundingBoxesTest : public TempFolderTest {
 protected:
  std::vector<BoundingBox> Read(const std::string& text) {
    std::vector<BoundingBox> boxes = {BoundingBox{9, 9, 9, 9, 9, 9}};
    EXPECT_TRUE(
        ReadBoxFile(QString::fromStdString(Write("AABB1.txt", text)), &boxes));
    return boxes;
  }
};

TEST_F(BoundingBoxesTest, ReadsAtMostAHundredBoxes) {
  std::string text;
  for (int k = 0; k < 150; ++k) {
    text += std::to_string(k) + ".000000 1.000000 2.000000 3.000000 " +
            "4.000000 5.000000\r\n";
  }
  const std::vector<BoundingBox> boxes = Read(text);
  ASSERT_EQ(boxes.size(), 100u);
  EXPECT_EQ(boxes[99], (BoundingBox{99, 1, 2, 3, 4, 5}));
}

TEST_F(BoundingBoxesTest, EveryLineGivesItsModelsBox) {
  const std::vector<BoundingBox> boxes = Read(
      "-1.500000 2.250000 0 1 +2 3e1\r\r\n"
      "1 2 3\n"
      "\r\n"
      "  7\t8 9 10 11 12 and more\r\n");
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0], (BoundingBox{-1.5, 2.25, 0, 1, 2, 30}));
  EXPECT_EQ(boxes[1], (BoundingBox{1, 2, 3, 0, 0, 0}));
  EXPECT_EQ(boxes[2], (BoundingBox{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(boxes[3], (BoundingBox{7, 8, 9, 10, 11, 12}));
}

TEST_F(BoundingBoxesTest, AMissingFileGivesNoBoxes) {
  std::vector<BoundingBox> boxes = {EmptyBoundingBox()};
  EXPECT_FALSE(ReadBoxFile(QString::fromStdString(Path("AABB2.txt")), &boxes));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(BoundingBoxesTest, WritesOneLinePerModelAsTheEngineDoes) {
  const std::vector<BoundingBox> boxes = {{-1.5, 2.25, 0, 1, 2, 3},
                                          {0.1, 0.2, 0.3, 0.4, 0.5, 0.6},
                                          {7, 7, 7, 7, 7, 7}};
  EXPECT_EQ(BoxFileText(boxes, 2),
            "-1.500000 2.250000 0.000000 1.000000 2.000000 3.000000\r\n"
            "0.100000 0.200000 0.300000 0.400000 0.500000 0.600000\r\n");
  // A model past the boxes read gets the box of a model without points,
  // which reads back as it was written.
  const std::string text = BoxFileText(boxes, 4);
  const std::string path = Write("AABB3.txt", text);
  std::vector<BoundingBox> read;
  ASSERT_TRUE(ReadBoxFile(QString::fromStdString(path), &read));
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[3], EmptyBoundingBox());
  EXPECT_TRUE(WriteBoxFile(QString::fromStdString(path), read, 4));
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
  const Case kCases[] = {{0, 5.0, 1, true, 5.01},
                         {1, 3.0, 0, false, 2.99},
                         {4, -2.0, 5, true, -1.99},
                         {5, 0.0, 4, false, -0.01}};
  for (const Case& c : kCases) {
    const PartnerLimit limit = PartnerLimitOf(c.bound, c.value);
    EXPECT_EQ(limit.partner, c.partner) << c.bound;
    EXPECT_EQ(limit.is_lowest, c.is_lowest) << c.bound;
    EXPECT_DOUBLE_EQ(limit.value, c.limit) << c.bound;
  }
}

}  // namespace
}  // namespace zephal
