// Two windows on one project (the same user twice, or two users of a shared
// folder), and one window whose files another program changes: every edit
// is made on what the file holds at that moment, so that neither loses what
// the other did, and the window then shows what the file holds.

#include <QComboBox>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTableView>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/project_folder_lock.h"
#include "gui/core/config_file.h"
#include "gui/core/file_edit.h"
#include "gui/core/recon_in_use.h"
#include "gui/nimbrel_job_test_fixture.h"
#include "gui/scene_view_test_fixture.h"
#include "testing/synthetic_photos.h"
#include "util/bitmap.h"

namespace zephal {

namespace fs = boost::filesystem;

// Window A is the fixture's own (window_); window B shares its dialogs and
// its job queues. The fixture's job helpers act on A; AsB makes them act on
// B for a while.
class NimbrelTwoWindowsTest : public NimbrelJobTest {
 protected:
  void SetUp() override {
    NimbrelJobTest::SetUp();
    MakeOther();
  }
  void TearDown() override {
    other_.reset();
    NimbrelJobTest::TearDown();
  }

  void MakeOther() {
    NimbrelSetup setup = TestNimbrelSetup(folder_, &dialogs_);
    setup.job_queues = names_;
    setup.lock_job_queues = lock_job_queues_;
    other_ = std::make_unique<Nimbrel>(setup);
  }

  // Both windows new, on the project "p" with photographs p0, p1 (1组) and
  // p2 (未分组) of one camera, and the reconstructions `recons`.
  void OpenInBoth(const std::vector<ProjectTreeEntry>& recons) {
    fs::remove_all(Path("p"));
    MakeWindow(5000);
    MakeOther();
    dialogs_ = FakeUserDialogs();
    OpenProject(3, recons,
                {Row("p0", "1组"), Row("p1", "1组"), Row("p2", "未分组")});
    other_->OpenProjectFile(ProjectFile("工程.prj"));
  }

  static PhotoRow Row(const char* name, const char* group) {
    return PhotoRow{QString(name) + ".jpg",
                    "640",
                    "480",
                    "500.00",
                    "0.00",
                    QString::fromUtf8(group),
                    "Cam",
                    QString("/photos/") + name + ".jpg"};
  }

  // Acts as window B.
  void AsB(const std::function<void()>& act) {
    std::swap(window_, other_);
    act();
    std::swap(window_, other_);
  }
  Nimbrel* A() { return window_.get(); }
  Nimbrel* B() { return other_.get(); }

  // A photograph without EXIF data (ungrouped) in the photo folder.
  QString Photo(const std::string& name) {
    Bitmap photo;
    EXPECT_TRUE(photo.Allocate(64, 48, /*as_rgb=*/true));
    photo.Fill(PixelColour<uint8_t>());
    fs::create_directories(Path("photos"));
    const std::string path = Path("photos/" + name + ".jpg");
    EXPECT_TRUE(testing::WriteJpegWithExif(photo, path, {}));
    return QString::fromStdString(path);
  }

