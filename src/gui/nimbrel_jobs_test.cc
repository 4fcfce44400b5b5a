// Engine and dense runs from the main window, with a stand-in program that
// speaks the status protocol from a scenario.

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "engine/file_lock_seam.h"
#include "gui/core/at_run.h"
#include "gui/core/dense_run.h"
#include "gui/core/file_problems.h"
#include "gui/nimbrel_job_test_fixture.h"
#include "util/other_user_test_helpers.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

// Before and after a project opens, job_ stays null, so CancelProduct, which only forwards to
// job_->Cancel when a job exists, adds no log line and leaves the photo root without steps.
TEST_F(NimbrelJobTest, IdleWindowHasNoJobAndCancelDoesNothing) {
  EXPECT_FALSE(JobRunning());
  EXPECT_FALSE(TimerActive());
  OpenProject(3, {});
  EXPECT_FALSE(JobRunning());
  EXPECT_EQ(LockableControls(), Unlocked());
  // Kept so the check after CancelProduct shows that it wrote nothing to the log pane.
  const std::string log = LastLogLine();
  CancelProduct();
  EXPECT_EQ(LastLogLine(), log);
  EXPECT_EQ(StepTexts(0), std::vector<std::string>());
}

TEST_F(NimbrelJobTest,
       OnePollHandlesQueuedRecordsInOrderAndStopsAtTheFinalOne) {
  OpenProject(3, {});
  // Five records are queued before the program waits for the stop request; WaitForRecords(5) below
  // lets them all arrive, so the single Poll meets them together and must handle them in queue
  // order.
  InstallFakeProgram(
      "Tavrin", {"record 0 3 40", "record 1 2 3", "record 14 1 0",
                 "record 15 2 4 30 40", "record 1 1 1", "wait_stop honour"});
  // dialogs_->Run decides whether ProductSFM goes on: only an Accepted answer reaches
  // CreateJobQueues and StartJob, so the answer is set before the call.
  AcceptDialog();
  // Nothing is current, so SelectedReconItem falls back to topLevelItem(0), the photo root, and
  // the run is a new reconstruction; ClaimRecon gives it number 1 and CopyProjectInputFile copies
  // 工程.xml to 工程1.xml.
  ProductSFM();
  EXPECT_EQ(dialogs_.ran, std::vector<std::string>{"Dialog_AT 设置"});
  // LockWindowForJob has gone through SetJobControlsLocked(true) before StartJob.
  EXPECT_EQ(LockableControls(), Locked());
  EXPECT_TRUE(TimerActive());
  EXPECT_EQ(Info(), "正在计算中");
  EXPECT_EQ(LastLogLine(), "执行AT");
  EXPECT_EQ(Tree()->topLevelItem(1)->text(0).toStdString(), "重建1");
  EXPECT_EQ(CurrentRecon(), 1);
  // ClaimRecon writes the steps into 工程.prj before any file of the run, so the shown and the saved
  // steps already agree while the program starts.
  EXPECT_EQ(StepTexts(1), std::vector<std::string>{"1特征点 生成中"});
  EXPECT_EQ(SavedStepTexts(1), std::vector<std::string>{"1特征点 生成中"});
  EXPECT_EQ(Contents(Path("p/工程1.xml")), Contents(Path("p/工程.xml")));

  WaitForRecords(5);
  // The command line is exactly what ProductSFM builds: AtRunTokens of default settings, the
  // copied input file and number 1.
  EXPECT_EQ(ProgramArguments("Tavrin"),
            AtRunTokens(SfmStepSettings(), Path("p/工程1.xml"), 1));
  Poll();
  // The record behind the final one (matching progress 55) was dropped.
  EXPECT_EQ(Info(), "AT完成");
  EXPECT_EQ(Progress(), 100);
  // ShowJobOutcome applies the outcome's steps to the tree item and then SaveJobReconSteps writes
  // them, so both lists match.
  const std::vector<std::string> steps = {"1特征点 成功",
                                          "2光束平差 成功 模型数:2"};
  EXPECT_EQ(StepTexts(1), steps);
  EXPECT_EQ(SavedStepTexts(1), steps);
  EXPECT_FALSE(JobRunning());
  EXPECT_FALSE(TimerActive());
  // The ended job's queues are gone along with the job, so the next run can create them again.
  EXPECT_FALSE(QueuesExist());
  EXPECT_EQ(LockableControls(), Unlocked());
  // The program saw the stop request and ended by itself.
  EXPECT_TRUE(boost::filesystem::exists(Path("bin/Tavrin.stopped")));
  // RunEndLogLines adds, after the start line, the outcome and the path of the run's log.
  EXPECT_EQ(
      LogLinesAfter("执行AT"),
      (std::vector<std::string>{"AT完成", "运行记录：" + Path("p/AT1.log")}));

  // A new reconstruction has not run: the run page shows no run.
  Tree()->setCurrentItem(Tree()->topLevelItem(0));
  EXPECT_EQ(Progress(), 0);
  EXPECT_EQ(Info(), "");
}

