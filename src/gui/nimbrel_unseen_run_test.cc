// Runs whose end the window did not see as it came: a project opened with
// steps stored 生成中, and a run the engine refused before any work.

#include <unistd.h>

#include <QDateTime>
#include <memory>
#include <string>
#include <vector>

#include "engine/project_folder_lock.h"
#include "gui/core/at_run.h"
#include "gui/core/run_log.h"
#include "gui/nimbrel_job_test_fixture.h"
#include "gui/scene_view_test_fixture.h"
#include "util/other_user_test_helpers.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

// The stored state of a feature step still running; each case of the first test opens a project
// saved with it, so whatever the window shows must come from what it finds in the folder.
const StepValues kFeaturesRunning = {kStepRunning, 1, 7, 0, 0, 0, 0};
// A finished adjustment step; with kFeaturesDone it gives reconstruction 1 two finished steps
// before a later run is refused.
const StepValues kAdjustmentDone1 = {kStepDone, 0, 0, 1, 0, 0, 0};

// A warning the engine writes for a photograph it skipped; when the open reads a finished run's
// log it copies this line into the window log, indented by two spaces.
const char kSkipped[] =
    "WARNING: Skipping photograph [3/3] /p/photo2.jpg: the file does not "
    "exist.";
// The engine's closing line on the photographs used; like kSkipped, it reappears in the window log
// with two leading spaces.
const char kUsed[] =
    "Photographs used: 2 of the 3 listed; 1 gave no features (see the "
    "warnings above).";

// Builds, under the folder p, what an engine run would leave behind: its log and its result files,
// before or instead of the window watching the run.
class NimbrelUnseenRunTest : public NimbrelJobTest {
 protected:
  // The log of an AT run of reconstruction `number` that began with the
  // desktop's start line and wrote `output`.
  void WriteRunLog(int number, const std::string& output) {
    // The start line is built from the same command line the desktop would run for reconstruction
    // `number`, so the log begins as it would for a run the window started.
    const std::string start =
        RunStartLine(QDateTime::currentDateTime(),
                     QString::fromStdString(JobCommandLineText(AtRunTokens(
                         SfmStepSettings(), Path("p/工程1.xml"), number))))
            .toStdString();
    // The log is p/AT<number>.log: the start line, a line break, then the engine's output as
    // given.
    Write("p/AT" + std::to_string(number) + ".log", start + "\n" + output);
  }

  // The result files of one model of reconstruction `number`.
  void WriteResultFiles(int number) {
    // Writes a camera scene with no cameras, then camera and image text files for model index 0;
    // their lines end in CRLF.
    const std::string r = std::to_string(number);
    ASSERT_TRUE(WriteCameraSquares(Path("p/sfm" + r + ".osgb"), {}));
    Write("p/Cameras" + r + "_0.txt", "1 PINHOLE 10 10 1 1 5 5\r\n");
    Write("p/Images" + r + "_0.txt", "4 1 0 0 0 0 0 0 1 photo0.jpg\r\n\r\n");
  }

  // The output of a run that finished with one reconstruction; the first and third cases of the
  // refusal test also use it as the earlier run that must survive in the log.
  std::string FinishedOutput() {
    return std::string("  ") + kSkipped +
           "\nReconstructions count:1\nReconstructions End:1\n" + kUsed + "\n";
  }
};

