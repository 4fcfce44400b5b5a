// A project folder that an engine may hold: reconstructions whose run may
// still go on, which the window neither deletes nor runs again, and the
// lock that the window takes for the dense program.

#include <QDateTime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/project_folder_lock.h"
#include "gui/core/at_run.h"
#include "gui/core/recon_in_use.h"
#include "gui/core/run_log.h"
#include "gui/nimbrel_job_test_fixture.h"

namespace zephal {
namespace {

namespace fs = boost::filesystem;

const StepValues kFeaturesRunning = {kStepRunning, 1, 7, 0, 0, 0, 0};
const StepValues kAdjustmentRunning = {kStepRunning, 0, 0, 0, 0, 0, 0};
const StepValues kDenseRunning = {kStepRunning, 0, 0, 0, 0, 0, 0};

class NimbrelEngineFolderTest : public NimbrelJobTest {
 protected:
  // The files an AT run of reconstruction `number` has written so far: its
  // log (a start line and no end), its input file and its features.
  void WriteRunningAtFiles(int number) {
    const std::string r = std::to_string(number);
    const std::string start =
        RunStartLine(
            QDateTime::currentDateTime(),
            QString::fromStdString(JobCommandLineText(AtRunTokens(
                SfmStepSettings(), Path("p/工程" + r + ".xml"), number))))
            .toStdString();
    Write("p/AT" + r + ".log", start + "\nStage 2: feature extraction\n");
    for (const std::string& name : {"kp" + r + ".txt", "kpd" + r + ".txt",
                                    "extractresult" + r + ".txt"}) {
      Write("p/" + name, name);
    }
    Write("p/工程" + r + ".xml", EngineInputFileText({}));
  }

  // Whether an engine or dense program holds the project folder.
  ProjectFolderLock::Holding FolderHolding() {
    std::string reason;
    return ProjectFolderLock::Probe(Path("p"), &reason);
  }

  // 删除重建, 生成AT or 生成MVS on top-level item `index`.
  void Act(int index, const std::string& action) {
    Tree()->setCurrentItem(Tree()->topLevelItem(index));
    AcceptDialog();
    if (action == "删除重建") {
      DeleteReconOf(Tree()->topLevelItem(index));
    } else if (action == "生成AT") {
      ProductSFM();
    } else {
      ProductMVS();
    }
  }
};

TEST_F(NimbrelEngineFolderTest, ARunThatMayStillGoOnIsNeitherDeletedNorRun) {
  fs::create_directories(Path("p"));
  WriteRunningAtFiles(1);
  WriteRunningAtFiles(2);
  Write("p/MVS2.log", "an earlier dense run\n");
  InstallFakeProgram("Tavrin", {"exit 0"});
  InstallFakeProgram("Dovrel", {"exit 0"});
  std::unique_ptr<ProjectFolderLock> engine;
  std::string reason;
  ASSERT_EQ(ProjectFolderLock::TryAcquire(Path("p"), &engine, &reason),
            ProjectFolderLock::Result::kLocked);
  OpenProject(3, {Recon(1, {kFeaturesDone, kAdjustmentRunning}),
                  Recon(2, {kFeaturesDone, kAdjustmentDone2, kDenseRunning})});
  const std::vector<std::string> steps1 = {"1特征点 成功",
                                           "2光束平差 生成中 模型数:0"};
  ASSERT_EQ(StepTexts(1), steps1);
  ASSERT_EQ(StepTexts(2).back(), "3密集点云 生成中");
  const std::vector<std::string> steps2 = StepTexts(2);
  struct Case {
    int index;
    std::string action;
  };
  const Case kCases[] = {{1, "删除重建"},
                         {1, "生成AT"},
                         {2, "删除重建"},
                         {2, "生成MVS"},
                         {2, "生成AT"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.action + " on 重建" + std::to_string(c.index));
    dialogs_.messages.clear();
    dialogs_.ran.clear();
    const std::map<std::string, std::string> before = FolderContents();
    Act(c.index, c.action);
    const std::string message =
        ReconInUseText(c.index,
                       c.action == "删除重建" ? ReconAction::kDelete
                                              : ReconAction::kRunAgain,
                       QString())
            .toStdString();
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{message});
    EXPECT_EQ(LastLogLine(), message);
    EXPECT_TRUE(dialogs_.ran.empty()) << "no settings asked";
    EXPECT_EQ(FolderContents(), before);
    EXPECT_FALSE(fs::exists(Path("bin/Tavrin.args")));
    EXPECT_FALSE(fs::exists(Path("bin/Dovrel.args")));
    EXPECT_FALSE(JobRunning());
    ASSERT_EQ(Tree()->topLevelItemCount(), 3);
    EXPECT_EQ(StepTexts(1), steps1);
    EXPECT_EQ(StepTexts(2), steps2);
  }