TEST_F(NimbrelJobTest, CancelWithAProgramThatHonoursTheStopRequest) {
  OpenProject(3, {});
  InstallFakeProgram("Tavrin", {"record 0 1 2", "wait_stop honour"});
  AcceptDialog();
  ProductSFM();
  WaitForRecords(1);
  // A poll while the program runs shows its progress and the time.
  Poll();
  EXPECT_EQ(Info(), "特征提取1/2");
  EXPECT_EQ(Progress(), 7);
  // rfind at position 0 tests a prefix: only the start of the elapsed text is fixed, the seconds
  // depend on timing.
  EXPECT_EQ(ElapsedText().rfind("0小时0分", 0), 0u) << ElapsedText();
  EXPECT_TRUE(JobRunning());
  EXPECT_TRUE(QueuesExist());
  EXPECT_EQ(LockableControls(), Locked());
  // A second start while the job runs does nothing at all.
  ProductSFM();
  ProductMVS();
  // ProductSFM and ProductMVS return at the job_ check, before any dialog, queue or claim, so
  // neither the dialog count nor the tree changes.
  EXPECT_EQ(dialogs_.ran.size(), 1u);
  EXPECT_TRUE(QueuesExist());
  EXPECT_EQ(Tree()->topLevelItemCount(), 2);
  // By the time CancelProduct returns the job has ended and ShowJobOutcome has run, which the
  // checks right after it rely on.
  CancelProduct();
  EXPECT_TRUE(boost::filesystem::exists(Path("bin/Tavrin.stopped")));
  EXPECT_EQ(Info(), "用户取消");
  EXPECT_EQ(
      LogLinesAfter("执行AT"),
      (std::vector<std::string>{"取消运算", "运行记录：" + Path("p/AT1.log")}));
  // The bar keeps its value.
  EXPECT_EQ(Progress(), 7);
  // The cancelled step is shown and also saved in 工程.prj by the end handling.
  EXPECT_EQ(StepTexts(1), std::vector<std::string>{"1特征点 用户取消"});
  EXPECT_EQ(SavedStepTexts(1), std::vector<std::string>{"1特征点 用户取消"});
  EXPECT_FALSE(JobRunning());
  EXPECT_FALSE(QueuesExist());
  EXPECT_EQ(LockableControls(), Unlocked());

  // A new reconstruction has not run: no progress, status or time.
  Tree()->setCurrentItem(Tree()->topLevelItem(0));
  EXPECT_EQ(Progress(), 0);
  EXPECT_EQ(Info(), "");
  EXPECT_EQ(ElapsedText(), "");
}

// MakeWindow(300) sets the wait that StartJob passes on as stop_wait_ms; a program that ignores
// the stop request is ended after it.
TEST_F(NimbrelJobTest, CancelKillsAProgramThatIgnoresTheStopRequest) {
  MakeWindow(/*stop_wait_ms=*/300);
  OpenProject(3, {});
  InstallFakeProgram("Tavrin", {"record 0 1 2", "wait_stop ignore"});
  AcceptDialog();
  ProductSFM();
  WaitForRecords(1);
  // Taken before the cancel, since afterwards the window holds no job to ask.
  const pid_t pid = ProgramId();
  ASSERT_GT(pid, 0);
  CancelProduct();
  // kill with signal 0 only checks for the process: failing with ESRCH shows no process of that id
  // is left.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  // No .stopped file: the program did not end by itself, unlike one that honours the request.
  EXPECT_FALSE(boost::filesystem::exists(Path("bin/Tavrin.stopped")));
  EXPECT_EQ(Info(), "用户取消");
  EXPECT_EQ(StepTexts(1), std::vector<std::string>{"1特征点 用户取消"});
  EXPECT_FALSE(JobRunning());
  EXPECT_EQ(LockableControls(), Unlocked());
}