TEST_F(NimbrelUnseenRunTest, ARunThatEndedUnseenOpensWithTheOutcomeItLeft) {
  // The three states the engine's lock file can be in while the project opens.
  enum class Lock { kFree, kHeldByAnEngine, kLinkInItsPlace };
  struct Case {
    const char* what;
    bool finished;  // the log and the result files of a finished run
    Lock lock;
    std::vector<std::string> steps;
    size_t models;
    std::vector<std::string> log;  // after the open's line
  };
  // The path the last log line of a finished or failed run names as its record.
  const std::string log_file = Path("p/AT1.log");
  const Case kCases[] = {
      {"finished while no window watched",
       true,
       Lock::kFree,
       {"1特征点 成功", "2光束平差 成功 模型数:1"},
       1,
       {"重建1的上次运行已在本程序之外结束：AT完成",
        std::string("  ") + kSkipped, std::string("  ") + kUsed,
        "运行记录：" + log_file}},
      {"ended without a finished run",
       false,
       Lock::kFree,
       {"1特征点 失败"},
       0,
       {"重建1的上次运行已在本程序之外结束：AT失败："
        "运行记录中没有运行结束的记录",
        "  Stage 2: feature extraction", "运行记录：" + log_file}},
      {"an engine still runs",
       true,
       Lock::kHeldByAnEngine,
       {"1特征点 生成中"},
       0,
       {"重建1：计算程序正在此工程文件夹中运行，步骤保持“生成中”；"
        "它结束后重新打开工程即可看到结果"}},
      // The user learns which file keeps the answer, and who can clear it.
      {"a symbolic link in the lock file's place",
       false,
       Lock::kLinkInItsPlace,
       {"1特征点 生成中"},
       0,
       {"重建1：无法得知计算程序是否仍在此工程文件夹中运行，步骤保持“生成中”。",
        "cannot open the lock file \"" + Path("p/.zephal-engine.lock") +
            "\": Too many levels of symbolic links; it is a symbolic link "
            "of " +
            UserAsNamed(geteuid()) + ": its owner or root can remove it"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder, so the log, results or lock of an earlier case cannot
    // leak into it.
    boost::filesystem::remove_all(Path("p"));
    boost::filesystem::create_directories(Path("p"));
    // An unfinished run leaves only a stage line with no end record; the expected log names
    // exactly that as the reason for the failure.
    if (c.finished) {
      WriteRunLog(1, FinishedOutput());
      WriteResultFiles(1);
    } else {
      WriteRunLog(1, "Stage 2: feature extraction\n");
    }
    // In the held case, engine keeps the lock until the end of the iteration, so the folder is
    // still in use while the project opens.
    std::unique_ptr<ProjectFolderLock> engine;
    std::string reason;
    if (c.lock == Lock::kHeldByAnEngine) {
      ASSERT_EQ(ProjectFolderLock::TryAcquire(Path("p"), &engine, &reason),
                ProjectFolderLock::Result::kLocked);
    } else if (c.lock == Lock::kLinkInItsPlace) {
      // A symbolic link takes the lock file's place, so the open cannot tell whether an engine
      // runs and keeps the step running.
      ASSERT_EQ(symlink("AT1.log", Path("p/.zephal-engine.lock").c_str()), 0);
    }
    // The project is stored with the feature step running, so each case shows how the open settles
    // a run it never saw end.
    OpenProject(3, {Recon(1, {kFeaturesRunning})});
    EXPECT_EQ(StepTexts(1), c.steps);
    // The saved steps must match the shown ones: the outcome is written back to the project file,
    // not only shown.
    EXPECT_EQ(SavedStepTexts(1), c.steps);
    EXPECT_EQ(ShownModels(1), c.models);
    EXPECT_EQ(LogLinesAfter("装载工程:p"), c.log);
    // In every case the outcome goes to the log only; no dialog is raised.
    EXPECT_TRUE(dialogs_.messages.empty());
  }
}

TEST_F(NimbrelUnseenRunTest, AnOutcomeThatCannotBeSavedIsSavedAtTheNextOpen) {
  // The read-only mount happens in a mount namespace of its own, so the folder refuses writes,
  // even by root, without touching other processes.
  ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE(
      "a project folder that takes no files, for root too");
  boost::filesystem::create_directories(Path("p"));
  WriteRunLog(1, FinishedOutput());
  WriteResultFiles(1);
  // The project files are written directly with the feature step stored running, so the reopen
  // finds a finished run that it has not yet recorded.
  ASSERT_TRUE(WriteEngineInputFile(ProjectFile("工程.xml"), {}));
  ASSERT_TRUE(
      WriteProjectFile(ProjectFile("工程.prj"),
                       {ProjectTreeEntry(), Recon(1, {kFeaturesRunning})}));
  std::string reason;
  // With the folder read-only, the outcome read at this open can be shown but not saved.
  ASSERT_TRUE(MountReadOnly(Path("p"), &reason)) << reason;
  ReopenProject();
  const std::vector<std::string> done = {"1特征点 成功",
                                         "2光束平差 成功 模型数:1"};
  EXPECT_EQ(StepTexts(1), done);
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  // Exactly one dialog, beginning with the cannot-save text; the file still holds the running
  // step.
  EXPECT_EQ(dialogs_.messages[0].rfind("无法保存", 0), 0u)
      << dialogs_.messages[0];
  EXPECT_EQ(SavedStepTexts(1), std::vector<std::string>{"1特征点 生成中"});

  // Once the mount is gone, the next open reads the same log again and this time saves the
  // outcome.
  UnmountReadOnly(Path("p"));
  ReopenProject();
  EXPECT_EQ(StepTexts(1), done);
  EXPECT_EQ(SavedStepTexts(1), done);
}

TEST_F(NimbrelUnseenRunTest, ARefusedRunKeepsTheModelAndTheEarlierRunsLog) {
  const std::string refusal =
      "Error: another engine is running on the project folder \"" + Path("p") +
      "/\"; this run would write over its files. Wait for it to end (or stop "
      "it) and start this run again.";
  struct Case {
    const char* what;
    std::vector<std::string> scenario;
    std::vector<std::string> steps;  // empty: those from before the run
    std::vector<std::string> log;    // after "执行AT"; empty: the refusal's
  };
  // The first two cases are refusals ending in exit code 3, with or without a record; the third
  // does work and then exits 2, so it counts as a failure that replaces the steps.
  const Case kCases[] = {
      {"the folder held: {0, 0} and exit code 3",
       {"eprint " + refusal, "record 15 0 0", "exit 3"},
       {},
       {}},
      {"exit code 3 without a record", {"eprint " + refusal, "exit 3"}, {}, {}},
      {"a failure after work is no refusal",
       {"record 0 1 3", "eprint Error: could not write kp1.txt",
        "record 15 0 0", "exit 2"},
       {"1特征点 成功", "2光束平差 失败 模型数:0"},
       {"AT失败", "  Error: could not write kp1.txt",
        "运行记录：" + Path("p/AT1.log")}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    boost::filesystem::remove_all(Path("p"));
    boost::filesystem::create_directories(Path("p"));
    const std::string earlier = FinishedOutput();
    WriteRunLog(1, earlier);
    WriteResultFiles(1);
    // Reconstruction 1 starts with two finished steps and one shown model, which a refusal must
    // leave as they are.
    OpenProject(3, {Recon(1, {kFeaturesDone, kAdjustmentDone1})});
    const std::vector<std::string> before = StepTexts(1);
    ASSERT_EQ(ShownModels(1), 1u);
    // Dialogs from the open are cleared, so only those of this run are counted.
    dialogs_.messages.clear();
    // The fake engine follows the scenario line by line: write to stderr, write a record, exit
    // with a code.
    InstallFakeProgram("Tavrin", c.scenario);
    Tree()->setCurrentItem(Tree()->topLevelItem(1));
    AcceptDialog();
    ProductSFM();
    // The program's end is only acted on once Poll runs, after which no job may remain running.
    WaitForProgramEnd();
    Poll();
    EXPECT_FALSE(JobRunning());
    const std::vector<std::string> steps = c.steps.empty() ? before : c.steps;
    EXPECT_EQ(StepTexts(1), steps);
    EXPECT_EQ(SavedStepTexts(1), steps);
    // A refusal keeps the one model; a failure after work leaves none.
    EXPECT_EQ(ShownModels(1), c.steps.empty() ? 1u : 0u);
    const std::vector<std::string> log = LogLinesAfter("执行AT");
    // For a refusal, the first log line only has to begin with the not-run text, and the next
    // lines are the indented refusal and the log path.
    if (c.steps.empty()) {
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log[0].rfind("AT未运行：计算程序在开始工作前拒绝了这次运行，"
                             "重建1保持原样",
                             0),
                0u)
          << log[0];
      EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()),
                (std::vector<std::string>{"  " + refusal,
                                          "运行记录：" + Path("p/AT1.log")}));
      EXPECT_EQ(Info(), "AT未运行");
      ASSERT_EQ(dialogs_.messages.size(), 1u);
      EXPECT_NE(dialogs_.messages[0].find(refusal), std::string::npos);
    } else {
      EXPECT_EQ(log, c.log);
    }
    // The earlier run's output, the only record of the photograph it
    // skipped, stays in the log ahead of this run's.
    const std::string contents = Contents(Path("p/AT1.log"));
    EXPECT_NE(contents.find(earlier), std::string::npos);
    // The earlier run's output must lie before the last start line, so the new run's output is
    // added after it rather than written over it.
    EXPECT_LT(contents.find(earlier), contents.rfind(kRunStartPrefix));
  }
}

