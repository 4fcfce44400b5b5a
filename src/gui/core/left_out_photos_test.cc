/*
 * Checks the three texts for left-out photographs: the run line, the log line with its path as
 * given, and the box text that names a limited number and counts the rest.
 */
#include "gui/core/left_out_photos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zephal {
namespace {

const LeftOutPhoto kDamaged = {
    "/p/photo02.jpg", "its PNM header is damaged (its width is too large)"};

TEST(LeftOutPhotos, EachIsNamedWithItsReason) {
  EXPECT_EQ(LeftOutPhotoRunLine(kDamaged).toStdString(),
            "WARNING: Leaving out photograph /p/photo02.jpg: its PNM header "
            "is damaged (its width is too large).");
  EXPECT_EQ(LeftOutPhotoLogLine(kDamaged).toStdString(),
            "照片“/p/photo02.jpg”无法读取，没有加入图片列表：its PNM header is "
            "damaged (its width is too large)");
  // A path is named as it is, whatever it holds.
  EXPECT_EQ(LeftOutPhotoLogLine({"/p/%2.jpg", "r"}).toStdString(),
            "照片“/p/%2.jpg”无法读取，没有加入图片列表：r");
}

// With twelve photographs the box names the first ten and counts 12 - 10 = 2 others; an empty list
// gives an empty text.
TEST(LeftOutPhotos, OneBoxNamesTenAndCountsTheOthers) {
  EXPECT_TRUE(LeftOutPhotosBoxText({}).isEmpty());
  EXPECT_EQ(LeftOutPhotosBoxText({kDamaged}).toStdString(),
            "1张照片无法读取，没有加入图片列表：\n“/p/photo02.jpg”：its PNM "
            "header is damaged (its width is too large)");

  std::vector<LeftOutPhoto> many;
  std::string expected = "12张照片无法读取，没有加入图片列表：";
  for (int k = 0; k < 12; ++k) {
    const std::string path = "/p/" + std::to_string(k) + ".jpg";
    many.push_back({QString::fromStdString(path), "the file is empty"});
    // Only paths 0 to 9 go into the expected names.
    if (k < 10) expected += "\n“" + path + "”：the file is empty";
  }
  expected += "\n另有2张照片没有加入，输出日志列出了全部照片。";
  EXPECT_EQ(LeftOutPhotosBoxText(many).toStdString(), expected);
}

}  // namespace
}  // namespace zephal