  // The user's photo-set actions in window `w`.
  void Import(Nimbrel* w, const QStringList& photos) {
    dialogs_.files_answers.push_back(photos);
    w->AddPhotos();
  }
  void Select(Nimbrel* w, const QStringList& names) {
    QStringList paths;
    for (const QString& name : names) paths << "/photos/" + name + ".jpg";
    w->SelectPhotoRows(paths);
  }
  void TypeFocal(Nimbrel* w, const QString& name, const char* focal) {
    QStandardItemModel* photos = w->photoModel_;
    for (int r = 0; r < photos->rowCount(); ++r) {
      if (photos->item(r, kPhotoName)->text() == name + ".jpg") {
        photos->setData(photos->index(r, kPhotoUserFocal), focal);
        return;
      }
    }
    ADD_FAILURE() << "no photograph " << name.toStdString();
  }
  void JoinGroup(Nimbrel* w, const QString& name, const char* group) {
    Select(w, {name});
    w->ui_.comboBox_Add->setCurrentText(QString::fromUtf8(group));
    w->AddGroup();
  }
  void DeletePhotos(Nimbrel* w, const QStringList& names) {
    Select(w, names);
    w->DeletePhotos();
  }
  static void DeleteAllGroups(Nimbrel* w) { w->DeleteAllGroups(); }
  static void Open(Nimbrel* w, const QString& project_file) {
    w->OpenProjectFile(project_file);
  }
  // The AT tab of `w`, and an edit of one of its box bounds.
  static void ShowAtTab(Nimbrel* w) {
    w->ui_.tabWidget_main->setCurrentIndex(3);
    w->tabMainClicked(3);
  }
  static void EditBound(Nimbrel* w, int bound, double value) {
    w->BoxSpinBoxes()[bound]->setValue(value);
  }
  static const std::vector<BoundingBox>& Boxes(Nimbrel* w) {
    return w->boxList_;
  }
  void DeleteRecon(Nimbrel* w, int number) {
    w->contextItem_ = w->ReconItemOfNumber(number);
    w->DeleteRecon();
  }

  // "<name> <group> <user focal>" of each row of the file, or of the photo
  // table of `w`.
  static std::vector<std::string> Texts(const std::vector<PhotoRow>& rows) {
    std::vector<std::string> texts;
    for (const PhotoRow& row : rows) {
      texts.push_back((row[kPhotoName] + " " + row[kPhotoGroup] + " " +
                       row[kPhotoUserFocal])
                          .toStdString());
    }
    return texts;
  }
  std::vector<std::string> StoredPhotos() {
    std::vector<PhotoRow> rows;
    EXPECT_TRUE(ReadEngineInputFile(ProjectFile("工程.xml"), &rows));
    return Texts(rows);
  }
  static std::vector<std::string> ShownPhotos(Nimbrel* w) {
    return Texts(w->PhotoTableRows());
  }

  // The reconstruction numbers of 工程.prj, or of the tree of `w`.
  std::vector<int> StoredRecons() {
    std::vector<ProjectTreeEntry> entries;
    QString error;
    EXPECT_TRUE(ReadProjectFile(ProjectFile("工程.prj"), &entries, &error));
    std::vector<int> numbers;
    for (size_t k = 1; k < entries.size(); ++k) {
      numbers.push_back(entries[k].number);
    }
    return numbers;
  }
  static std::vector<int> ShownRecons(Nimbrel* w) {
    std::vector<int> numbers;
    for (int k = 1; k < w->ui_.treeWidget->topLevelItemCount(); ++k) {
      numbers.push_back(
          w->ReconNumberOfItem(w->ui_.treeWidget->topLevelItem(k)));
    }
    return numbers;
  }

  static std::string LastLogLineOf(Nimbrel* w) {
    QListWidget* log = w->ui_.listWidget;
    return log->count() == 0
               ? std::string()
               : log->item(log->count() - 1)->text().toStdString();
  }
  std::string ChangedElsewhere(const std::string& name) {
    return FileChangedElsewhereText(ProjectFile(name)).toStdString();
  }

  // Runs an AT run of the selected item of window_ to its successful end
  // on the fake engine: a new reconstruction's whole run, or a bundle
  // adjustment again, as the settings offer it for one whose features are
  // done.
  void RunAtToSuccess() {
    const bool new_recon = window_->SelectedReconItem() ==
                           window_->ui_.treeWidget->topLevelItem(0);
    std::vector<std::string> scenario = {"record 15 2 1 3", "wait_stop honour"};
    if (new_recon) scenario.insert(scenario.begin(), "record 14 1 0");
    InstallFakeProgram("Tavrin", scenario);
    AcceptDialog();
    ProductSFM();
    ASSERT_TRUE(JobRunning());
    WaitForRecords(scenario.size() - 1);
    Poll();
    ASSERT_FALSE(JobRunning());
  }
  // The save of what the open decided of runs that ended unseen, as the
  // open of `w` makes it from the steps it read (`stored`).
  static void SaveResolvedRuns(Nimbrel* w,
                               const std::vector<ProjectTreeEntry>& stored,
                               const std::vector<ProjectTreeEntry>& resolved) {
    w->SaveResolvedRuns(stored, resolved);
  }
  void SelectTopLevel(Nimbrel* w, int index) {
    w->ui_.treeWidget->setCurrentItem(w->ui_.treeWidget->topLevelItem(index));
  }