TEST_F(NimbrelUnseenRunTest, ARefusalTheWindowNeverHandledKeepsEveryStep) {
  const StepValues kMeshDone = {kStepDone, 1, 0, 0, 0, 0, 0};
  boost::filesystem::create_directories(Path("p"));
  WriteRunLog(1, FinishedOutput());
  WriteResultFiles(1);
  OpenProject(
      3, {Recon(1, {kFeaturesDone, kAdjustmentDone1, kDenseDone, kMeshDone})});
  ASSERT_EQ(StepTexts(1).size(), 4u);
  const std::vector<std::string> before = StepTexts(1);
  // The tooltip of the adjustment step holds its settings; after the refusal they must read as
  // before the re-run.
  const std::string settings_before =
      Tree()->topLevelItem(1)->child(1)->toolTip(0).toStdString();
  ASSERT_EQ(ShownModels(1), 1u);
  // A bundle-adjustment re-run with another camera model, which the engine
  // refuses: another engine holds the folder.
  const std::string refusal =
      "Error: another engine is running on the project folder \"" + Path("p") +
      "/\"; this run would write over its files. Wait for it to end (or stop "
      "it) and start this run again.";
  InstallFakeProgram("Tavrin",
                     {"eprint " + refusal, "record 15 0 0", "exit 3"});
  Tree()->setCurrentItem(Tree()->topLevelItem(1));
  // Picking another camera model in the settings dialog makes this re-run differ from the stored
  // step.
  AcceptDialog([](QDialog* dialog) { Choose(dialog, "comboBox_4", 2); });
  ProductSFM();
  // The saved steps already change when the run starts, so the reopen must undo a change that is
  // on disk, not just in memory.
  ASSERT_NE(SavedStepTexts(1), before);
  WaitForProgramEnd();
  // The window is gone before it handled the refusal.
  MakeWindow(5000);
  ReopenProject();
  EXPECT_EQ(StepTexts(1), before);
  EXPECT_EQ(SavedStepTexts(1), before);
  EXPECT_EQ(Tree()->topLevelItem(1)->child(1)->toolTip(0).toStdString(),
            settings_before);
  EXPECT_EQ(ShownModels(1), 1u);
  EXPECT_EQ(LogLinesAfter("装载工程:p"),
            (std::vector<std::string>{
                "重建1的上次运行在开始工作前被计算程序拒绝，本程序未及处理；"
                "重建1保持原样",
                "  " + refusal, "运行记录：" + Path("p/AT1.log")}));
  EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(NimbrelUnseenRunTest, ARefusedNewReconstructionReadsAlikeSeenOrNot) {
  const std::string refusal =
      "Error: another engine is running on the project folder \"" + Path("p") +
      "/\"; this run would write over its files.";
  struct Case {
    const char* what;
    // An empty scenario installs no program, so the run cannot start an engine at all.
    std::vector<std::string> scenario;  // empty: no engine to start
  };
  const Case kCases[] = {
      {"the folder held: {0, 0} and exit code 3",
       {"eprint " + refusal, "record 15 0 0", "exit 3"}},
      {"exit code 3 without a record", {"eprint " + refusal, "exit 3"}},
      {"no engine to start", {}},
  };
  for (const Case& c : kCases) {
    for (const bool seen : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (seen ? ", seen" : ", unseen"));
      boost::filesystem::remove_all(Path("p"));
      // The fake program of the last case is removed, so the no-engine case really finds none.
      boost::filesystem::remove(Path("bin/Tavrin"));
      // Each pass gets a fresh window and an empty project, so the seen and unseen paths start
      // alike.
      MakeWindow(5000);
      OpenProject(3, {});
      if (!c.scenario.empty()) InstallFakeProgram("Tavrin", c.scenario);
      Tree()->setCurrentItem(Tree()->topLevelItem(0));
      AcceptDialog();
      ProductSFM();
      // The job counts as running even when no engine can be started; its end is then handled like
      // a refusal.
      ASSERT_TRUE(JobRunning());
      WaitForProgramEnd();
      if (seen) {
        Poll();
        EXPECT_FALSE(JobRunning());
      } else {
        MakeWindow(5000);
        ReopenProject();
      }
      // Seen or unseen, a refused first run leaves the new reconstruction with a single failed
      // feature step.
      const std::vector<std::string> failed = {"1特征点 失败"};
      EXPECT_EQ(StepTexts(1), failed);
      EXPECT_EQ(SavedStepTexts(1), failed);
    }
  }
}