  // Once the engine has ended, the reconstruction goes; its log stays,
  // saying so.
  engine.reset();
  DeleteReconOf(Tree()->topLevelItem(1));
  EXPECT_EQ(Tree()->topLevelItemCount(), 2);
  EXPECT_NE(Contents(Path("p/AT1.log")).find(kReconDeletedPrefix),
            std::string::npos);
  EXPECT_FALSE(fs::exists(Path("p/kp1.txt")));
}

TEST_F(NimbrelEngineFolderTest, WhereTheLockCannotTellTheUserDecides) {
  fs::create_directories(Path("p"));
  WriteRunningAtFiles(1);
  WriteRunningAtFiles(2);
  // A link at the lock file's name is never followed: the lock cannot tell.
  fs::create_symlink(Path("elsewhere"),
                     Path(std::string("p/") + kProjectLockFileName));
  std::string probe_reason;
  ASSERT_EQ(ProjectFolderLock::Probe(Path("p"), &probe_reason),
            ProjectFolderLock::Holding::kUnknown);
  const QString reason = QString::fromStdString(probe_reason);
  InstallFakeProgram("Tavrin", {"exit 0"});
  OpenProject(3, {Recon(1, {kFeaturesRunning}), Recon(2, {kFeaturesRunning})});
  ASSERT_EQ(StepTexts(1), std::vector<std::string>{"1特征点 生成中"});
  struct Case {
    int index;
    std::string action;
    bool yes;
  };
  const Case kCases[] = {{1, "删除重建", false},
                         {2, "生成AT", false},
                         {2, "生成AT", true},
                         {1, "删除重建", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.action + (c.yes ? " answered yes" : " answered no"));
    dialogs_.messages.clear();
    dialogs_.confirmations.clear();
    dialogs_.confirm_answers = {c.yes};
    const std::map<std::string, std::string> before = FolderContents();
    Act(c.index, c.action);
    const ReconAction action =
        c.action == "删除重建" ? ReconAction::kDelete : ReconAction::kRunAgain;
    EXPECT_EQ(
        dialogs_.confirmations,
        std::vector<std::string>{
            ReconMaybeInUseQuestion(c.index, action, reason).toStdString()});
    EXPECT_TRUE(dialogs_.messages.empty());
    if (!c.yes) {
      EXPECT_EQ(LastLogLine(),
                ReconInUseText(c.index, action, reason).toStdString());
      EXPECT_EQ(FolderContents(), before);
      EXPECT_FALSE(fs::exists(Path("bin/Tavrin.args")));
    } else if (action == ReconAction::kDelete) {
      EXPECT_EQ(Tree()->topLevelItemCount(), 2);
      EXPECT_FALSE(fs::exists(Path("p/kp1.txt")));
    } else {
      EXPECT_EQ(LastLogLine(), "执行AT");
      WaitForProgramEnd();
      EXPECT_TRUE(fs::exists(Path("bin/Tavrin.args")));
      Poll();
    }
  }
}

TEST_F(NimbrelEngineFolderTest, ADeleteGoesOnlyOverTheStepsItDecidedOn) {
  // The lock cannot tell, and 重建1 is stored running: the user is asked.
  fs::create_directories(Path("p"));
  WriteRunningAtFiles(1);
  fs::create_symlink(Path("elsewhere"),
                     Path(std::string("p/") + kProjectLockFileName));
  OpenProject(3, {Recon(1, {kFeaturesRunning})});
  const std::map<std::string, std::string> before = FolderContents();
  // While the question is open, another window starts a run of 重建1.
  const std::vector<ProjectTreeEntry> claimed = {
      ProjectTreeEntry(), Recon(1, {kFeaturesDone, kAdjustmentRunning})};
  dialogs_.on_confirm = [&] {
    ASSERT_TRUE(WriteProjectFile(ProjectFile("工程.prj"), claimed));
  };
  dialogs_.confirm_answers = {true};
  DeleteReconOf(Tree()->topLevelItem(1));
  ASSERT_EQ(dialogs_.confirmations.size(), 1u);
  EXPECT_EQ(dialogs_.messages,
            std::vector<std::string>{
                "重建1在删除之前已被其他窗口或程序改动。重建1没有删除。"});
  // Its run keeps the reconstruction, every file of it, and its steps; the
  // tree shows them.
  std::map<std::string, std::string> after = FolderContents();
  after.erase("工程.prj");
  std::map<std::string, std::string> expected = before;
  expected.erase("工程.prj");
  EXPECT_EQ(after, expected);
  const std::vector<std::string> running = {"1特征点 成功",
                                            "2光束平差 生成中 模型数:0"};
  EXPECT_EQ(SavedStepTexts(1), running);
  EXPECT_EQ(StepTexts(1), running);
}

TEST_F(NimbrelEngineFolderTest, ADenseRunHoldsTheFolderAfterTheWindowIsGone) {
  using Holding = ProjectFolderLock::Holding;
  OpenProject(3, {Recon(2, {kFeaturesDone, kAdjustmentDone2})});
  InstallFakeProgram("Dovrel", {"record 3 1 2 0", "wait_ms 60000"});
  Tree()->setCurrentItem(Tree()->topLevelItem(1));
  AcceptDialog();
  EXPECT_EQ(FolderHolding(), Holding::kFree);
  ProductMVS();
  WaitForRecords(1);
  Poll();
  EXPECT_EQ(FolderHolding(), Holding::kHeld);
  // The window goes as a killed one does: the program is left running.
  std::unique_ptr<ChildProcess> program = TakeProgram();
  ASSERT_NE(program, nullptr);
  window_.reset();
  EXPECT_FALSE(program->Poll());
  EXPECT_EQ(FolderHolding(), Holding::kHeld);

  MakeWindow(5000);
  ReopenProject();
  const std::vector<std::string> running = {
      "1特征点 成功", "2光束平差 成功 模型数:2", "3密集点云 生成中"};
  EXPECT_EQ(StepTexts(1), running);
  EXPECT_EQ(SavedStepTexts(2), running);
  EXPECT_EQ(LastLogLine(),
            "重建2：计算程序正在此工程文件夹中运行，步骤保持“生成中”；"
            "它结束后重新打开工程即可看到结果");

  // Its end lets the folder go: the next open ends the run it did not see.
  program->Kill();
  program->Wait(-1);
  EXPECT_EQ(FolderHolding(), Holding::kFree);
  ReopenProject();
  EXPECT_EQ(StepTexts(1).back(), "3密集点云 失败");
}

TEST_F(NimbrelEngineFolderTest, ADenseRunHoldsTheFolderUntilItsJobEnds) {
  using Holding = ProjectFolderLock::Holding;
  struct Case {
    const char* what;
    std::vector<std::string> scenario;
    size_t records;  // sent before the job is polled or cancelled
    bool cancel;
    bool ends_by_itself;
    std::string info;
  };
  const Case kCases[] = {
      {"done",
       {"record 3 1 2 0", "record 16", "record 17 2 6 0 0 0 0",
        "wait_stop honour"},
       3,
       false,
       false,
       "MVS完成"},
      {"cancelled",
       {"record 3 1 2 0", "wait_stop honour"},
       1,
       true,
       false,
       "用户取消"},
      {"ended without a final record",
       {"record 3 1 2 0", "exit 2"},
       1,
       false,
       true,
       "MVS失败"},
  };
  OpenProject(3, {Recon(2, {kFeaturesDone, kAdjustmentDone2})});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    InstallFakeProgram("Dovrel", c.scenario);
    Tree()->setCurrentItem(Tree()->topLevelItem(1));
    AcceptDialog();
    ProductMVS();
    ASSERT_TRUE(JobRunning());
    WaitForRecords(c.records);
    if (c.ends_by_itself) WaitForProgramEnd();
    EXPECT_EQ(FolderHolding(), Holding::kHeld);
    if (c.cancel) {
      CancelProduct();
    } else {
      Poll();
    }
    EXPECT_FALSE(JobRunning());
    EXPECT_EQ(Info(), c.info);
    EXPECT_EQ(FolderHolding(), Holding::kFree);
  }
}

