/*
 * Tests the drive's verdict rules against lines built by the window's own text makers
 * (ReadFailedText, DamagedFileReason, PagedFileNotLoadedText and the rest), so a change to those
 * texts that KindOfWords no longer recognises fails here. The first test checks that each kind of
 * line is classified. Table cases then run through ExpectVerdicts, one test for each
 * DriveExpectation. JudgeCancel is checked on its own. The last test shows that words added to a
 * DriveRow after its verdict re-judge it and reach the table.
 */
#include "gui/drive/drive_verdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/core/file_problems.h"
#include "gui/core/scene_read_texts.h"
#include "gui/drive/drive_report.h"
#include "gui/scene_read/shared/read_result.h"
#include "gui/scene_read/window/gate.h"

namespace zephal {
namespace {

// Lines as the window shows them, made by the window's own texts and
// reasons, with the drive's note of where.
QString Log(const QString& line) { return QStringLiteral("[log] ") + line; }

// Builds a failed-read line for `path` with `reason`, prefixed as a log line.
QString ReadFailed(const char* path, const std::string& reason) {
  return Log(
      ReadFailedText(QString::fromUtf8(path), QString::fromStdString(reason)));
}

// The cases give JudgeProduct only the bare file name, while the lines carry these full paths.
const char kProduct[] = "/p/mvs/Product1_5.osgb";
const char kLoop[] = "/p/mvs/Product1_3.osgb";
const char kPicture[] = "/p/mvs/Product1_4_picture.jpg";

// Both lines are made by DamagedFileReason, so both are classified damaged, even though the
// runaway reason speaks of memory.
const QString kDamagedLine = ReadFailed(
    kProduct,
    DamagedFileReason("OpenSceneGraph's reader failed on it (exit code 1)"));
const QString kRunawayLine = ReadFailed(
    kProduct,
    DamagedFileReason(
        "OpenSceneGraph's reader went on taking memory past the 900 MB that "
        "the file and what it holds can need without reading any more of it"));
// Made by the memory-share reason rather than DamagedFileReason, so it is expected as
// kShortOfMemory and not as damage.
const QString kMemoryLine =
    ReadFailed(kProduct, SceneReadMemoryShortReason(800));
// Carries a different prefix from Log's, so classification cannot rely on the "[log] " prefix.
const QString kRefusedLine =
    QStringLiteral("[log, hidden] ") +
    ReadFailedText(QString::fromUtf8(kProduct),
                   QString::fromStdString(SceneReaderRefusalReason("")));
// A size refusal not made by DamagedFileReason: it is classified refused, and it fails the
// damaged-picture expectation.
const QString kTooLargeLine = ReadFailed(
    kPicture, "an image of 16000 x 16000 pixels is too large to draw");
const QString kPictureDamagedLine = ReadFailed(
    kPicture, DamagedFileReason("its JPEG frame claims more rows than it "
                                "holds"));
// The scene named damaged for the picture it names, which its reason names.
const QString kSceneOfThePictureDamagedLine = ReadFailed(
    "/p/mvs/Product1_4.osgb",
    DamagedFileReason("a picture it names (/p/mvs/Product1_4_picture.jpg) "
                      "claims more pixels than its bytes can hold"));
// These two name a different picture, and a name that only begins with the expected one (".1"
// added). The cases expect both to count as another file, so the match is on the whole name.
const QString kOtherPictureDamagedLine = ReadFailed(
    "/p/mvs/other.jpg", DamagedFileReason("its JPEG frame claims more rows "
                                          "than it holds"));
const QString kLongerPictureDamagedLine = ReadFailed(
    "/p/mvs/Product1_4.osgb",
    DamagedFileReason("a picture it names (/p/mvs/Product1_4_picture.jpg.1) "
                      "claims more pixels than its bytes can hold"));
// The two lines differ only in their bool. Both are classified kNotLoaded and both satisfy the
// loop expectation, so together they count as two namings.
const QString kLoopLine =
    Log(PagedFileNotLoadedText(QString::fromUtf8(kLoop), true, 64));
const QString kDeepLine =
    Log(PagedFileNotLoadedText(QString::fromUtf8(kLoop), false, 64));
// The loop's path with ".tile" added: a longer name that must not count as the loop.
const QString kOtherLoopLine = Log(PagedFileNotLoadedText(
    QString::fromUtf8("/p/mvs/Product1_3.osgb.tile"), true, 64));
const QString kLeftOutLine =
    Log(SceneLeftOutText(QString::fromUtf8("/p/a.osgb"), {"a ShapeDrawable"}));
const QString kCancelLine =
    Log(SceneReadCancelledText(QString::fromUtf8("/p/mvs/Product2_0.ply")));
// A message box's text, a heading line followed by a read failure with a missing-file reason; the
// test expects it to be classified refused.
const QString kAtBox =
    QString::fromUtf8("[message box] 重建3的AT结果无法完整显示：\n") +
    ReadFailedText(QString::fromUtf8("/p/Cameras3_0.txt"),
                   QStringLiteral("No such file or directory"));

// Each line must map to exactly one kind. A plain log line with no file wording falls to kOther.
// The line is streamed on failure so the report shows which one was misclassified.
TEST(DriveWordKind, NamesEachLineOfTheWindowByWhatItSaysOfTheFile) {
  struct Case {
    QString line;
    DriveWordKind kind;
  };
  const Case kCases[] = {
      {kDamagedLine, DriveWordKind::kDamaged},
      // A reader that took memory without end names the file damaged.
      {kRunawayLine, DriveWordKind::kDamaged},
      // A read stopped at the reads' share says nothing of the file.
      {kMemoryLine, DriveWordKind::kShortOfMemory},
      {kRefusedLine, DriveWordKind::kRefused},
      {kTooLargeLine, DriveWordKind::kRefused},
      {kAtBox, DriveWordKind::kRefused},
      {kLoopLine, DriveWordKind::kNotLoaded},
      {kDeepLine, DriveWordKind::kNotLoaded},
      {kLeftOutLine, DriveWordKind::kLeftOut},
      {kCancelLine, DriveWordKind::kCancelled},
      {QString::fromUtf8("[log] 打开工程"), DriveWordKind::kOther},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(KindOfWords(c.line), c.kind) << c.line.toStdString();
  }
}

// One row of a JudgeProduct table. Passing rows give an empty `why`, which contains() always
// finds, so for them only the emptiness check in ExpectVerdicts applies.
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

// Three checks per case: the pass flag, `why` empty exactly when passed, and `why` holding the
// expected words.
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

// Any word about the sound product fails it, even a not-loaded line. The reason names the word's
// kind, and "not drawn" is left for the case with no word at all.
TEST(JudgeProduct, ASoundProductPassesOnlyDrawnAndNamedByNoWord) {
  const DriveExpectation sound = DriveExpectation::kDrawn;
  const char* const file = "Product1_5.osgb";
  ExpectVerdicts({
      {"drawn, no word", sound, file, true, {}, true, ""},
      {"drawn and named damaged",
       sound,
       file,
       true,
       {kDamagedLine},
       false,
       "named damaged"},
      {"named damaged, not drawn",
       sound,
       file,
       false,
       {kDamagedLine},
       false,
       "named damaged"},
      {"stopped at the share",
       sound,
       file,
       false,
       {kMemoryLine},
       false,
       "named short of memory"},
      {"refused by the reader",
       sound,
       file,
       false,
       {kRefusedLine},
       false,
       "named refused"},
      {"drawn with a line of its loop",
       sound,
       file,
       true,
       {kLoopLine},
       false,
       "named not loaded"},
      {"neither drawn nor named", sound, file, false, {}, false, "not drawn"},
  });
}

// Passes only with exactly one not-loaded line naming the loop file, drawn. The count appears in
// the reason: none gives 0, and kLoopLine plus kDeepLine gives 2. A damaged line fails it even
// alongside a correct loop line.
TEST(JudgeProduct, ASelfNamingSceneIsDrawnWithItsLoopNamedOnce) {
  const DriveExpectation loop = DriveExpectation::kDrawnNamingItsLoop;
  const char* const file = "Product1_3.osgb";
  ExpectVerdicts({
      {"drawn, its loop named", loop, file, true, {kLoopLine}, true, ""},
      {"drawn, its loop named too deep",
       loop,
       file,
       true,
       {kDeepLine},
       true,
       ""},
      {"its loop named, not drawn",
       loop,
       file,
       false,
       {kLoopLine},
       false,
       "not drawn"},
      {"drawn, its loop never named",
       loop,
       file,
       true,
       {},
       false,
       "named 0 times"},
      {"its loop named twice",
       loop,
       file,
       true,
       {kLoopLine, kDeepLine},
       false,
       "named 2 times"},
      {"another file named",
       loop,
       file,
       true,
       {kOtherLoopLine},
       false,
       "names another file"},
      {"its loop and a damaged file",
       loop,
       file,
       true,
       {kLoopLine, kDamagedLine},
       false,
       "named damaged"},
      {"named damaged alone",
       loop,
       file,
       false,
       {kDamagedLine},
       false,
       "named damaged"},
  });
}

// Passes drawn or not, as long as the damaged line names the picture, either as its own path or
// inside the scene's reason. Drawn with no word means a made-up picture. A size refusal, another
// file or a memory stop each fail with their own reason.
TEST(JudgeProduct, ASceneOfADamagedPictureHasItsPictureNamedDamaged) {
  const DriveExpectation picture = DriveExpectation::kPictureNamedDamaged;
  const char* const file = "Product1_4_picture.jpg";
  ExpectVerdicts({
      {"picture named damaged",
       picture,
       file,
       false,
       {kPictureDamagedLine},
       true,
       ""},
      {"the rest drawn, picture named damaged",
       picture,
       file,
       true,
       {kPictureDamagedLine},
       true,
       ""},
      {"the scene named damaged for its picture",
       picture,
       file,
       false,
       {kSceneOfThePictureDamagedLine},
       true,
       ""},
      // A picture that claims what its bytes cannot hold was made up.
      {"drawn, no word", picture, file, true, {}, false, "made up, no word"},
      // Its size is no evidence against it.
      {"picture called too large",
       picture,
       file,
       true,
       {kTooLargeLine},
       false,
       "named refused"},
      {"another picture named",
       picture,
       file,
       false,
       {kOtherPictureDamagedLine},
       false,
       "names another file"},
      {"a longer name named",
       picture,
       file,
       false,
       {kLongerPictureDamagedLine},
       false,
       "names another file"},
      {"the scene stopped at the share",
       picture,
       file,
       false,
       {kMemoryLine},
       false,
       "short of memory"},
      {"neither drawn nor named",
       picture,
       file,
       false,
       {},
       false,
       "neither drawn nor"},
  });
}

// The bar must be gone. No word, or only the cancel's, passes; a damaged line next to the cancel
// fails and is named in the reason.
TEST(JudgeCancel, ACancelledReadEndsWithNoWordButItsCancel) {
  EXPECT_TRUE(JudgeCancel(true, {kCancelLine}).passed);
  EXPECT_TRUE(JudgeCancel(true, {}).passed);
  EXPECT_FALSE(JudgeCancel(false, {kCancelLine}).passed);
  const DriveVerdict damaged = JudgeCancel(true, {kCancelLine, kDamagedLine});
  EXPECT_FALSE(damaged.passed);
  EXPECT_TRUE(damaged.why.contains(QStringLiteral("named damaged")))
      << damaged.why.toStdString();
}

// The row keeps `judge` so that each AddDriveWords call can re-judge it with all of its words so
// far, including those that arrive late.
TEST(DriveReport, WordsThatComeAfterAProductsRowAreItsOwnAndJudged) {
  // A sound paged product, drawn; one of its tiles, which the view loads
  // late, is named damaged after its row ended, before the next began.
  DriveRow row;
  row.product = QStringLiteral("paged product");
  row.expected = NameOfExpectation(DriveExpectation::kDrawn);
  row.outcome = QStringLiteral("drawn");
  row.judge = [](const QStringList& words) {
    return JudgeProduct(DriveExpectation::kDrawn,
                        QStringLiteral("Product1_1.osgb"), true, words);
  };
  // An empty batch still sets the verdict through `judge`; here drawn with no word, so it passes.
  AddDriveWords(&row, {});
  EXPECT_TRUE(row.verdict.passed);
  const QString tile = ReadFailed(
      "/p/mvs/Tile_1/Tile_1_L17.osgb",
      DamagedFileReason("OpenSceneGraph's reader failed on it (exit code 1)"));
  // The late tile line is appended to the row's words, and the re-judged verdict flips to failed.
  AddDriveWords(&row, {tile});
  EXPECT_EQ(row.words, QStringList{tile});
  EXPECT_FALSE(row.verdict.passed);
  const QString table = DriveTable({row});
  EXPECT_TRUE(
      table.contains(QStringLiteral("FAIL: sound product named "
                                    "damaged")))
      << table.toStdString();
  EXPECT_TRUE(table.contains(QStringLiteral("Tile_1_L17.osgb")))
      << table.toStdString();
}

}  // namespace
}  // namespace zephal