  std::unique_ptr<Nimbrel> other_;
};

namespace {

const StepValues kFeaturesRunning = {kStepRunning, 1, 7, 0, 0, 0, 0};
const StepValues kAdjustmentRunning = {kStepRunning, 0, 0, 0, 0, 0, 0};

TEST_F(NimbrelTwoWindowsTest, PhotoSetEditsOfTwoWindowsKeepEachOther) {
  struct Case {
    const char* what;
    std::function<void()> a;  // window A, or another program
    std::function<void()> b;
    std::vector<std::string> stored;  // 工程.xml after B's edit
  };
  const Case kCases[] = {
      {"A imports a3, a4; B types a focal length on p2",
       [&] {
         Import(A(), {Photo("a3"), Photo("a4")});
       },
       [&] { TypeFocal(B(), "p2", "2900"); },
       {"a3.jpg 未分组 0.00", "a4.jpg 未分组 0.00", "p0.jpg 1组 0.00",
        "p1.jpg 1组 0.00", "p2.jpg 未分组 2900"}},
      {"A deletes p0; B types a focal length on p1",
       [&] { DeletePhotos(A(), {"p0"}); },
       [&] { TypeFocal(B(), "p1", "2900"); },
       {"p1.jpg 1组 2900", "p2.jpg 未分组 0.00"}},
      {"A puts p2 into 1组; B types a focal length on p0",
       [&] { JoinGroup(A(), "p2", "1组"); },
       [&] { TypeFocal(B(), "p0", "2900"); },
       {"p0.jpg 1组 2900", "p1.jpg 1组 2900", "p2.jpg 1组 2900"}},
      {"A imports a3; B ungroups all",
       [&] { Import(A(), {Photo("a3")}); },
       [&] { DeleteAllGroups(B()); },
       {"a3.jpg 未分组 0.00", "p0.jpg 未分组 0.00", "p1.jpg 未分组 0.00",
        "p2.jpg 未分组 0.00"}},
      {"A imports a3; B imports b5",
       [&] { Import(A(), {Photo("a3")}); },
       [&] { Import(B(), {Photo("b5")}); },
       {"a3.jpg 未分组 0.00", "b5.jpg 未分组 0.00", "p0.jpg 1组 0.00",
        "p1.jpg 1组 0.00", "p2.jpg 未分组 0.00"}},
      {"another program adds x9; B types a focal length on p2",
       [&] {
         std::vector<PhotoRow> rows;
         ASSERT_TRUE(ReadEngineInputFile(ProjectFile("工程.xml"), &rows));
         rows.push_back(Row("x9", "未分组"));
         ASSERT_TRUE(WriteEngineInputFile(ProjectFile("工程.xml"), rows));
       },
       [&] { TypeFocal(B(), "p2", "2900"); },
       {"p0.jpg 1组 0.00", "p1.jpg 1组 0.00", "p2.jpg 未分组 2900",
        "x9.jpg 未分组 0.00"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    OpenInBoth({});
    c.a();
    ASSERT_TRUE(dialogs_.messages.empty()) << dialogs_.messages[0];
    c.b();
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_EQ(StoredPhotos(), c.stored);
    // B shows what the file holds, and says that it had been changed.
    EXPECT_EQ(ShownPhotos(B()), c.stored);
    EXPECT_EQ(LastLogLineOf(B()), ChangedElsewhere("工程.xml"));
  }
}

TEST_F(NimbrelTwoWindowsTest, ReconstructionEditsOfTwoWindowsKeepEachOther) {
  struct Case {
    const char* what;
    std::vector<ProjectTreeEntry> recons;
    std::function<void()> a;  // window A, or another program
    std::function<void()> b;
    std::vector<int> stored;  // 工程.prj after B's action
    // The steps of 重建1 it holds then.
    std::vector<std::string> steps1;
  };
  const Case kCases[] = {
      {"A runs a new 重建2 to its end; B deletes 重建1",
       {Recon(1, {kFeaturesDone, kAdjustmentDone2})},
       [&] { RunAtToSuccess(); },
       [&] { DeleteRecon(B(), 1); },
       {2},
       {}},
      {"A re-runs 重建1 to success; B deletes 重建2",
       {Recon(1, {kFeaturesDone, kAdjustmentFailed}),
        Recon(2, {kFeaturesDone, kAdjustmentDone2})},
       [&] {
         SelectTopLevel(A(), 1);
         RunAtToSuccess();
       },
       [&] { DeleteRecon(B(), 2); },
       {1},
       {"1特征点 成功", "2光束平差 成功 模型数:1"}},
      {"A makes 重建2; B makes a new reconstruction",
       {Recon(1, {kFeaturesDone, kAdjustmentDone2})},
       [&] { RunAtToSuccess(); },
       [&] {
         AsB([&] {
           SelectTopLevel(window_.get(), 0);
           RunAtToSuccess();
         });
       },
       // Numbered past 2, which the file holds and whose files are there.
       {1, 2, 3},
       {"1特征点 成功", "2光束平差 成功 模型数:2"}},
      {"A deletes 重建2; B re-runs 重建1",
       {Recon(1, {kFeaturesDone, kAdjustmentFailed}),
        Recon(2, {kFeaturesDone, kAdjustmentDone2})},
       [&] { DeleteRecon(A(), 2); },
       [&] {
         AsB([&] {
           SelectTopLevel(window_.get(), 1);
           RunAtToSuccess();
         });
       },
       {1},
       {"1特征点 成功", "2光束平差 成功 模型数:1"}},
      {"another program adds 重建7; B makes a new reconstruction",
       {Recon(1, {kFeaturesDone, kAdjustmentDone2})},
       [&] {
         std::vector<ProjectTreeEntry> entries;
         QString error;
         ASSERT_TRUE(
             ReadProjectFile(ProjectFile("工程.prj"), &entries, &error));
         entries.push_back(Recon(7, {kFeaturesDone}));
         ASSERT_TRUE(WriteProjectFile(ProjectFile("工程.prj"), entries));
       },
       [&] {
         AsB([&] {
           SelectTopLevel(window_.get(), 0);
           RunAtToSuccess();
         });
       },
       // Numbered after 7, which has no files: the file says it is taken.
       {1, 7, 8},
       {"1特征点 成功", "2光束平差 成功 模型数:2"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    OpenInBoth(c.recons);
    c.a();
    ASSERT_TRUE(dialogs_.messages.empty()) << dialogs_.messages[0];
    c.b();
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_EQ(StoredRecons(), c.stored);
    EXPECT_EQ(SavedStepTexts(1), c.steps1);
    EXPECT_EQ(ShownRecons(B()), c.stored);
  }
}

TEST_F(NimbrelTwoWindowsTest,
       ARunningReconstructionIsLeftAloneByAnotherWindow) {
  InstallFakeProgram("Dovrel", {"exit 0"});
  struct Case {
    const char* what;
    // A's run of 重建1 goes on (else only an engine holds the folder: its
    // start could not be saved).
    bool a_runs;
    const char* action;
    ReconAction refused;
  };
  const Case kCases[] = {
      {"B deletes it", true, "删除重建", ReconAction::kDelete},
      {"B runs its AT again", true, "生成AT", ReconAction::kRunAgain},
      {"B runs its dense steps", true, "生成MVS", ReconAction::kRunAgain},
      {"B deletes it, its start unsaved", false, "删除重建",
       ReconAction::kDelete},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    OpenInBoth({Recon(1, {kFeaturesDone, kAdjustmentDone2})});
    Write("p/工程1.xml", EngineInputFileText({}));
    if (c.a_runs) {
      InstallFakeProgram("Tavrin", {"wait_stop honour"});
      AcceptDialog();
      Tree()->setCurrentItem(Tree()->topLevelItem(1));
      ProductSFM();
      ASSERT_TRUE(JobRunning());
    }
    // The engine holds the folder, as Tavrin does while it runs.
    std::unique_ptr<ProjectFolderLock> engine;
    std::string reason;
    ASSERT_EQ(ProjectFolderLock::TryAcquire(Path("p"), &engine, &reason),
              ProjectFolderLock::Result::kLocked);
    const std::vector<std::string> stored = SavedStepTexts(1);
    const std::map<std::string, std::string> before = FolderContents();
    dialogs_.messages.clear();
    dialogs_.ran.clear();
    AsB([&] {
      // B still shows the reconstruction as its open found it.
      ASSERT_EQ(StepTexts(1).back(), "2光束平差 成功 模型数:2");
      Tree()->setCurrentItem(Tree()->topLevelItem(1));
      if (c.action == std::string("删除重建")) {
        DeleteReconOf(Tree()->topLevelItem(1));
      } else if (c.action == std::string("生成AT")) {
        ProductSFM();
      } else {
        ProductMVS();
      }
      EXPECT_FALSE(JobRunning());
      // It shows what the file holds now.
      EXPECT_EQ(StepTexts(1), stored);
    });
    EXPECT_EQ(
        dialogs_.messages,
        std::vector<std::string>{
            ReconInUseText(1, c.refused, QString(), c.a_runs).toStdString()});
    EXPECT_TRUE(dialogs_.ran.empty()) << "no settings asked";
    EXPECT_EQ(FolderContents(), before);
    EXPECT_FALSE(fs::exists(Path("bin/Dovrel.args")));
    EXPECT_EQ(SavedStepTexts(1), stored);
    if (c.a_runs) {
      EXPECT_TRUE(JobRunning());
      CancelProduct();
    }
  }
}

TEST_F(NimbrelTwoWindowsTest, ARunStartedElsewhereWhileTheSettingsAreChosen) {
  OpenInBoth({Recon(1, {kFeaturesDone, kAdjustmentDone2})});
  Write("p/AT1.log", "an earlier run\n");
  InstallFakeProgram("Tavrin", {"exit 0"});
  // Another window starts a run of 重建1 while B's settings are open.
  AcceptDialog([&](QDialog*) {
    std::vector<ProjectTreeEntry> entries;
    QString error;
    ASSERT_TRUE(ReadProjectFile(ProjectFile("工程.prj"), &entries, &error));
    entries[1] = Recon(1, {kFeaturesDone, kFeaturesRunning});
    ASSERT_TRUE(WriteProjectFile(ProjectFile("工程.prj"), entries));
  });
  AsB([&] {
    Tree()->setCurrentItem(Tree()->topLevelItem(1));
    ProductSFM();
    EXPECT_FALSE(JobRunning());
  });
  EXPECT_EQ(
      dialogs_.messages,
      std::vector<std::string>{
          "重建1在选择运行设置期间已被其他窗口或程序改动。计算没有开始。"});
  // Its log and its program were not touched.
  EXPECT_EQ(Contents(Path("p/AT1.log")), "an earlier run\n");
  EXPECT_FALSE(fs::exists(Path("bin/Tavrin.args")));
  EXPECT_EQ(
      SavedStepTexts(1),
      (std::vector<std::string>{"1特征点 成功", "2光束平差 生成中 模型数:0"}));
}

TEST_F(NimbrelTwoWindowsTest, AnUnseenRunsOutcomeIsSavedOnlyOverItsSteps) {
  // A's open read 重建1 and 重建2 生成中 and found both runs ended unseen;
  // before it saves that, another window starts 重建1 again.
  OpenProject(3, {});
  const std::vector<ProjectTreeEntry> stored = {ProjectTreeEntry(),
                                                Recon(1, {kFeaturesRunning}),
                                                Recon(2, {kFeaturesRunning})};
  const StepValues failed = {kStepFailed, 1, 7, 0, 0, 0, 0};
  const std::vector<ProjectTreeEntry> resolved = {
      ProjectTreeEntry(), Recon(1, {failed}), Recon(2, {failed})};
  ASSERT_TRUE(WriteProjectFile(
      ProjectFile("工程.prj"),
      {ProjectTreeEntry(), Recon(1, {kFeaturesDone, kAdjustmentRunning}),
       Recon(2, {kFeaturesRunning})}));
  SaveResolvedRuns(A(), stored, resolved);
  EXPECT_EQ(
      SavedStepTexts(1),
      (std::vector<std::string>{"1特征点 成功", "2光束平差 生成中 模型数:0"}));
  EXPECT_EQ(SavedStepTexts(2), std::vector<std::string>{"1特征点 失败"});
}

TEST_F(NimbrelTwoWindowsTest, ConfigAndBoxEditsKeepWhatOthersWrote) {
  // Two windows of one user, started before either opened a project, open
  // one each: Config.txt keeps both.
  OpenProject(3, {Recon(1, {kFeaturesDone, kAdjustmentDone2})});
  fs::create_directories(Path("q"));
  const QString other_project = QString::fromStdString(Path("q/工程.prj"));
  ASSERT_TRUE(WriteProjectFile(other_project, {ProjectTreeEntry()}));
  Open(B(), other_project);
  AppConfig config;
  ASSERT_TRUE(ReadConfigFile(
      ConfigFilePath(QString::fromStdString(Path("config"))), &config));
  const std::vector<std::string> both = {ProjectFile("工程.prj").toStdString(),
                                         other_project.toStdString()};
  EXPECT_EQ(config.recent_projects, both);
  EXPECT_EQ(B()->recentProjects(), both);

  // The box of model 1 edited in A, after another program wrote that of
  // model 2.
  ASSERT_TRUE(WriteCameraSquares(Path("p/sfm1.osgb"), {}));
  for (const char* name :
       {"Cameras1_0", "Images1_0", "Cameras1_1", "Images1_1"}) {
    Write(std::string("p/") + name + ".txt", "");
  }
  const std::string line1 =
      "1.000000 2.000000 -1.000000 1.000000 -2.000000 2.000000\r\n";
  Write("p/AABB1.txt", line1 + line1);
  Tree()->setCurrentItem(Tree()->topLevelItem(1));
  ASSERT_EQ(ShownModels(1), 2u);
  ShowAtTab(A());
  const std::string line2 =
      "3.000000 4.000000 0.000000 0.500000 0.000000 0.500000\r\n";
  Write("p/AABB1.txt", line1 + line2);
  EditBound(A(), 0, 1.5);
  EXPECT_EQ(
      Contents(Path("p/AABB1.txt")),
      "1.500000 2.000000 -1.000000 1.000000 -2.000000 2.000000\r\n" + line2);
  EXPECT_EQ(Boxes(A())[1], (BoundingBox{3, 4, 0, 0.5, 0, 0.5}));
  EXPECT_EQ(LastLogLineOf(A()), ChangedElsewhere("AABB1.txt"));
  EXPECT_TRUE(dialogs_.messages.empty());
}

}  // namespace
}  // namespace zephal