TEST_F(NimbrelJobTest, QueuesThatCannotBeCreatedStartNothing) {
  // Each case changes names_, so the fixture's own names are kept to restore before every case and
  // after the loop.
  const StatusQueueNames own_names = names_;
  enum class Refusal { kName, kInUse, kNoLocks };
  struct Case {
    const char* what;
    Refusal refusal;
    std::string message;  // or its start
    bool whole;           // whether `message` is the whole message
  };
  // The expected texts follow CreateJobQueues: kQueuesFailedMessage plus the error for a refused
  // name or a folder without locks, kEngineBusyWithHolderMessage with the holder filled in for
  // names in use.
  const Case kCases[] = {
      {"refused name", Refusal::kName, "无法创建与计算程序通信的消息队列：",
       false},
      // Plain words, with whose run it is: no queue names, no lock file.
      {"names in use by another run", Refusal::kInUse,
       "这台计算机上的另一个计算（process " + std::to_string(getpid()) + " (" +
           OwnProgramName() + ") of " + UserAsNamed(geteuid()) +
           "）正在使用计算程序，请等它结束后再重新开始。",
       true},
      {"a queue folder without locks", Refusal::kNoLocks,
       "无法创建与计算程序通信的消息队列：cannot lock \"" +
           StatusQueuesLock::LockFilePath(own_names) +
           "\": No locks available; the folder of the status queues "
           "(/dev/shm/) takes no locks, so runs could not take turns on them: "
           "it should be the system's shared memory (tmpfs)",
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<StatusQueuesLock> other_run;
    names_ = own_names;
    // Holding the queues' lock here makes BoostComm::Create report them in use, with this process
    // as the holder named in the message.
    if (c.refusal == Refusal::kInUse) {
      other_run = StatusQueuesLock::Acquire(names_);
      ASSERT_NE(other_run, nullptr);
    } else if (c.refusal == Refusal::kName) {
      // A slash inside a queue name is refused by the system (the test
      // holds no lock for it: the queues themselves are refused).
      names_.status = "zephal/no_such_folder/receive";
    }
    lock_job_queues_ = c.refusal != Refusal::kName;
    dialogs_.messages.clear();
    MakeWindow(5000);
    OpenProject(3, {});
    InstallFakeProgram("Tavrin", {"exit 0"});
    // Removed so that its absence afterwards shows the program was never started.
    boost::filesystem::remove(Path("bin/Tavrin.args"));
    AcceptDialog();
    {
      // Only during ProductSFM does the queue folder act as one that takes no locks; the scope
      // ends before the checks.
      const ScopedFileLocksLike file_system(c.refusal == Refusal::kNoLocks
                                                ? FileLocksLike::kNone
                                                : FileLocksLike::kLocalDisk);
      ProductSFM();
    }
    // TellAndLog both shows the message once and puts it last in the log pane.
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    if (c.whole) {
      EXPECT_EQ(dialogs_.messages[0], c.message);
    } else {
      EXPECT_EQ(dialogs_.messages[0].rfind(c.message, 0), 0u);
    }
    EXPECT_EQ(LastLogLine(), dialogs_.messages[0]);
    // CreateJobQueues fails before ClaimRecon, so no reconstruction is added and no input file
    // copied.
    EXPECT_EQ(Tree()->topLevelItemCount(), 1);
    EXPECT_FALSE(boost::filesystem::exists(Path("p/工程1.xml")));
    EXPECT_FALSE(boost::filesystem::exists(Path("bin/Tavrin.args")));
    EXPECT_FALSE(JobRunning());
    EXPECT_EQ(LockableControls(), Unlocked());
    // The other run's queues (here: none) are left alone.
    EXPECT_FALSE(QueuesExist());
  }
  // Restored so later tests get the fixture's own names and locking.
  names_ = own_names;
  lock_job_queues_ = true;
}

TEST_F(NimbrelJobTest, NewReconstructionTakesTheNextNumberAndAFreshInputFile) {
  OpenProject(3, {Recon(1, {kFeaturesDone}), Recon(3, {kFeaturesDone})});
  // Left by earlier reconstructions 4 and 5 whose files were not all
  // deleted: their numbers are not given out again.
  Write("p/工程4.xml", "stale photographs");
  boost::filesystem::create_directories(Path("p/kpd5.txt"));
  InstallFakeProgram("Tavrin", {"exit 0"});
  AcceptDialog();
  Tree()->setCurrentItem(Tree()->topLevelItem(0));
  ProductSFM();
  ASSERT_EQ(Tree()->topLevelItemCount(), 4);
  // The tree holds 1 and 3, but files of 4 and 5 still lie in the folder, so the new
  // reconstruction is numbered 6, a number with no files.
  EXPECT_EQ(Tree()->topLevelItem(3)->text(0).toStdString(), "重建6");
  EXPECT_EQ(Tree()->currentItem(), Tree()->topLevelItem(3));
  EXPECT_EQ(CurrentRecon(), 3);
  EXPECT_EQ(Contents(Path("p/工程6.xml")), Contents(Path("p/工程.xml")));
  // The stale input file of number 4 is left as it was.
  EXPECT_EQ(Contents(Path("p/工程4.xml")), "stale photographs");
  WaitForProgramEnd();
  // The last command-line token is the reconstruction's number.
  EXPECT_EQ(ProgramArguments("Tavrin").back(), "6");
  // The window handles the ended program, so no job is left behind.
  Poll();
}

TEST_F(NimbrelJobTest,
       NewReconstructionWhoseInputFileCannotBeMadeStartsNothing) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    // Room for the check of the folder (16 KiB), not for a copy of the
    // input file of 300 photographs.
    rlim_t file_size_limit;
    std::string message;
  };
  // Both cases pass the table check, the claim and the log start, then fail in
  // CopyProjectInputFile: one at writing the copy, one at reading 工程.xml, which the table with 300
  // rows did not need.
  const Case kCases[] = {
      {"a copy beyond the file-size limit", [] {}, 32 * 1024,
       SaveFailedText(QString::fromStdString(Path("p/工程1.xml")),
                      "File too large", OldFileAfterSave::kNone,
                      QString::fromUtf8(kRunNotStartedSentence))
           .toStdString()},
      {"the project's own input file gone",
       [this] { boost::filesystem::remove(Path("p/工程.xml")); }, RLIM_INFINITY,
       ReadFailedText(QString::fromStdString(Path("p/工程.xml")),
                      "No such file or directory",
                      QString::fromUtf8(kRunNotStartedSentence))
           .toStdString()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MakeWindow(5000);
    dialogs_.messages.clear();
    OpenProject(300, {});
    InstallFakeProgram("Tavrin", {"exit 0"});
    c.arrange();
    AcceptDialog();
    // The limit applies only while ProductSFM runs.
    WithFileSizeLimit(c.file_size_limit, [this] { ProductSFM(); });
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(LastLogLine(), c.message);
    EXPECT_EQ(Tree()->topLevelItemCount(), 1);
    // Nothing is left under the number, which the next try takes again.
    EXPECT_FALSE(boost::filesystem::exists(Path("p/AT1.log")));
    EXPECT_FALSE(boost::filesystem::exists(Path("p/工程1.xml")));
    EXPECT_FALSE(boost::filesystem::exists(Path("bin/Tavrin.args")));
    EXPECT_FALSE(JobRunning());
    EXPECT_FALSE(QueuesExist());
    EXPECT_EQ(LockableControls(), Unlocked());
    // The project folder goes, so the next case opens a fresh one.
    boost::filesystem::remove_all(Path("p"));
  }
}