TEST_F(NimbrelEngineFolderTest, ADenseRunsJobLetsTheFolderGoAfterTheSave) {
  // A window that opened the project between the release and the save of
  // the outcome would take the run for one that ended unseen.
  using Holding = ProjectFolderLock::Holding;
  OpenProject(3, {Recon(2, {kFeaturesDone, kAdjustmentDone2})});
  InstallFakeProgram("Dovrel", {"record 3 1 2 0", "record 16",
                                "record 17 2 6 0 0 0 0", "wait_stop honour"});
  Tree()->setCurrentItem(Tree()->topLevelItem(1));
  AcceptDialog();
  ProductMVS();
  ASSERT_TRUE(JobRunning());
  // Called after the window's own handling of the end, which saves it.
  Holding at_save = Holding::kFree;
  std::vector<std::string> saved;
  QObject::connect(Job(), &EngineJob::ended, [&] {
    saved = SavedStepTexts(2);
    at_save = FolderHolding();
  });
  WaitForRecords(3);
  Poll();
  EXPECT_FALSE(JobRunning());
  EXPECT_EQ(saved,
            (std::vector<std::string>{"1特征点 成功", "2光束平差 成功 模型数:2",
                                      "3密集点云 成功", "4网格和纹理 成功"}));
  EXPECT_EQ(at_save, Holding::kHeld);
  EXPECT_EQ(FolderHolding(), Holding::kFree);
}