TEST_F(NimbrelUnseenRunTest, ARefusedDenseRunKeepsTheDenseSteps) {
  const StepValues kMeshDone = {kStepDone, 1, 0, 0, 0, 0, 0};
  OpenProject(
      3, {Recon(2, {kFeaturesDone, kAdjustmentDone2, kDenseDone, kMeshDone})});
  const std::vector<std::string> before = StepTexts(1);
  // An earlier dense log that the refused run must leave at its start.
  Write("p/MVS2.log", "an earlier dense run\n");
  // The dense engine exits 3 without writing a record; the log then names the exit code as the
  // reason.
  InstallFakeProgram("Dovrel",
                     {"eprint Error: cannot read the input file", "exit 3"});
  Tree()->setCurrentItem(Tree()->topLevelItem(1));
  AcceptDialog();
  ProductMVS();
  ASSERT_TRUE(JobRunning());
  WaitForProgramEnd();
  Poll();
  EXPECT_FALSE(JobRunning());
  EXPECT_EQ(Info(), "MVS未运行");
  EXPECT_EQ(StepTexts(1), before);
  EXPECT_EQ(SavedStepTexts(2), before);
  EXPECT_EQ(LogLinesAfter("执行MVS"),
            (std::vector<std::string>{
                "MVS未运行：计算程序在开始工作前拒绝了这次运行，重建2保持原样："
                "计算程序未报告结果就结束了（退出码3）",
                "  Error: cannot read the input file",
                "运行记录：" + Path("p/MVS2.log")}));
  // The earlier dense log still starts the file, so the refused run did not write over it.
  EXPECT_EQ(Contents(Path("p/MVS2.log")).rfind("an earlier dense run\n", 0),
            0u);
}

}  // namespace
}  // namespace zephal