TEST_F(NimbrelJobTest, NewReconstructionNeedsThreePhotographs) {
  // With two photos the table and a re-read of 工程.xml both fall short of kMinPhotosForNewRecon,
  // and no read error came up, so only an information dialog appears and the settings dialog is
  // never run.
  OpenProject(2, {});
  AcceptDialog();
  ProductSFM();
  EXPECT_EQ(dialogs_.messages,
            std::vector<std::string>{
                "加入的图片数量不能小于三张，请点击图片标签进行添加"});
  EXPECT_TRUE(dialogs_.ran.empty());
  EXPECT_EQ(Tree()->topLevelItemCount(), 1);

  // Three on show, two in the file (another window deleted one): the run
  // takes the file's, and does not start.
  OpenProject(3, {});
  std::vector<PhotoRow> rows;
  ASSERT_TRUE(ReadEngineInputFile(ProjectFile("工程.xml"), &rows));
  rows.pop_back();
  ASSERT_TRUE(WriteEngineInputFile(ProjectFile("工程.xml"), rows));
  InstallFakeProgram("Tavrin", {"exit 0"});
  dialogs_.messages.clear();
  ProductSFM();
  EXPECT_EQ(dialogs_.messages,
            std::vector<std::string>{
                "加入的图片数量不能小于三张，请点击图片标签进行添加"});
  EXPECT_FALSE(JobRunning());
  EXPECT_FALSE(boost::filesystem::exists(Path("bin/Tavrin.args")));
  EXPECT_FALSE(boost::filesystem::exists(Path("p/AT1.log")));
  EXPECT_EQ(Tree()->topLevelItemCount(), 1);
  // Reconstruction 1 was claimed and then released, so 工程.prj keeps no steps under that number.
  EXPECT_EQ(SavedStepTexts(1), std::vector<std::string>());
}

// Notes the enabled state and index of the stage and pairing boxes of the
// AT settings dialog, then cancels it.
void LookAtStageAndPairingBoxesAndCancel(FakeUserDialogs* dialogs,
                                         std::map<std::string, bool>* enabled,
                                         std::map<std::string, int>* index) {
  // A Rejected answer makes ProductSFM return right after the dialog, before any queue, claim or
  // log.
  dialogs->on_run = [enabled, index](QDialog* dialog) {
    for (const char* name : {"comboBox_1", "comboBox_2", "comboBox_3"}) {
      (*enabled)[name] = dialog->findChild<QComboBox*>(name)->isEnabled();
      (*index)[name] = dialog->findChild<QComboBox*>(name)->currentIndex();
    }
    return static_cast<int>(QDialog::Rejected);
  };
}

