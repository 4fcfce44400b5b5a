// Files the window cannot read: named with their reason, never taken for
// empty ones, and never written over.

#include <sys/stat.h>

#include <QStandardItemModel>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gui/core/file_edit.h"
#include "gui/core/file_problems.h"
#include "gui/core/qt_file_opening.h"
#include "gui/core/xml_file.h"
#include "gui/nimbrel_job_test_fixture.h"
#include "gui/scene_read/shared/sanitized_build.h"
#include "gui/scene_read/window/sound_products.h"
#include "gui/scene_view_test_fixture.h"
#include "testing/synthetic_photos.h"
#include "util/bitmap.h"
#include "util/other_user_test_helpers.h"

namespace zephal {

namespace fs = boost::filesystem;

// Friend of the window: its photo import and its open by a relative path.
class NimbrelUnreadableFilesTest : public NimbrelJobTest {
 protected:
  // A folder "new" of two photographs without EXIF data.
  void WriteNewPhotos() {
    fs::create_directories(Path("new"));
    Bitmap photo;
    ASSERT_TRUE(photo.Allocate(64, 48, /*as_rgb=*/true));
    photo.Fill(PixelColour<uint8_t>());
    for (const char* name : {"n1.jpg", "n2.jpg"}) {
      ASSERT_TRUE(testing::WriteJpegWithExif(
          photo, Path(std::string("new/") + name), {}));
    }
  }

  // 添加图片文件夹 with `folder`.
  void AddNewPhotos(const QString& folder) {
    dialogs_.folder_answers.push_back(folder);
    window_->AddPhotosDir();
  }
  void Open(const QString& project_file) {
    window_->OpenProjectFile(project_file);
  }

  int PhotoRows() { return window_->photoModel_->rowCount(); }

