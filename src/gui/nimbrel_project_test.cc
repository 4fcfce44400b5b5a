// Projects in the main window: new, open, recent, close and deleting a
// reconstruction, with the files they leave on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <csignal>
#include <functional>

#include "gui/core/engine_input_file.h"
#include "gui/core/file_problems.h"
#include "gui/core/project_file.h"
#include "gui/core/recon_files.h"
#include "gui/core/run_log.h"
#include "gui/fake_user_dialogs.h"
#include "gui/lumeth_process.h"
#include "gui/nimbrel.h"
#include "gui/nimbrel_setup_test_fixture.h"
#include "util/fifo_test_helpers.h"
#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {

namespace fs = boost::filesystem;

// Friend of the window: reaches the project state that the slots change.
class NimbrelProjectTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    fs::create_directories(folder_ / "home");
    window_ = std::make_unique<Nimbrel>(TestNimbrelSetup(folder_, &dialogs_));
  }

  QTreeWidget* Tree() { return window_->ui_.treeWidget; }
  QString ProjectFilePath() { return window_->projectFilePath_; }
  void SetProjectFilePath(const QString& path) {
    window_->projectFilePath_ = path;
  }
  void NewProject() { window_->NewProject(); }
  void OpenProject() { window_->OpenProject(); }
  void CloseProject() { window_->CloseProject(); }
  void DeleteReconOf(QTreeWidgetItem* item) {
    window_->contextItem_ = item;
    window_->DeleteRecon();
  }
  void UpdateProductButtons() { window_->UpdateProductButtons(); }
  // The window's own saves, which every change goes through: of 工程.prj
  // as it holds it, or without its reconstructions; of the photo table's
  // file as it holds it; and of Config.txt as it holds it.
  bool SaveProjectFile() {
    return window_->EditProjectFile(
               [](std::vector<ProjectTreeEntry>*, QString*) { return true; }) ==
           FileEditResult::kSaved;
  }
  bool SaveProjectWithoutRecons() {
    return window_->EditProjectFile(
               [](std::vector<ProjectTreeEntry>* tree, QString*) {
                 tree->resize(1);
                 return true;
               }) == FileEditResult::kSaved;
  }
  bool SaveEngineInputFile() {
    return window_->EditPhotoSet(
        [](std::vector<PhotoRow>*, QString*) { return true; }, {});
  }
  bool SaveConfig() {
    return window_->SaveConfigChange([](AppConfig*) {});
  }
  int ReconNumberOfItem(QTreeWidgetItem* item) {
    return window_->ReconNumberOfItem(item);
  }
  bool ButtonEnabled(const char* name) {
    return window_->findChild<QPushButton*>(name)->isEnabled();
  }
  int PhotoRows() { return window_->photoModel_->rowCount(); }
  QString LastLogLine() {
    QListWidget* log = window_->ui_.listWidget;
    return log->count() == 0 ? QString() : log->item(log->count() - 1)->text();
  }
  int LogLinesOf(const std::string& text) {
    return window_->ui_.listWidget
        ->findItems(QString::fromStdString(text), Qt::MatchExactly)
        .size();
  }
  // Opens the project file of folder `name` in the test's folder.
  void OpenProjectIn(const std::string& name) {
    dialogs_.file_answers.push_back(
        QString::fromStdString(Path(name + "/工程.prj")));
    OpenProject();
  }
  std::string ConfigText() { return Contents(Path("config/Config.txt")); }

  // Answers the new-project dialog: each pair is typed into the name and
  // folder fields before OK is pressed.
  void AnswerNewProject(
      std::vector<std::pair<std::string, std::string>> attempts) {
    dialogs_.on_run = [attempts](QDialog* dialog) {
      auto* name = dialog->findChild<QLineEdit*>("lineEdit");
      auto* root = dialog->findChild<QLineEdit*>("lineEdit_2");
      auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
      for (const auto& attempt : attempts) {
        name->setText(QString::fromStdString(attempt.first));
        if (!attempt.second.empty()) {
          root->setText(QString::fromStdString(attempt.second));
        }
        buttons->button(QDialogButtonBox::Ok)->click();
        if (dialog->result() == QDialog::Accepted) break;
      }
      return dialog->result();
    };
  }

  // A project folder with the given project file contents.
  std::string MakeProject(const std::string& name,
                          const std::string& project_file) {
    fs::create_directories(folder_ / name);
    return Write(name + "/工程.prj", project_file);
  }

  FakeUserDialogs dialogs_;
  std::unique_ptr<Nimbrel> window_;
};