TEST_F(NimbrelJobTest, ReRunOffersBundleAdjustmentAloneOnceFeaturesExist) {
  OpenProject(3, {Recon(3, {kFeaturesDone, kAdjustmentFailed})});
  const std::string project_file = Contents(Path("p/工程.prj"));
  InstallFakeProgram("Tavrin", {"exit 0"});
  // Select a step item: the run takes its reconstruction.
  Tree()->setCurrentItem(Tree()->topLevelItem(1)->child(1));

  // A cancelled dialog changes nothing.
  std::map<std::string, bool> enabled;
  std::map<std::string, int> index;
  LookAtStageAndPairingBoxesAndCancel(&dialogs_, &enabled, &index);
  // The boxes are loaded from AtDialogStateOf with the stored steps: with the features done, the
  // first box is free and the pairing boxes are not.
  ProductSFM();
  EXPECT_EQ(enabled, (std::map<std::string, bool>{{"comboBox_1", true},
                                                  {"comboBox_2", false},
                                                  {"comboBox_3", false}}));
  EXPECT_EQ(index,
            (std::map<std::string, int>{
                {"comboBox_1", 1}, {"comboBox_2", 1}, {"comboBox_3", 7}}));
  // The rejected dialog came before ClaimRecon, so 工程.prj is unchanged byte for byte.
  EXPECT_EQ(Contents(Path("p/工程.prj")), project_file);
  EXPECT_EQ(StepTexts(1).size(), 2u);
  EXPECT_FALSE(JobRunning());

  // Accepted as offered: bundle adjustment alone on the stored window.
  AcceptDialog();
  ProductSFM();
  WaitForProgramEnd();
  std::vector<std::string> arguments = ProgramArguments("Tavrin");
  // The last of the 35 tokens is this reconstruction's number, 3.
  ASSERT_EQ(arguments.size(), 35u);
  EXPECT_EQ(arguments[2], "4");
  EXPECT_EQ(arguments[33], "10");
  EXPECT_EQ(arguments[34], "3");
  // The steps are cut to those AtRunKeptSteps keeps for the chosen stage, so the done features
  // stay and the adjustment is shown running.
  EXPECT_EQ(StepTexts(1), (std::vector<std::string>{
                              "1特征点 成功", "2光束平差 生成中 模型数:0"}));
  // The job ends here; without that ProductSFM below would return at the job_ check.
  Poll();

  // Choosing the features again enables the pairing boxes and starts over.
  AcceptDialog([&](QDialog* dialog) {
    Choose(dialog, "comboBox_1", 0);
    for (const char* name : {"comboBox_2", "comboBox_3"}) {
      enabled[name] = dialog->findChild<QComboBox*>(name)->isEnabled();
    }
    Choose(dialog, "comboBox_2", 0);
  });
  ProductSFM();
  EXPECT_TRUE(enabled["comboBox_2"]);
  EXPECT_TRUE(enabled["comboBox_3"]);
  // Starting from the features keeps none of the stored steps, so only the features step is shown
  // running.
  EXPECT_EQ(StepTexts(1), std::vector<std::string>{"1特征点 生成中"});
  WaitForProgramEnd();
  arguments = ProgramArguments("Tavrin");
  ASSERT_EQ(arguments.size(), 35u);
  EXPECT_EQ(arguments[2], "2");
  EXPECT_EQ(arguments[33], "10");
  Poll();

  // A new reconstruction then opens with every box enabled again.
  Tree()->setCurrentItem(Tree()->topLevelItem(0));
  LookAtStageAndPairingBoxesAndCancel(&dialogs_, &enabled, &index);
  ProductSFM();
  EXPECT_EQ(enabled, (std::map<std::string, bool>{{"comboBox_1", false},
                                                  {"comboBox_2", true},
                                                  {"comboBox_3", true}}));
  EXPECT_EQ(index,
            (std::map<std::string, int>{
                {"comboBox_1", 0}, {"comboBox_2", 0}, {"comboBox_3", 1}}));
}

TEST_F(NimbrelJobTest, AtDialogSettingsReachTheEngineAndTheSteps) {
  OpenProject(3, {});
  InstallFakeProgram("Tavrin", {"exit 0"});
  AcceptDialog([](QDialog* dialog) {
    Choose(dialog, "comboBox_2", 1);
    Choose(dialog, "comboBox_3", 7);
    Choose(dialog, "comboBox_4", 2);
    Choose(dialog, "comboBox_5", 1);
    for (const char* name : {"comboBox_6", "comboBox_7", "comboBox_8"}) {
      Choose(dialog, name, 1);
    }
  });
  ProductSFM();
  WaitForProgramEnd();
  // Built field by field from the boxes chosen above, so AtRunTokens of it must equal what the
  // program received.
  SfmStepSettings settings;
  settings.pairing = 1;
  settings.window = 7;
  settings.camera_model = 2;
  settings.fast = settings.focal = settings.principal_point =
      settings.distortion = 1;
  EXPECT_EQ(ProgramArguments("Tavrin"),
            AtRunTokens(settings, Path("p/工程1.xml"), 1));
  // The chosen pairing settings are kept in the features step's tooltip.
  EXPECT_EQ(Tree()->topLevelItem(1)->child(0)->toolTip(0).toStdString(),
            "配对模式：序列 序列模式图片数:10");
  Poll();
  // The failed run records the settings it ran with.
  EXPECT_EQ(StepTexts(1), std::vector<std::string>{"1特征点 失败"});
}

TEST_F(NimbrelJobTest, WithoutTheDenseProgramNoDenseRunStarts) {
  OpenProject(3, {Recon(2, {kFeaturesDone, kAdjustmentDone2})});
  const std::string project_file = Contents(Path("p/工程.prj"));
  AcceptDialog();
  Tree()->setCurrentItem(Tree()->topLevelItem(1));
  // DenseProgramInstalled is checked before the settings dialog, so no dialog runs and neither the
  // tree nor 工程.prj changes.
  ProductMVS();
  // kDenseProgramMissingMessage followed by the program folder in native separators.
  const std::string message = "程序文件夹中没有找到Dovrel：" + Path("bin");
  EXPECT_EQ(dialogs_.messages, std::vector<std::string>{message});
  EXPECT_EQ(LastLogLine(), message);
  EXPECT_TRUE(dialogs_.ran.empty());
  EXPECT_EQ(StepTexts(1), (std::vector<std::string>{
                              "1特征点 成功", "2光束平差 成功 模型数:2"}));
  EXPECT_EQ(Contents(Path("p/工程.prj")), project_file);
  EXPECT_FALSE(JobRunning());
  EXPECT_FALSE(QueuesExist());
  EXPECT_EQ(LockableControls(), Unlocked());
}

