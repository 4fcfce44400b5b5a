#include "gui/drive/drive_verdict.h"

#include <gtest/gtest.h>

#include <string>

namespace zephal {
namespace {

// Lines as the window shows them, with the drive's note of where.
const char kDamagedLine[] =
    "[log] 无法读取文件“/p/mvs/Product1_5.osgb”：the file is damaged: "
    "OpenSceneGraph's reader failed on it (exit code 1)";
const char kRunawayLine[] =
    "[log] 无法读取文件“/p/mvs/Product1_5.osgb”：the file is damaged: "
    "OpenSceneGraph's reader went on taking memory past the 900 MB that "
    "the file and what it holds can need without reading any more of it";
const char kMemoryLine[] =
    "[log] 无法读取文件“/p/mvs/Product1_5.osgb”：本机内存不足：读取它所需的"
    "内存超过了本机可以腾出的800 MB，读取已停止（文件未见损坏；内存充足时可"
    "再试一次）";
const char kRefusedLine[] =
    "[log, hidden] 无法读取文件“/p/mvs/Product1_5.osgb”：OpenSceneGraph's "
    "reader could not read it";
const char kTooLargeLine[] =
    "[log] 无法读取文件“/p/mvs/picture.jpg”：an image of 16000 x 16000 pixels "
    "is too large to draw";
const char kPictureDamagedLine[] =
    "[log] 无法读取文件“/p/mvs/picture.jpg”：the file is damaged: its JPEG "
    "frame claims more rows than it holds";
const char kOtherPictureDamagedLine[] =
    "[log] 无法读取文件“/p/mvs/other.jpg”：the file is damaged: its JPEG "
    "frame claims more rows than it holds";
const char kLoopLine[] =
    "[log] 视图没有载入文件“/p/mvs/Product1_3.osgb”：分页场景在它自己之下又"
    "引用了它，会无限嵌套。";
const char kDeepLine[] =
    "[log] 视图没有载入文件“/p/mvs/Product1_3.osgb”：载入它会使场景的节点嵌套"
    "超过64层。";
const char kOtherLoopLine[] =
    "[log] 视图没有载入文件“/p/mvs/Product1_3.osgb.tile”：分页场景在它自己之下"
    "又引用了它，会无限嵌套。";
const char kAtBox[] =
    "[message box] 重建3的AT结果无法完整显示：\n无法读取文件“/p/Cameras3_0.txt”"
    "：No such file or directory";

TEST(DriveWordKind, NamesEachLineOfTheWindowByWhatItSaysOfTheFile) {
  struct Case {
    const char* line;
    DriveWordKind kind;
  };
  const Case kCases[] = {
      {kDamagedLine, DriveWordKind::kDamaged},
      // A reader that took memory without end names the file damaged.
      {kRunawayLine, DriveWordKind::kDamaged},
      // Memory the machine could not spare says the file is not damaged.
      {kMemoryLine, DriveWordKind::kShortOfMemory},
      {kRefusedLine, DriveWordKind::kRefused},
      {kTooLargeLine, DriveWordKind::kRefused},
      {kAtBox, DriveWordKind::kRefused},
      {kLoopLine, DriveWordKind::kNotLoaded},
      {kDeepLine, DriveWordKind::kNotLoaded},
      {"[log] 文件“/p/a.osgb”中有视图不显示的内容，已略去：a ShapeDrawable",
       DriveWordKind::kLeftOut},
      {"[log] 已取消读取文件“/p/a.ply”，视图没有显示它。",
       DriveWordKind::kCancelled},
      {"[log] 打开工程", DriveWordKind::kOther},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(KindOfWords(QString::fromUtf8(c.line)), c.kind) << c.line;
  }
}

QStringList Lines(std::initializer_list<const char*> lines) {
  QStringList words;
  for (const char* line : lines) words << QString::fromUtf8(line);
  return words;
}

struct JudgeCase {
  const char* what;
  DriveExpectation expected;
  const char* file;
  bool drawn;
  QStringList words;
  bool passed;
  // Words the failure's reason holds.
  const char* why;
};

void ExpectVerdicts(const std::vector<JudgeCase>& cases) {
  for (const JudgeCase& c : cases) {
    const DriveVerdict verdict =
        JudgeProduct(c.expected, QString::fromUtf8(c.file), c.drawn, c.words);
    EXPECT_EQ(verdict.passed, c.passed) << c.what;
    EXPECT_EQ(verdict.why.isEmpty(), c.passed) << c.what;
    EXPECT_TRUE(verdict.why.contains(QString::fromUtf8(c.why)))
        << c.what << ": " << verdict.why.toStdString();
  }
}

TEST(JudgeProduct, ASoundProductPassesOnlyDrawnAndNamedByNoWord) {
  const DriveExpectation sound = DriveExpectation::kDrawn;
  ExpectVerdicts({
      {"drawn, no word", sound, "Product1_5.osgb", true, {}, true, ""},
      {"drawn and named damaged", sound, "Product1_5.osgb", true,
       Lines({kDamagedLine}), false, "named damaged"},
      {"named damaged, not drawn", sound, "Product1_5.osgb", false,
       Lines({kDamagedLine}), false, "named damaged"},
      {"named short of memory", sound, "Product1_5.osgb", false,
       Lines({kMemoryLine}), false, "named short of memory"},
      {"refused by the reader", sound, "Product1_5.osgb", false,
       Lines({kRefusedLine}), false, "named refused"},
      {"drawn with a line of its loop", sound, "Product1_5.osgb", true,
       Lines({kLoopLine}), false, "named not loaded"},
      {"neither drawn nor named",
       sound,
       "Product1_5.osgb",
       false,
       {},
       false,
       "not drawn"},
  });
}

TEST(JudgeProduct, ASelfNamingSceneIsDrawnWithItsLoopNamedOnce) {
  const DriveExpectation loop = DriveExpectation::kDrawnNamingItsLoop;
  ExpectVerdicts({
      {"drawn, its loop named", loop, "Product1_3.osgb", true,
       Lines({kLoopLine}), true, ""},
      {"drawn, its loop named too deep", loop, "Product1_3.osgb", true,
       Lines({kDeepLine}), true, ""},
      {"its loop named, not drawn", loop, "Product1_3.osgb", false,
       Lines({kLoopLine}), false, "not drawn"},
      {"drawn, its loop never named",
       loop,
       "Product1_3.osgb",
       true,
       {},
       false,
       "named 0 times"},
      {"its loop named twice", loop, "Product1_3.osgb", true,
       Lines({kLoopLine, kDeepLine}), false, "named 2 times"},
      {"another file named", loop, "Product1_3.osgb", true,
       Lines({kOtherLoopLine}), false, "names another file"},
      {"its loop and a damaged file", loop, "Product1_3.osgb", true,
       Lines({kLoopLine, kDamagedLine}), false, "named damaged"},
      {"named damaged alone", loop, "Product1_3.osgb", false,
       Lines({kDamagedLine}), false, "named damaged"},
  });
}

TEST(JudgeProduct, ASceneOfADamagedPictureIsDrawnOrItsPictureNamedDamaged) {
  const DriveExpectation picture =
      DriveExpectation::kDrawnOrPictureNamedDamaged;
  ExpectVerdicts({
      {"drawn, no word", picture, "picture.jpg", true, {}, true, ""},
      {"picture named damaged", picture, "picture.jpg", false,
       Lines({kPictureDamagedLine}), true, ""},
      {"drawn, picture named damaged", picture, "picture.jpg", true,
       Lines({kPictureDamagedLine}), true, ""},
      // Its size is no evidence against it.
      {"picture called too large", picture, "picture.jpg", true,
       Lines({kTooLargeLine}), false, "named refused"},
      {"another picture named", picture, "picture.jpg", false,
       Lines({kOtherPictureDamagedLine}), false, "names another file"},
      {"the scene named short of memory", picture, "picture.jpg", false,
       Lines({kMemoryLine}), false, "short of memory"},
      {"neither drawn nor named",
       picture,
       "picture.jpg",
       false,
       {},
       false,
       "neither drawn nor"},
  });
}

TEST(JudgeCancel, ACancelledReadEndsWithNoWordButItsCancel) {
  const char kCancelLine[] =
      "[log] 已取消读取文件“/p/mvs/Product2_0.ply”，视图没有显示它。";
  EXPECT_TRUE(JudgeCancel(true, Lines({kCancelLine})).passed);
  EXPECT_TRUE(JudgeCancel(true, {}).passed);
  EXPECT_FALSE(JudgeCancel(false, Lines({kCancelLine})).passed);
  const DriveVerdict damaged =
      JudgeCancel(true, Lines({kCancelLine, kDamagedLine}));
  EXPECT_FALSE(damaged.passed);
  EXPECT_TRUE(damaged.why.contains(QStringLiteral("named damaged")))
      << damaged.why.toStdString();
}

}  // namespace
}  // namespace zephal