TEST_F(NimbrelEngineFolderTest, ADenseRunOnAHeldFolderIsRefusedBeforeAnyWork) {
  OpenProject(3, {Recon(1, {kFeaturesDone}),
                  Recon(2, {kFeaturesDone, kAdjustmentDone2})});
  const std::vector<std::string> steps = StepTexts(2);
  Write("p/MVS2.log", "an earlier dense run\n");
  InstallFakeProgram("Dovrel", {"exit 0"});
  // Another engine starts in the folder, on another reconstruction, while
  // the settings are chosen (one that held it before refuses the run
  // before the settings are asked).
  std::unique_ptr<ProjectFolderLock> engine;
  std::map<std::string, std::string> before;
  Tree()->setCurrentItem(Tree()->topLevelItem(2));
  AcceptDialog([&](QDialog*) {
    std::string reason;
    ASSERT_EQ(ProjectFolderLock::TryAcquire(Path("p"), &engine, &reason),
              ProjectFolderLock::Result::kLocked);
    before = FolderContents();
  });
  ProductMVS();
  const std::string message = "MVS未运行：另一个计算程序正在工程文件夹“" +
                              Path("p") +
                              "”中运行，重建2保持原样。请等它结束后再开始。";
  EXPECT_EQ(dialogs_.messages, std::vector<std::string>{message});
  EXPECT_EQ(LastLogLine(), message);
  EXPECT_FALSE(JobRunning());
  EXPECT_FALSE(QueuesExist());
  EXPECT_FALSE(fs::exists(Path("bin/Dovrel.args")));
  EXPECT_EQ(FolderContents(), before);
  EXPECT_EQ(StepTexts(2), steps);
  EXPECT_EQ(LockableControls(), Unlocked());
}

}  // namespace
}  // namespace zephal