TEST_F(NimbrelJobTest, DenseRunStagesAndItsCommandLine) {
  OpenProject(3, {Recon(2, {kFeaturesDone, kAdjustmentDone2}),
                  Recon(5, {kFeaturesDone, kAdjustmentDone2, kDenseDone})});
  InstallFakeProgram("Dovrel", {"record 3 1 2 0", "record 16",
                                "record 17 2 6 0 0 0 0", "wait_stop honour"});
  // On the photo root there is nothing to densify.
  Tree()->setCurrentItem(Tree()->topLevelItem(0));
  // The photo root has index 0, for which ProductMVS shows kNoReconSelectedMessage and starts
  // nothing.
  ProductMVS();
  EXPECT_EQ(dialogs_.messages,
            std::vector<std::string>{"请点击左侧\"导航\"里的重建项目"});
  EXPECT_TRUE(dialogs_.ran.empty());

  // After the bundle adjustment: the dense cloud, stage box disabled.
  bool stage_enabled = true;
  int stage_index = -1;
  AcceptDialog([&](QDialog* dialog) {
    auto* stage = dialog->findChild<QComboBox*>("comboBox");
    stage_enabled = stage->isEnabled();
    stage_index = stage->currentIndex();
    Choose(dialog, "comboBox_2", 1);
  });
  Tree()->setCurrentItem(Tree()->topLevelItem(1));
  // LockFolderForDenseRun takes the project folder's lock, which StartJob hands to the job to hold
  // while it runs.
  ProductMVS();
  EXPECT_FALSE(stage_enabled);
  EXPECT_EQ(stage_index, 0);
  EXPECT_EQ(LastLogLine(), "执行MVS");
  EXPECT_EQ(LockableControls()["pushButton_cancel"], true);
  EXPECT_EQ(StepTexts(1).back(), "3密集点云 生成中");
  WaitForRecords(3);
  MvsStepSettings ply;
  ply.format = 1;
  const std::vector<std::string> arguments = ProgramArguments("Dovrel");
  // DenseRunTokens of the chosen settings, 工程2.xml, number 2 and the model count DenseModelCountOf
  // read from the stored steps.
  EXPECT_EQ(arguments, DenseRunTokens(ply, Path("p/工程2.xml"), 2, 2));
  ASSERT_EQ(arguments.size(), 27u);
  EXPECT_EQ(arguments[4], "0");
  EXPECT_EQ(arguments[20], "ply");
  Poll();
  EXPECT_EQ(Info(), "MVS完成");
  EXPECT_EQ(Progress(), 100);
  const std::vector<std::string> steps = {"1特征点 成功",
                                          "2光束平差 成功 模型数:2",
                                          "3密集点云 成功", "4网格和纹理 成功"};
  EXPECT_EQ(StepTexts(1), steps);
  // StepTexts takes a tree index and SavedStepTexts a reconstruction number: 重建2 stands at index
  // 1.
  EXPECT_EQ(SavedStepTexts(2), steps);
  EXPECT_EQ(LockableControls(), Unlocked());
  EXPECT_EQ(
      LogLinesAfter("执行MVS"),
      (std::vector<std::string>{"MVS完成", "运行记录：" + Path("p/MVS2.log")}));
  EXPECT_TRUE(boost::filesystem::exists(Path("p/MVS2.log")));

  // Once the dense cloud exists: the mesh stage, preselected and free.
  InstallFakeProgram("Dovrel", {"exit 0"});
  AcceptDialog([&](QDialog* dialog) {
    auto* stage = dialog->findChild<QComboBox*>("comboBox");
    stage_enabled = stage->isEnabled();
    stage_index = stage->currentIndex();
  });
  // Index 2 is 重建5, which already has its dense cloud.
  Tree()->setCurrentItem(Tree()->topLevelItem(2));
  ProductMVS();
  EXPECT_TRUE(stage_enabled);
  EXPECT_EQ(stage_index, 1);
  EXPECT_EQ(StepTexts(2),
            (std::vector<std::string>{"1特征点 成功", "2光束平差 成功 模型数:2",
                                      "3密集点云 成功", "4网格和纹理 生成中"}));
  WaitForProgramEnd();
  EXPECT_EQ(ProgramArguments("Dovrel")[4], "1");
  EXPECT_EQ(ProgramArguments("Dovrel")[25], "5");
  Poll();
  // The program ended without records, so the mesh step is failed.
  EXPECT_EQ(Info(), "MVS失败");
  EXPECT_EQ(StepTexts(2).back(), "4网格和纹理 失败");
}