namespace {

const char kProject4[] =
    "<Project Major=\"1\" Minor=\"0\">\r\n"
    "    <Project0/>\r\n"
    "    <Project4>\r\n"
    "        <Item level=\"1\" status=\"0\" mode=\"0\" pairnumber=\"2\"/>\r\n"
    "        <Item level=\"2\" status=\"1\" fast=\"1\" model=\"2\" "
    "nRecon=\"0\" nAdjust0=\"0\" nAdjust1=\"0\" nAdjust2=\"0\"/>\r\n"
    "    </Project4>\r\n"
    "</Project>\r\n";

std::vector<std::string> TopLevelTexts(QTreeWidget* tree) {
  std::vector<std::string> texts;
  for (int k = 0; k < tree->topLevelItemCount(); ++k) {
    texts.push_back(tree->topLevelItem(k)->text(0).toStdString());
  }
  return texts;
}

TEST_F(NimbrelProjectTest, NewProjectCreatesItsFolderFileAndRecentEntry) {
  AnswerNewProject({{"桥 一", ""}});
  NewProject();
  EXPECT_EQ(dialogs_.ran, (std::vector<std::string>{"NewProject 新建工程"}));
  EXPECT_TRUE(dialogs_.messages.empty());
  const std::string root = Path("home") + "/Lumeth工程";
  const std::string project_file = root + "/桥 一/工程.prj";
  EXPECT_EQ(ProjectFilePath().toStdString(), project_file);
  EXPECT_EQ(Contents(project_file), ProjectFileText({ProjectTreeEntry()}));
  EXPECT_EQ(TopLevelTexts(Tree()), (std::vector<std::string>{"新建重建"}));
  EXPECT_EQ(window_->windowTitle(),
            QString::fromUtf8("LumethV1.0  ---  桥 一"));
  EXPECT_EQ(LastLogLine(), QString::fromUtf8("新建工程:桥 一"));
  EXPECT_EQ(ConfigText(), root + "\r\n" + project_file + "\r\n");
  EXPECT_EQ(window_->findChild<QPushButton*>("pushButton_wel1")->text(),
            QString::fromUtf8("桥 一"));
  EXPECT_TRUE(ButtonEnabled("pushButton_product"));
  EXPECT_FALSE(ButtonEnabled("pushButton_product2"));
}

TEST_F(NimbrelProjectTest, NewProjectDialogKeepsAskingUntilTheFolderExists) {
  fs::create_directories(folder_ / "data" / "taken");
  const std::string data = Path("data") + "/";
  AnswerNewProject({{"", data},
                    {"../escape", data},
                    {"..", data},
                    {"taken", data},
                    {std::string(300, 'n'), data},
                    {"p1", data}});
  NewProject();
  EXPECT_EQ(
      dialogs_.messages,
      (std::vector<std::string>{
          "工程名称不能为空", "工程名称不能包含“/”或“\\”，也不能是“.”或“..”",
          "工程名称不能包含“/”或“\\”，也不能是“.”或“..”",
          "工程已经存在，请打开工程",
          "无法创建工程文件夹“" + data + std::string(300, 'n') +
              "”：File name too long。"}));
  EXPECT_FALSE(fs::exists(folder_ / "escape"));
  EXPECT_EQ(ProjectFilePath().toStdString(), Path("data") + "/p1/工程.prj");
  // The folder as typed, separator and all, is the next default.
  EXPECT_EQ(window_->defaultRootDir().toStdString(), data);
  EXPECT_EQ(ConfigText().substr(0, data.size() + 2), data + "\r\n");
}

TEST_F(NimbrelProjectTest,
       ABrowsedFolderThatTakesNoFoldersIsNamedWithTheReason) {
  ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE(
      "no way to make a folder read-only for root");
  fs::create_directories(folder_ / "shared");
  dialogs_.folder_answers.push_back(QString::fromStdString(Path("shared")));
  dialogs_.on_run = [](QDialog* dialog) {
    dialog->findChild<QLineEdit*>("lineEdit")->setText("p");
    dialog->findChild<QPushButton*>("pushButton")->click();  // 浏览
    dialog->findChild<QDialogButtonBox*>("buttonBox")
        ->button(QDialogButtonBox::Ok)
        ->click();
    return dialog->result();
  };
  std::string reason;
  ASSERT_TRUE(MountReadOnly(Path("shared"), &reason)) << reason;
  NewProject();
  UnmountReadOnly(Path("shared"));
  // The folder the dialog proposed inside the chosen one.
  EXPECT_EQ(dialogs_.messages,
            std::vector<std::string>{"无法创建工程文件夹“" +
                                     Path("shared/Lumeth工程") +
                                     "”：Read-only file system。"});
  EXPECT_TRUE(ProjectFilePath().isEmpty());
}

TEST_F(NimbrelProjectTest, CancelledNewProjectOpensNothing) {
  NewProject();
  EXPECT_TRUE(ProjectFilePath().isEmpty());
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
  EXPECT_FALSE(fs::exists(Path("config/Config.txt")));
  // The proposed default folder was created for the dialog.
  EXPECT_TRUE(fs::is_directory(Path("home") + "/Lumeth工程"));
}

TEST_F(NimbrelProjectTest, OpeningAnyFileOfAFolderReadsItsProjectFile) {
  MakeProject("p", kProject4);
  const std::string other = Write("p/other.prj", "not a project");
  WriteEngineInputFile(
      QString::fromStdString(Path("p/工程.xml")),
      {PhotoRow{"a.jpg", "4", "3", "0.00", "0.00", "未分组", "c", "/x/a.jpg"}});
  dialogs_.file_answers.push_back(QString::fromStdString(other));
  OpenProject();
  ASSERT_EQ(dialogs_.questions.size(), 1u);
  EXPECT_EQ(dialogs_.questions[0].caption, "Open File");
  EXPECT_EQ(dialogs_.questions[0].filter, "工程文件 (*.prj)");
  EXPECT_TRUE(dialogs_.messages.empty());
  EXPECT_EQ(ProjectFilePath().toStdString(), other);
  EXPECT_EQ(window_->recentProjects(), (std::vector<std::string>{other}));
  EXPECT_EQ(TopLevelTexts(Tree()),
            (std::vector<std::string>{"新建重建", "重建4"}));
  QTreeWidgetItem* recon = Tree()->topLevelItem(1);
  ASSERT_EQ(recon->childCount(), 2);
  EXPECT_EQ(recon->child(0)->text(0), QString::fromUtf8("1特征点 成功"));
  EXPECT_EQ(recon->child(1)->toolTip(0),
            QString::fromUtf8("快速模式:否 相机模型:fxfy 调整焦距:是 "
                              "调整主点:是 调整畸变:是"));
  EXPECT_EQ(PhotoRows(), 1);
  EXPECT_EQ(LastLogLine(), QString::fromUtf8("装载工程:p"));

  // Later changes go to the folder's 工程.prj, which comes back the same.
  DeleteReconOf(Tree()->topLevelItem(0));
  SaveProjectFile();
  EXPECT_EQ(Contents(Path("p/工程.prj")), kProject4);
  EXPECT_EQ(Contents(other), "not a project");
}

TEST_F(NimbrelProjectTest, AFailedOpenChangesNothing) {
  AnswerNewProject({{"first", ""}});
  NewProject();
  const QString opened = ProjectFilePath();
  const std::string config = ConfigText();
  MakeProject("broken", "<Project><Project0>");
  // Another user's FIFO in a project file's place would keep the read
  // waiting for a writer, the window frozen; the guard ends such a wait.
  fs::create_directories(folder_ / "fifo");
  PlantedFifo fifo(Path("fifo/工程.prj"));
  ASSERT_TRUE(fifo.made());
  for (const std::string& path :
       {Path("broken/工程.prj"), Path("missing/工程.prj"),
        Path("fifo/工程.prj")}) {
    dialogs_.file_answers.push_back(QString::fromStdString(path));
    OpenProject();
  }
  // Each is named with its reason.
  EXPECT_EQ(
      dialogs_.messages,
      (std::vector<std::string>{
          "加载工程失败！\n无法读取文件“" + Path("broken/工程.prj") +
              "”：内容不是完整的XML（XML_ERROR_MISMATCHED_ELEMENT，第1行）"
              "，可能在保存中途被截断或已损坏",
          "加载工程失败！\n无法读取文件“" + Path("missing/工程.prj") +
              "”：No such file or directory",
          "加载工程失败！\n无法读取文件“" + Path("fifo/工程.prj") +
              "”：it is a FIFO (named pipe), not a file"}));
  EXPECT_FALSE(fifo.guard_opened()) << "the open waited for the FIFO";
  EXPECT_EQ(ProjectFilePath(), opened);
  EXPECT_EQ(TopLevelTexts(Tree()), (std::vector<std::string>{"新建重建"}));
  EXPECT_EQ(ConfigText(), config);
  EXPECT_EQ(window_->windowTitle(),
            QString::fromUtf8("LumethV1.0  ---  first"));
}

TEST_F(NimbrelProjectTest, RecentButtonsOpenTheirProjects) {
  const std::string a = MakeProject("a", kProject4);
  const std::string b = MakeProject("b", ProjectFileText({ProjectTreeEntry()}));
  for (const std::string& path : {a, b}) {
    dialogs_.file_answers.push_back(QString::fromStdString(path));
    OpenProject();
  }
  window_->findChild<QPushButton*>("pushButton_wel3")->click();
  EXPECT_EQ(ProjectFilePath().toStdString(), b);
  window_->findChild<QPushButton*>("pushButton_wel2")->click();
  EXPECT_EQ(ProjectFilePath().toStdString(), a);
  EXPECT_EQ(TopLevelTexts(Tree()),
            (std::vector<std::string>{"新建重建", "重建4"}));
  EXPECT_EQ(window_->recentProjects(), (std::vector<std::string>{b, a}));
  EXPECT_EQ(window_->findChild<QPushButton*>("pushButton_wel1")->text(),
            QString("a"));
}

TEST_F(NimbrelProjectTest, EmptyRecentButtonAndBrowsingChangeLittle) {
  window_->findChild<QPushButton*>("pushButton_wel1")->click();
  EXPECT_TRUE(ProjectFilePath().isEmpty());
  EXPECT_TRUE(dialogs_.messages.empty());

  fs::create_directories(folder_ / "work");
  dialogs_.folder_answers.push_back(QString::fromStdString(Path("work")));
  dialogs_.on_run = [](QDialog* dialog) {
    dialog->findChild<QPushButton*>("pushButton")->click();
    dialog->findChild<QLineEdit*>("lineEdit")->setText("p");
    dialog->findChild<QDialogButtonBox*>("buttonBox")
        ->button(QDialogButtonBox::Ok)
        ->click();
    return dialog->result();
  };
  NewProject();
  ASSERT_EQ(dialogs_.questions.size(), 1u);
  EXPECT_EQ(dialogs_.questions[0].caption, "选择文件夹");
  EXPECT_EQ(ProjectFilePath().toStdString(),
            Path("work") + "/Lumeth工程/p/工程.prj");
}

TEST_F(NimbrelProjectTest, SeventhProjectDropsTheOldest) {
  std::string expected_config = Path("home") + "/Lumeth工程\r\n";
  for (int i = 1; i <= 7; ++i) {
    const std::string path = MakeProject("p" + std::to_string(i),
                                         ProjectFileText({ProjectTreeEntry()}));
    dialogs_.file_answers.push_back(QString::fromStdString(path));
    OpenProject();
    if (i > 1) expected_config += path + "\r\n";
  }
  EXPECT_EQ(ConfigText(), expected_config);
  EXPECT_EQ(window_->findChild<QPushButton*>("pushButton_wel6")->text(),
            QString("p2"));
}

TEST_F(NimbrelProjectTest, CloseClearsTheProjectButKeepsTheRecentList) {
  AnswerNewProject({{"p", ""}});
  NewProject();
  const std::string config = ConfigText();
  CloseProject();
  EXPECT_TRUE(ProjectFilePath().isEmpty());
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
  EXPECT_EQ(window_->windowTitle(), QString("LumethV1.0  ---  "));
  for (const char* button :
       {"pushButton_product", "pushButton_product2", "pushButton_cancel"}) {
    EXPECT_FALSE(ButtonEnabled(button)) << button;
  }
  EXPECT_FALSE(
      window_->findChild<QTabWidget*>("tabWidget_down")->isTabEnabled(1));
  EXPECT_EQ(ConfigText(), config);
  EXPECT_EQ(window_->recentProjects().size(), 1u);
}

TEST_F(NimbrelProjectTest, DenseButtonFollowsTheSelectedReconstruction) {
  MakeProject("p",
              "<Project><Project0/>"
              "<Project1><Item level=\"1\" status=\"0\"/></Project1>"
              "<Project2><Item level=\"1\" status=\"0\"/><Item level=\"2\" "
              "status=\"1\"/></Project2>"
              "<Project3><Item level=\"1\" status=\"0\"/><Item level=\"2\" "
              "status=\"0\"/></Project3></Project>");
  dialogs_.file_answers.push_back(QString::fromStdString(Path("p/工程.prj")));
  OpenProject();
  struct Case {
    int top;
    int child;
    bool dense;
  };
  const Case kCases[] = {{0, -1, false},
                         {1, -1, false},
                         {2, 1, false},
                         {3, -1, true},
                         {3, 0, true}};
  for (const Case& c : kCases) {
    QTreeWidgetItem* item = Tree()->topLevelItem(c.top);
    Tree()->setCurrentItem(c.child < 0 ? item : item->child(c.child));
    UpdateProductButtons();
    EXPECT_EQ(ButtonEnabled("pushButton_product2"), c.dense) << c.top;
    EXPECT_TRUE(ButtonEnabled("pushButton_product"));
    EXPECT_FALSE(ButtonEnabled("pushButton_cancel"));
  }
}

TEST_F(NimbrelProjectTest, DeletingReconstruction3RemovesItsOutputOnly) {
  MakeProject("p",
              "<Project><Project0/>"
              "<Project1><Item level=\"1\" status=\"0\"/></Project1>"
              "<Project3><Item level=\"1\" status=\"0\"/><Item level=\"2\" "
              "status=\"0\"/></Project3></Project>");
  const std::vector<std::string> kKept = {"工程.xml", "工程1.xml", "kp1.txt",
                                          "Cameras1_0.txt", "mesh.obj"};
  for (const std::string& name : kKept) Write("p/" + name, "keep");
  Write("p/工程.xml", EngineInputFileText({}));
  for (const ReconOutput& output : ReconOutputs(3)) {
    if (!output.folder) Write("p/" + output.name.toStdString(), "x");
  }
  dialogs_.file_answers.push_back(QString::fromStdString(Path("p/工程.prj")));
  OpenProject();

  // On the photo root nothing happens; on a step of 重建3 its
  // reconstruction goes.
  DeleteReconOf(Tree()->topLevelItem(0));
  EXPECT_EQ(Tree()->topLevelItemCount(), 3);
  DeleteReconOf(Tree()->topLevelItem(2)->child(1));
  EXPECT_EQ(TopLevelTexts(Tree()),
            (std::vector<std::string>{"新建重建", "重建1"}));
  EXPECT_EQ(Tree()->currentItem(), Tree()->topLevelItem(0));
  EXPECT_TRUE(dialogs_.messages.empty());

  std::vector<std::string> left;
  for (fs::directory_iterator it(folder_ / "p"), end; it != end; ++it) {
    left.push_back(it->path().filename().string());
  }
  std::sort(left.begin(), left.end());
  // The logs of its runs stay, the first saying that it was deleted.
  std::vector<std::string> expected = kKept;
  expected.push_back("工程.prj");
  expected.push_back("AT3.log");
  expected.push_back("MVS3.log");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(Contents(Path("p/MVS3.log")), "x");
  EXPECT_EQ(Contents(Path("p/AT3.log"))
                .rfind("x\n" + std::string(kReconDeletedPrefix), 0),
            0u);
  EXPECT_EQ(Contents(Path("p/工程.prj")).find("Project3"), std::string::npos);

  // The next reconstruction takes the last remaining number plus one.
  EXPECT_EQ(
      ReconNumberOfItem(Tree()->topLevelItem(Tree()->topLevelItemCount() - 1)) +
          1,
      2);
}

const char kProject13[] =
    "<Project><Project0/>"
    "<Project1><Item level=\"1\" status=\"0\"/></Project1>"
    "<Project3><Item level=\"1\" status=\"0\"/><Item level=\"2\" "
    "status=\"0\"/></Project3></Project>";

TEST_F(NimbrelProjectTest, FilesThatCannotGoAreNamedAndKeepTheirNumber) {
  ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE("no way to make a file stay for root");
  struct Case {
    const char* what;
    std::function<void()> block;  // makes kpd3.txt stay
    std::function<void()> unblock;
    std::string reason;
  };
  const Case kCases[] = {
      {"a file in use elsewhere (a mount point)",
       [this] {
         Write("p/kpd3.txt", "x");
         std::string reason;
         ASSERT_TRUE(MountReadOnly(Path("p/kpd3.txt"), &reason)) << reason;
       },
       [this] { UnmountReadOnly(Path("p/kpd3.txt")); },
       "Device or resource busy"},
      {"a folder where the run's file belongs",
       [this] { fs::create_directories(folder_ / "p" / "kpd3.txt" / "mine"); },
       [] {}, "Is a directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_ / "p");
    dialogs_.messages.clear();
    MakeProject("p", kProject13);
    Write("p/kp3.txt", "x");
    c.block();
    OpenProjectIn("p");
    DeleteReconOf(Tree()->topLevelItem(2));
    c.unblock();
    // The reconstruction has left the project; the file that stays is named
    // and keeps its number from a new reconstruction.
    const std::string message =
        ReconFilesLeftText(3,
                           {{QString::fromStdString(Path("p/kpd3.txt")),
                             QString::fromStdString(c.reason)}},
                           true)
            .toStdString();
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{message});
    EXPECT_EQ(LastLogLine().toStdString(), message);
    EXPECT_EQ(TopLevelTexts(Tree()),
              (std::vector<std::string>{"新建重建", "重建1"}));
    EXPECT_EQ(Contents(Path("p/工程.prj")).find("Project3"), std::string::npos);
    EXPECT_FALSE(fs::exists(Path("p/kp3.txt")));
    EXPECT_TRUE(fs::exists(Path("p/kpd3.txt")));
    EXPECT_NE(FreeReconNumber(QString::fromStdString(Path("p")), 3), 3);
  }
}

TEST_F(NimbrelProjectTest,
       AReconstructionStaysWholeWhileItsProjectCannotBeSaved) {
  MakeProject("p", kProject13);
  Write("p/kp3.txt", "x");
  OpenProjectIn("p");
  const QString project_file = QString::fromStdString(Path("p/工程.prj"));
  // Each attempt is told; the project file is saved before any file goes.
  WithFileSizeLimit(1, [this] {
    DeleteReconOf(Tree()->topLevelItem(2)->child(0));
    DeleteReconOf(Tree()->topLevelItem(2));
  });
  const std::string refused =
      SaveFailedText(project_file, "File too large", OldFileAfterSave::kKept,
                     ReconNotDeletedSentence(3))
          .toStdString();
  EXPECT_EQ(dialogs_.messages, (std::vector<std::string>{refused, refused}));
  EXPECT_EQ(TopLevelTexts(Tree()),
            (std::vector<std::string>{"新建重建", "重建1", "重建3"}));
  EXPECT_EQ(Tree()->topLevelItem(2)->childCount(), 2);
  EXPECT_EQ(Contents(Path("p/工程.prj")), kProject13);
  EXPECT_EQ(Contents(Path("p/kp3.txt")), "x");
  EXPECT_FALSE(fs::exists(Path("p/AT3.log")));

  DeleteReconOf(Tree()->topLevelItem(2));
  EXPECT_EQ(dialogs_.messages.size(), 2u);
  EXPECT_EQ(TopLevelTexts(Tree()),
            (std::vector<std::string>{"新建重建", "重建1"}));
  EXPECT_EQ(Contents(Path("p/工程.prj")).find("Project3"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("p/kp3.txt")));
}

// What the user is told when the save of `file` (in the test's folder)
// meets a full disk, which the file-size limit stands for.
std::string FullDiskText(const std::string& file) {
  return SaveFailedText(QString::fromStdString(file),
                        QString::fromUtf8("File too large"))
      .toStdString();
}

TEST_F(NimbrelProjectTest, AFailedSaveKeepsTheOldFileAndIsToldOnce) {
  MakeProject(
      "p",
      "<Project><Project0/>"
      "<Project1><Item level=\"1\" status=\"0\"/></Project1></Project>");
  dialogs_.file_answers.push_back(QString::fromStdString(Path("p/工程.prj")));
  OpenProject();
  ASSERT_EQ(ProjectFilePath().toStdString(), Path("p/工程.prj"));
  struct Case {
    std::string file;
    std::function<bool()> save;
    // What the file holds before: bytes that read as the file, in another
    // layout than a save gives them.
    std::string old;
    // The save is an edit the user made (the photo set's): each failure of
    // it is shown.
    bool by_user;
  };
  const Case kCases[] = {
      {"p/工程.prj", [this] { return SaveProjectFile(); },
       "<Project><Project0/></Project>", false},
      {"p/工程.xml", [this] { return SaveEngineInputFile(); },
       "<ProjectChild/>", true},
      {"config/Config.txt", [this] { return SaveConfig(); }, "old bytes",
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string path = Path(c.file);
    Write(c.file, c.old);
    dialogs_.messages.clear();
    bool saved = true;
    // A full disk at every status record of a run raises one box, not one
    // a record.
    WithFileSizeLimit(1, [&] {
      saved = c.save();
      saved = c.save() || saved;
    });
    EXPECT_FALSE(saved);
    EXPECT_EQ(Contents(path), c.old);
    EXPECT_EQ(dialogs_.messages,
              std::vector<std::string>(c.by_user ? 2 : 1, FullDiskText(path)));
    // The log pane keeps each failure; the box came once for the others.
    EXPECT_EQ(LogLinesOf(FullDiskText(path)), 2);
    EXPECT_TRUE(c.save());
    EXPECT_NE(Contents(path), c.old);
    // After a good save a new failure is told again.
    WithFileSizeLimit(1, [&] { c.save(); });
    EXPECT_EQ(dialogs_.messages.size(), c.by_user ? 3u : 2u);
    EXPECT_EQ(LogLinesOf(FullDiskText(path)), 3);
  }
  // No half-made file stays beside the files it was to replace.
  for (const char* folder : {"p", "config"}) {
    for (fs::directory_iterator it(folder_ / folder), end; it != end; ++it) {
      EXPECT_NE(it->path().filename().string()[0], '.') << it->path();
    }
  }
}

TEST_F(NimbrelProjectTest, ANewProjectWhoseFileCannotBeWrittenIsNotOpened) {
  MakeProject("first", kProject4);
  OpenProjectIn("first");
  const std::string config = Path("config/Config.txt");
  const std::string root = Path("home") + "/Lumeth工程";
  const std::string project_file = root + "/p/工程.prj";
  AnswerNewProject({{"p", ""}});
  WithFileSizeLimit(1, [this] { NewProject(); });
  EXPECT_EQ(dialogs_.messages,
            (std::vector<std::string>{
                FullDiskText(config),
                SaveFailedText(QString::fromStdString(project_file),
                               "File too large", OldFileAfterSave::kNone,
                               QString::fromUtf8(kProjectNotCreatedSentence))
                    .toStdString()}));
  // The open project stays on show, and the folder made for the new one
  // goes, so its name is free again.
  EXPECT_EQ(ProjectFilePath().toStdString(), Path("first/工程.prj"));
  EXPECT_EQ(window_->windowTitle(),
            QString::fromUtf8("LumethV1.0  ---  first"));
  EXPECT_EQ(TopLevelTexts(Tree()),
            (std::vector<std::string>{"新建重建", "重建4"}));
  EXPECT_EQ(window_->recentProjects(),
            std::vector<std::string>{Path("first/工程.prj")});
  EXPECT_FALSE(fs::exists(root + "/p"));
  EXPECT_TRUE(fs::is_directory(root));

  dialogs_.messages.clear();
  NewProject();
  EXPECT_TRUE(dialogs_.messages.empty());
  EXPECT_EQ(ProjectFilePath().toStdString(), project_file);
  EXPECT_EQ(Contents(project_file), ProjectFileText({ProjectTreeEntry()}));
}

TEST_F(NimbrelProjectTest, AFailedSaveSaysTheOldFileStaysOnlyWhenThereWasOne) {
  MakeProject("p", kProject4);
  OpenProjectIn("p");
  const std::string input_file = Path("p/工程.xml");
  const auto told = [&](bool there) {
    return std::vector<std::string>{
        SaveFailedText(
            QString::fromStdString(input_file), "File too large",
            there ? OldFileAfterSave::kKept : OldFileAfterSave::kNone)
            .toStdString()};
  };
  ASSERT_FALSE(fs::exists(input_file));
  WithFileSizeLimit(1, [this] { SaveEngineInputFile(); });
  EXPECT_EQ(dialogs_.messages, told(false));
  EXPECT_FALSE(fs::exists(input_file));

  ASSERT_TRUE(SaveEngineInputFile());
  dialogs_.messages.clear();
  WithFileSizeLimit(1, [this] { SaveEngineInputFile(); });
  EXPECT_EQ(dialogs_.messages, told(true));
}

TEST_F(NimbrelProjectTest, AFailedSaveThatChangedTheFileDoesNotCallItKept) {
  MakeProject("p", kProject4);
  OpenProjectIn("p");
  // A shared folder that takes no new files: the user's writable 工程.prj
  // is saved in place, and a full disk (the file-size limit) stops the save
  // halfway through the old file. The saver runs as an ordinary user, whom
  // permission bits stop, and names the project relative to its folder.
  std::string reason;
  ASSERT_TRUE(GiveToOrdinaryUser(Path("p/工程.prj"), &reason)) << reason;
  ASSERT_EQ(chmod(Path("p").c_str(), 0555), 0);
  SetProjectFilePath(QString::fromUtf8("p/工程.prj"));
  // Past where the new text parts from the old, short of its end.
  const rlim_t limit = ProjectFileText({ProjectTreeEntry()}).size() - 4;
  const OtherUserRun run = RunAsOrdinaryUserIn(folder_.string(), [&] {
    bool saved = true;
    WithFileSizeLimit(limit, [&] { saved = SaveProjectWithoutRecons(); });
    const std::vector<std::string> expected = {
        SaveFailedText("p/工程.prj", "File too large",
                       OldFileAfterSave::kChanged)
            .toStdString()};
    if (saved) return std::string("saved");
    if (dialogs_.messages != expected) {
      return "told: " +
             (dialogs_.messages.empty() ? "" : dialogs_.messages.back());
    }
    return std::string();
  });
  chmod(Path("p").c_str(), 0755);
  if (!run.ran) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
  EXPECT_NE(Contents(Path("p/工程.prj")), kProject4);
}

TEST_F(NimbrelProjectTest, AFailedSaveThatChangedTheFileIsAlwaysShown) {
  MakeProject("p", kProject4);
  OpenProjectIn("p");
  // The user's own project folder, first taking new files, then not (mode
  // 0555): the save goes in place. The file-size limit stands for a full
  // disk and stops the new text short of its end, within the old file's
  // length, which a reservation of room does not meet.
  std::string reason;
  ASSERT_TRUE(GiveToOrdinaryUser(Path("p/工程.prj"), &reason)) << reason;
  ASSERT_TRUE(GiveToOrdinaryUser(Path("p"), &reason)) << reason;
  SetProjectFilePath(QString::fromUtf8("p/工程.prj"));
  const rlim_t limit = ProjectFileText({ProjectTreeEntry()}).size() - 4;
  const OtherUserRun run = RunAsOrdinaryUserIn(folder_.string(), [&] {
    const auto told = [](OldFileAfterSave old_file) {
      return SaveFailedText("p/工程.prj", "File too large", old_file)
          .toStdString();
    };
    WithFileSizeLimit(limit, [&] { SaveProjectWithoutRecons(); });
    if (chmod("p", 0555) != 0) return std::string("cannot change p");
    // The same reason as before, yet each save that changed the file is
    // shown again. (The file each damages is made whole before the next:
    // no save is made over a file that cannot be read.)
    WithFileSizeLimit(limit, [&] { SaveProjectWithoutRecons(); });
    std::ofstream("p/工程.prj", std::ios::binary) << kProject4;
    WithFileSizeLimit(limit, [&] { SaveProjectWithoutRecons(); });
    const std::vector<std::string> expected = {
        told(OldFileAfterSave::kKept), told(OldFileAfterSave::kChanged),
        told(OldFileAfterSave::kChanged)};
    if (dialogs_.messages != expected) {
      return "told " + std::to_string(dialogs_.messages.size()) + ": " +
             (dialogs_.messages.empty() ? "" : dialogs_.messages.back());
    }
    // The log pane says once that the file is saved in place.
    const int in_place_lines = LogLinesOf(
        SavedInPlaceText("p/工程.prj", "Permission denied").toStdString());
    if (in_place_lines != 1) {
      return "lines on the save in place: " + std::to_string(in_place_lines);
    }
    return std::string();
  });
  chmod(Path("p").c_str(), 0755);
  if (!run.ran) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST_F(NimbrelProjectTest, ASaveBeyondAFileSizeLimitFailsLikeOnAFullDisk) {
  MakeProject("p", kProject4);
  OpenProjectIn("p");
  const std::string project_file = Path("p/工程.prj");
  // The save runs in a child: were the signal's default action left, it
  // would end that process, not this test program with every later test.
  const OtherUserRun run =
      RunAsUserIn(folder_.string(), geteuid(), getegid(), [&] {
        // The signal as a user's shell leaves it, then the program's own
        // start.
        std::signal(SIGXFSZ, SIG_DFL);
        PrepareLumethProcess();
        bool saved = true;
        WithFileSizeLimitForPrograms(1, [&] { saved = SaveProjectFile(); });
        if (saved) return std::string("the save was reported done");
        const std::vector<std::string> told = dialogs_.messages;
        if (told != std::vector<std::string>{FullDiskText(project_file)}) {
          return "told " + std::to_string(told.size()) +
                 " messages: " + (told.empty() ? std::string() : told[0]);
        }
        return std::string();
      });
  ASSERT_TRUE(run.ran) << run.output;
  EXPECT_TRUE(run.passed) << run.output;
  EXPECT_EQ(Contents(project_file), kProject4);
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder_ / "p"), end; it != end; ++it) {
    names.push_back(it->path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"工程.prj"});
}

TEST_F(NimbrelProjectTest, AFullDiskIsMetBeforeTheRunSettingsAreAsked) {
  MakeProject("p", kProject4);
  OpenProjectIn("p");
  Tree()->setCurrentItem(Tree()->topLevelItem(1));
  UpdateProductButtons();
  auto* start = window_->findChild<QPushButton*>("pushButton_product");
  ASSERT_TRUE(start->isEnabled());
  // Room for the files a check of an empty file makes, not for a few
  // kilobytes.
  WithFileSizeLimit(1000, [start] { start->click(); });
  // The advice is the size limit's, not that of a read-only folder.
  EXPECT_EQ(dialogs_.messages,
            std::vector<std::string>{
                ProjectFolderNotWritableText(QString::fromStdString(Path("p")),
                                             "File too large", EFBIG)
                    .toStdString()});
  EXPECT_TRUE(dialogs_.ran.empty()) << "no settings asked";
  EXPECT_EQ(Contents(Path("p/工程.prj")), kProject4);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "p"),
                          fs::directory_iterator()),
            1)
      << "the check's file is removed";
}

}  // namespace
}  // namespace zephal
