// Two windows on one project (the same user twice, or two users of a shared
// folder), and one window whose files another program changes: every edit
// is made on what the file holds at that moment, so that neither loses what
// the other did, and the window then shows what the file holds.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/project_folder_lock.h"
#include "gui/core/config_file.h"
#include "gui/core/file_edit.h"
#include "gui/core/recon_in_use.h"
#include "gui/nimbrel_two_windows_test_fixture.h"

namespace zephal {

namespace fs = boost::filesystem;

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