TEST_F(NimbrelJobTest, AFailedFinalRecordFailsTheStepStillRunning) {
  OpenProject(3, {Recon(2, {kFeaturesDone, kAdjustmentDone2})});
  const std::string error =
      "Error: could not write " + Path("p/kpd3.txt") + ": Is a directory";
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> scenario;
    int recon_index;  // 0: a new reconstruction
    bool sparse;
    int recon_number;
    std::vector<std::string> steps;
  };
  // The new reconstruction in the first case takes number 3, the one after 重建2.
  const Case kCases[] = {
      {"AT run before its features are done",
       "Tavrin",
       {"record 0 1 3", "eprint " + error, "record 15 0 0", "wait_stop honour"},
       0,
       true,
       3,
       {"1特征点 失败", "2光束平差 失败 模型数:0"}},
      {"dense run before its point cloud is done",
       "Dovrel",
       {"record 3 1 2 0", "eprint " + error, "record 17 0 0",
        "wait_stop honour"},
       1,
       false,
       2,
       {"1特征点 成功", "2光束平差 成功 模型数:2", "3密集点云 失败",
        "4网格和纹理 失败"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    InstallFakeProgram(c.program, c.scenario);
    Tree()->setCurrentItem(Tree()->topLevelItem(c.recon_index));
    AcceptDialog();
    if (c.sparse) {
      ProductSFM();
    } else {
      ProductMVS();
    }
    WaitForRecords(2);
    Poll();
    EXPECT_EQ(Info(), c.sparse ? "AT失败" : "MVS失败");
    // A new reconstruction is added after 重建2, so it stands at index 2.
    const int index = c.recon_index == 0 ? 2 : c.recon_index;
    EXPECT_EQ(StepTexts(index), c.steps);
    EXPECT_EQ(SavedStepTexts(c.recon_number), c.steps);
    const std::vector<std::string> log =
        LogLinesAfter(c.sparse ? "执行AT" : "执行MVS");
    // The program's error output is among the failure lines, indented by two spaces.
    EXPECT_NE(std::find(log.begin(), log.end(), "  " + error), log.end());
  }
  // A reopened project reads the failures, and a re-run of the failed AT
  // starts with the features again.
  MakeWindow(5000);
  ReopenProject();
  EXPECT_EQ(StepTexts(2), kCases[0].steps);
  EXPECT_EQ(StepTexts(1), kCases[1].steps);
  std::map<std::string, bool> enabled;
  std::map<std::string, int> index;
  LookAtStageAndPairingBoxesAndCancel(&dialogs_, &enabled, &index);
  Tree()->setCurrentItem(Tree()->topLevelItem(2));
  ProductSFM();
  // The features failed, so the re-run of 重建3 starts with them and leaves the stage box locked.
  EXPECT_FALSE(enabled["comboBox_1"]);
  EXPECT_EQ(index["comboBox_1"], 0);
  EXPECT_TRUE(enabled["comboBox_2"]);
}

TEST_F(NimbrelJobTest, TheRunPageShowsTheSelectedReconstructionsOwnRun) {
  OpenProject(3, {Recon(1, {kFeaturesDone}), Recon(3, {kFeaturesDone})});
  InstallFakeProgram("Tavrin", {"record 0 1 2", "wait_stop honour"});
  Tree()->setCurrentItem(Tree()->topLevelItem(2));
  AcceptDialog();
  ProductSFM();
  WaitForRecords(1);
  Poll();
  CancelProduct();
  const std::string time = ElapsedText();
  ASSERT_NE(time, "");
  struct Case {
    int recon_index;
    int progress;
    std::string info;
    std::string time;
  };
  // 重建1 has no run of this session; 重建3 keeps its own after another
  // was shown.
  const Case kCases[] = {{1, 0, "", ""},
                         {2, 7, "用户取消", time},
                         {0, 0, "", ""},
                         {2, 7, "用户取消", time}};
  for (const Case& c : kCases) {
    Tree()->setCurrentItem(Tree()->topLevelItem(c.recon_index));
    EXPECT_EQ(Progress(), c.progress) << c.recon_index;
    EXPECT_EQ(Info(), c.info) << c.recon_index;
    EXPECT_EQ(ElapsedText(), c.time) << c.recon_index;
  }
}

TEST_F(NimbrelJobTest, AProjectFolderThatTakesNoFilesStartsNothing) {
  // Permission bits do not stop root: root makes the folder read-only by a
  // mount.
  const bool root = geteuid() == 0;
  if (root) {
    ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE(
        "no way to make a folder read-only for root");
  }
  OpenProject(3, {Recon(1, {kFeaturesDone})});
  InstallFakeProgram("Tavrin", {"exit 0"});
  InstallFakeProgram("Dovrel", {"exit 0"});
  const std::string project = Path("p");
  const std::string saved_tree = Contents(Path("p/工程.prj"));
  std::string reason;
  int error = 0;
  if (root) {
    ASSERT_TRUE(MountReadOnly(project, &reason)) << reason;
    reason = "Read-only file system";
    error = EROFS;
  } else {
    ASSERT_EQ(chmod(project.c_str(), 0555), 0);
    reason = "Permission denied";
    error = EACCES;
  }
  AcceptDialog();
  // A new reconstruction, an AT run and a dense run of 重建1.
  const std::vector<std::function<void()>> starts = {
      [&] {
        Tree()->setCurrentItem(Tree()->topLevelItem(0));
        ProductSFM();
      },
      [&] {
        Tree()->setCurrentItem(Tree()->topLevelItem(1));
        ProductSFM();
      },
      [&] { ProductMVS(); }};
  for (const auto& start : starts) start();
  // The folder is made writable again before the checks, so they can read the project.
  if (root) {
    UnmountReadOnly(project);
  } else {
    chmod(project.c_str(), 0755);
  }
  const std::string message =
      ProjectFolderNotWritableText(QString::fromStdString(project),
                                   QString::fromStdString(reason), error)
          .toStdString();
  // The same folder message for all three starts, with the errno the probe met.
  EXPECT_EQ(dialogs_.messages, std::vector<std::string>(3, message));
  EXPECT_EQ(LastLogLine(), message);
  EXPECT_TRUE(dialogs_.ran.empty()) << "no settings asked";
  EXPECT_FALSE(boost::filesystem::exists(Path("bin/Tavrin.args")));
  EXPECT_FALSE(boost::filesystem::exists(Path("bin/Dovrel.args")));
  EXPECT_EQ(Tree()->topLevelItemCount(), 2);
  EXPECT_EQ(Contents(Path("p/工程.prj")), saved_tree);
  EXPECT_FALSE(JobRunning());
  EXPECT_EQ(LockableControls(), Unlocked());
}

TEST_F(NimbrelJobTest, ALogFileThatCannotBeMadeIsNamedAndStartsNothing) {
  OpenProject(3, {Recon(1, {kFeaturesDone})});
  InstallFakeProgram("Tavrin", {"exit 0"});
  // The folder takes files, but where the log goes lies a folder.
  boost::filesystem::create_directories(Path("p/AT1.log"));
  Tree()->setCurrentItem(Tree()->topLevelItem(1));
  AcceptDialog();
  ProductSFM();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  const std::string start = "无法创建运行记录文件“" + Path("p/AT1.log") + "”（";
  EXPECT_EQ(dialogs_.messages[0].rfind(start, 0), 0u) << dialogs_.messages[0];
  // The message names the run as not started, not as a program that failed to start.
  EXPECT_NE(dialogs_.messages[0].find("计算没有开始"), std::string::npos);
  EXPECT_EQ(dialogs_.messages[0].find("无法启动计算程序"), std::string::npos);
  EXPECT_EQ(LastLogLine(), dialogs_.messages[0]);
  EXPECT_FALSE(boost::filesystem::exists(Path("bin/Tavrin.args")));
  // ReleaseClaim put the stored steps back, so 重建1 still shows its done features.
  EXPECT_EQ(StepTexts(1), std::vector<std::string>{"1特征点 成功"});
  EXPECT_FALSE(JobRunning());
}

TEST_F(NimbrelJobTest, ALogThatTakesNoMoreLinesIsNamedAndStartsNothing) {
  // Permission bits do not stop root: root makes the log read-only by a
  // mount.
  const bool root = geteuid() == 0;
  if (root) {
    ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE(
        "no way to make a file read-only for root");
  }
  OpenProject(3, {Recon(1, {kFeaturesDone})});
  InstallFakeProgram("Tavrin", {"exit 0"});
  const std::string log = Path("p/AT1.log");
  // An earlier run's log is already there, so RegularFileAt is true and RunLogNotWritableText gets
  // log_there set.
  Write("p/AT1.log", "an earlier run\n");
  std::string reason;
  if (root) {
    ASSERT_TRUE(MountReadOnly(log, &reason)) << reason;
    reason = "Read-only file system";
  } else {
    ASSERT_EQ(chmod(log.c_str(), 0444), 0);
    reason = "Permission denied";
  }
  Tree()->setCurrentItem(Tree()->topLevelItem(1));
  AcceptDialog();
  ProductSFM();
  if (root) {
    UnmountReadOnly(log);
  } else {
    chmod(log.c_str(), 0644);
  }
  const std::string message =
      RunLogNotWritableText(QString::fromStdString(log),
                            QString::fromStdString(reason), true)
          .toStdString();
  EXPECT_EQ(dialogs_.messages, std::vector<std::string>{message});
  EXPECT_EQ(LastLogLine(), message);
  // The earlier log keeps its content; no start line was added.
  EXPECT_EQ(Contents(log), "an earlier run\n");
  EXPECT_FALSE(boost::filesystem::exists(Path("bin/Tavrin.args")));
  EXPECT_EQ(StepTexts(1), std::vector<std::string>{"1特征点 成功"});
  EXPECT_FALSE(JobRunning());
}

}  // namespace
}  // namespace zephal