  // A window showing a project of one reconstruction whose AT result has
  // one model; its scene file p/sfm1.osgb is the test's to write.
  void OpenProjectOfOneAtResult() {
    MakeWindow(5000);
    dialogs_.messages.clear();
    OpenProject(3, {Recon(1, {kFeaturesDone, {kStepDone, 0, 0, 1}})});
    Write("p/工程1.xml", EngineInputFileText({}));
    Write("p/Cameras1_0.txt", "1 PINHOLE 10 10 1 1 5 5\r\n");
    Write("p/Images1_0.txt", "4 1 0 0 0 0 0 0 1 photo0.jpg\r\n\r\n");
  }
};

namespace {

// 11 photographs, as the engine input file of the project.
std::string ElevenPhotos() {
  std::vector<PhotoRow> rows;
  for (int i = 0; i < 11; ++i) {
    const QString name = QString("photo%1.jpg").arg(i, 2, 10, QChar('0'));
    rows.push_back(PhotoRow{name, "640", "480", "500.00", "2900",
                            QString::fromUtf8("1组"), "Cam",
                            "/photos/" + name});
  }
  return EngineInputFileText(rows);
}

TEST_F(NimbrelUnreadableFilesTest, APhotoSetCutShortIsNamedAndNotWrittenOver) {
  WriteNewPhotos();
  OpenProject(0, {});
  // A save in place that stopped halfway.
  const std::string whole = ElevenPhotos();
  const std::string cut = whole.substr(0, whole.size() / 2);
  Write("p/工程.xml", cut);
  dialogs_.messages.clear();
  ReopenProject();
  const QString file = ProjectFile("工程.xml");
  tinyxml2::XMLDocument document;
  QString reason;
  ASSERT_FALSE(
      ParseXmlBytes(QByteArray::fromStdString(cut), &document, &reason));
  const std::string unread = ReadFailedText(file, reason).toStdString();
  const std::string at_open = unread + "。" + kPhotoSetNotReadSentence;
  EXPECT_EQ(dialogs_.messages, std::vector<std::string>{at_open});
  EXPECT_EQ(LogLinesAfter("装载工程:p"), std::vector<std::string>{at_open});
  EXPECT_EQ(PhotoRows(), 0);

  // An import is refused, naming the file, as long as it cannot be read.
  dialogs_.messages.clear();
  AddNewPhotos(QString::fromStdString(Path("new")));
  const std::string refused = unread + "。这次修改没有保存。";
  EXPECT_EQ(dialogs_.messages, std::vector<std::string>{refused});
  EXPECT_EQ(Contents(Path("p/工程.xml")), cut);

  // Whole again, it takes the import with its 11 photographs.
  Write("p/工程.xml", whole);
  AddNewPhotos(QString::fromStdString(Path("new")));
  std::vector<PhotoRow> rows;
  ASSERT_TRUE(ReadEngineInputFile(file, &rows));
  EXPECT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[2][kPhotoUserFocal], "2900");
  EXPECT_EQ(PhotoRows(), 13);
  EXPECT_EQ(LastLogLine(), FileChangedElsewhereText(file).toStdString());
}

TEST_F(NimbrelUnreadableFilesTest, APhotoSetItsUserMayNotReadIsNotWrittenOver) {
  WriteNewPhotos();
  OpenProject(0, {});
  const std::string whole = ElevenPhotos();
  Write("p/工程.xml", whole);
  // Writable, not readable, for the user of the window; permission bits
  // stop only an ordinary user, in whose process the window acts.
  std::string why;
  ASSERT_TRUE(GiveToOrdinaryUser(Path("p/工程.xml"), &why)) << why;
  ASSERT_EQ(chmod(Path("p/工程.xml").c_str(), 0200), 0);
  const OtherUserRun run = RunAsOrdinaryUserIn(folder_.string(), [&] {
    dialogs_.messages.clear();
    Open("p/工程.prj");
    const std::string unread =
        ReadFailedText("p/工程.xml", "Permission denied").toStdString();
    // (The user's configuration folder is not the ordinary user's: its
    // failed save is told first.)
    if (dialogs_.messages.empty() ||
        dialogs_.messages.back() != unread + "。" + kPhotoSetNotReadSentence) {
      return "at the open: " + (dialogs_.messages.empty()
                                    ? std::string("nothing")
                                    : dialogs_.messages.back());
    }
    const size_t told = dialogs_.messages.size();
    AddNewPhotos("new");
    if (dialogs_.messages.size() != told + 1 ||
        dialogs_.messages.back() != unread + "。这次修改没有保存。") {
      return std::string("the import was not refused");
    }
    return std::string();
  });
  if (!run.ran) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
  EXPECT_EQ(Contents(Path("p/工程.xml")), whole);
}

TEST_F(NimbrelUnreadableFilesTest, AConfigFileThatCannotBeReadIsNamedAtStart) {
  // A FIFO at its name: what a save would replace, and a read refuses.
  fs::create_directories(Path("config"));
  const std::string config = Path("config/Config.txt");
  ASSERT_EQ(mkfifo(config.c_str(), 0600), 0);
  QByteArray bytes;
  QString reason;
  int error = 0;
  ASSERT_FALSE(
      ReadRegularFile(QString::fromStdString(config), &bytes, &reason, &error));
  dialogs_.messages.clear();
  MakeWindow(5000);
  EXPECT_EQ(
      LastLogLine(),
      ReadFailedText(QString::fromStdString(config), reason).toStdString() +
          "。" + kConfigNotReadSentence);
  // The open's change of the recent projects is not saved over it.
  OpenProject(0, {});
  EXPECT_EQ(window_->recentProjects(),
            std::vector<std::string>{Path("p/工程.prj")});
  struct stat status;
  ASSERT_EQ(lstat(config.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(NimbrelUnreadableFilesTest,
       AnAtResultWhoseModelFilesCannotBeReadSaysSo) {
  struct Case {
    const char* what;
    std::vector<std::string> missing;
  };
  const Case kCases[] = {
      {"all there", {}},
      {"the images of the model gone", {"Images1_0.txt"}},
      {"the scene and the cameras gone", {"sfm1.osgb", "Cameras1_0.txt"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MakeWindow(5000);
    dialogs_.messages.clear();
    OpenProject(3, {Recon(1, {kFeaturesDone, {kStepDone, 0, 0, 1}})});
    Write("p/工程1.xml", EngineInputFileText({}));
    ASSERT_TRUE(WriteCameraSquares(Path("p/sfm1.osgb"), {}));
    Write("p/Cameras1_0.txt", "1 PINHOLE 10 10 1 1 5 5\r\n");
    Write("p/Images1_0.txt", "4 1 0 0 0 0 0 0 1 photo0.jpg\r\n\r\n");
    for (const std::string& name : c.missing) fs::remove(Path("p/" + name));
    EXPECT_EQ(ShownModels(1), 1u);
    if (c.missing.empty()) {
      EXPECT_TRUE(dialogs_.messages.empty());
      continue;
    }
    std::string message = "重建1的AT结果无法完整显示：";
    for (const std::string& name : c.missing) {
      message +=
          "\n" + ReadFailedText(ProjectFile(name), "No such file or directory")
                     .toStdString();
    }
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{message});
  }
}

TEST_F(NimbrelUnreadableFilesTest, ADamagedAtSceneIsNamedOnceWithTheModels) {
  OpenProjectOfOneAtResult();
  // A changed byte names a class the reader does not know, which ends it.
  const std::string scene = Path("p/sfm1.osgb");
  ASSERT_TRUE(WriteCameraSquares(scene, {{4, 0}}));
  std::string bytes = Contents(scene);
  const size_t at = bytes.find("osg::DrawArrays");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 14] = 'w';
  Write("p/sfm1.osgb", bytes);
  EXPECT_EQ(ShownModels(1), 1u);
  // Under the sanitizers, which report the fault first, the reader ends
  // by an abort.
  const int ending = kSanitizedBuild ? SIGABRT : SIGSEGV;
  const std::string named =
      ReadFailedText(
          ProjectFile("sfm1.osgb"),
          QString::fromStdString(
              "the file is damaged: OpenSceneGraph's reader ended by signal " +
              std::to_string(ending) + " (" + strsignal(ending) + ") on it"))
          .toStdString();
  EXPECT_EQ(dialogs_.messages,
            std::vector<std::string>{"重建1的AT结果无法完整显示：\n" + named});
  // Once in the log, with the others the message names.
  QListWidget* log = LogPane();
  int lines_naming_it = 0;
  for (int i = 0; i < log->count(); ++i) {
    lines_naming_it +=
        log->item(i)->text().toStdString().find(scene) != std::string::npos;
  }
  EXPECT_EQ(lines_naming_it, 1);
}

TEST_F(NimbrelUnreadableFilesTest, APictureLeftOutOfAnAtSceneIsNamedInTheLog) {
  OpenProjectOfOneAtResult();
  // A picture inside that its reader cannot read: the scene is shown
  // without it, and the log names the scene file with what was left out.
  const std::string scene = Path("p/sfm1.osgb");
  ASSERT_TRUE(
      WriteOsgbNaming(scene,
                      Write("p/a.hdr",
                            "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n"
                            "\x80\x80\x80\x81"),
                      "IncludeFile"));
  EXPECT_EQ(ShownModels(1), 1u);
  EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages[0];
  QListWidget* log = LogPane();
  int lines_naming_it = 0;
  for (int i = 0; i < log->count(); ++i) {
    const std::string line = log->item(i)->text().toStdString();
    lines_naming_it +=
        line.find(scene) != std::string::npos &&
        line.find("a picture inside it could not be read") != std::string::npos;
  }
  EXPECT_EQ(lines_naming_it, 1);
}

}  // namespace
}  // namespace zephal
