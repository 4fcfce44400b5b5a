// Engine and dense runs from the main window, with a stand-in program that
// speaks the status protocol from a scenario.

#include <signal.h>
#include <sys/stat.h>

#include <QScrollBar>
#include <algorithm>
#include <cerrno>
#include <utility>

#include "gui/core/at_run.h"
#include "gui/core/dense_run.h"
#include "gui/core/file_problems.h"
#include "gui/nimbrel_job_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

ProjectTreeEntry Recon(int number, const std::vector<StepValues>& steps) {
  ProjectTreeEntry entry;
  entry.number = number;
  for (size_t i = 0; i < steps.size(); ++i) {
    entry.steps.push_back(MakeStepItem(static_cast<int>(i) + 1, steps[i]));
  }
  return entry;
}

// Step values: status first, then the level's own values.
const StepValues kFeaturesDone = {kStepDone, 1, 7, 0, 0, 0, 0};
const StepValues kAdjustmentFailed = {kStepFailed, 0, 0, 0, 0, 0, 0};
const StepValues kAdjustmentDone2 = {kStepDone, 0, 0, 2, 0, 0, 0};
const StepValues kDenseDone = {kStepDone, 0, 0, 0, 0, 0, 0};

TEST_F(NimbrelJobTest, IdleWindowHasNoJobAndCancelDoesNothing) {
  EXPECT_FALSE(JobRunning());
  EXPECT_FALSE(TimerActive());
  OpenProject(3, {});
  EXPECT_FALSE(JobRunning());
  EXPECT_EQ(LockableControls(), Unlocked());
  const std::string log = LastLogLine();
  CancelProduct();
  EXPECT_EQ(LastLogLine(), log);
  EXPECT_EQ(StepTexts(0), std::vector<std::string>());
}

TEST_F(NimbrelJobTest,
       OnePollHandlesQueuedRecordsInOrderAndStopsAtTheFinalOne) {
  OpenProject(3, {});
  InstallFakeProgram(
      "Tavrin", {"record 0 3 40", "record 1 2 3", "record 14 1 0",
                 "record 15 2 4 30 40", "record 1 1 1", "wait_stop honour"});
  AcceptDialog();
  ProductSFM();
  EXPECT_EQ(dialogs_.ran, std::vector<std::string>{"Dialog_AT 设置"});
  EXPECT_EQ(LockableControls(), Locked());
  EXPECT_TRUE(TimerActive());
  EXPECT_EQ(Info(), "正在计算中");
  EXPECT_EQ(LastLogLine(), "执行AT");
  EXPECT_EQ(Tree()->topLevelItem(1)->text(0).toStdString(), "重建1");
  EXPECT_EQ(CurrentRecon(), 1);
  EXPECT_EQ(StepTexts(1), std::vector<std::string>{"1特征点 生成中"});
  EXPECT_EQ(SavedStepTexts(1), std::vector<std::string>{"1特征点 生成中"});
  EXPECT_EQ(Contents(Path("p/工程1.xml")), Contents(Path("p/工程.xml")));

  WaitForRecords(5);
  EXPECT_EQ(ProgramArguments("Tavrin"),
            AtRunTokens(SfmStepSettings(), Path("p/工程1.xml"), 1));
  Poll();
  // The record behind the final one (matching progress 55) was dropped.
  EXPECT_EQ(Info(), "AT完成");
  EXPECT_EQ(Progress(), 100);
  const std::vector<std::string> steps = {"1特征点 成功",
                                          "2光束平差 成功 模型数:2"};
  EXPECT_EQ(StepTexts(1), steps);
  EXPECT_EQ(SavedStepTexts(1), steps);
  EXPECT_FALSE(JobRunning());
  EXPECT_FALSE(TimerActive());
  EXPECT_FALSE(QueuesExist());
  EXPECT_EQ(LockableControls(), Unlocked());
  // The program saw the stop request and ended by itself.
  EXPECT_TRUE(boost::filesystem::exists(Path("bin/Tavrin.stopped")));
  EXPECT_EQ(
      LogLinesAfter("执行AT"),
      (std::vector<std::string>{"AT完成", "运行记录：" + Path("p/AT1.log")}));

  // A new reconstruction has not run: the run page shows no run.
  Tree()->setCurrentItem(Tree()->topLevelItem(0));
  EXPECT_EQ(Progress(), 0);
  EXPECT_EQ(Info(), "");
}

TEST_F(NimbrelJobTest, TheProgramsOutputIsKeptAndAFailureSaysWhy) {
  OpenProject(3, {});
  // A run that ends with its final record but no model.
  InstallFakeProgram("Tavrin", {"print Loading 3 photographs", "record 14 1 0",
                                "eprint   No good initial image pair found.  ",
                                "record 15 2", "wait_stop honour"});
  AcceptDialog();
  ProductSFM();
  WaitForRecords(2);
  Poll();
  EXPECT_EQ(Info(), "AT失败");
  const std::string log_file = Path("p/AT1.log");
  EXPECT_EQ(LogLinesAfter("执行AT"),
            (std::vector<std::string>{"AT失败", "  Loading 3 photographs",
                                      "  No good initial image pair found.",
                                      "运行记录：" + log_file}));
  EXPECT_EQ(Contents(log_file),
            "Loading 3 photographs\n  No good initial image pair found.  \n");

  // A second run of the same reconstruction replaces its log.
  InstallFakeProgram("Tavrin", {"print Registered 3 of 3", "record 15 2 1 3",
                                "wait_stop honour"});
  AcceptDialog([](QDialog* dialog) { Choose(dialog, "comboBox_1", 1); });
  ProductSFM();
  WaitForRecords(1);
  Poll();
  // A successful run names its log too.
  EXPECT_EQ(LogLinesAfter("执行AT"),
            (std::vector<std::string>{"AT完成", "运行记录：" + log_file}));
  EXPECT_EQ(Contents(log_file), "Registered 3 of 3\n");
}

TEST_F(NimbrelJobTest, ProgramThatEndsWithoutAFinalRecordFailsTheRun) {
  struct Case {
    const char* what;
    std::vector<std::string> scenario;  // empty: no program at all
    std::vector<std::string> steps;
    // As a reopened project shows them, where that differs.
    std::vector<std::string> saved_steps;
    // The log pane after "执行AT": why it failed, then the program's last
    // error lines; the log's path follows.
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"exit code 3 before any record",
       {"print Loading 3 photographs", "eprint Error: no input file",
        "print Stopped", "exit 3"},
       {"1特征点 失败"},
       {},
       {"AT失败：计算程序未报告结果就结束了（退出码3）",
        "  Error: no input file"}},
      {"crash before any record",
       {"crash"},
       {"1特征点 失败"},
       {},
       {"AT失败：计算程序被信号6终止"}},
      {"missing program", {}, {"1特征点 失败"}, {}, {}},
      {"records, then exit code 1",
       {"record 0 1 2", "print Extracting photo 1", "exit 1"},
       {"1特征点 失败"},
       {},
       {"AT失败：计算程序未报告结果就结束了（退出码1）",
        "  Extracting photo 1"}},
      {"features done, then exit code 3",
       {"record 14 1 0", "exit 3"},
       {"1特征点 成功", "2光束平差 失败"},
       {"1特征点 成功", "2光束平差 失败 模型数:0"},
       {"AT失败：计算程序未报告结果就结束了（退出码3）"}},
  };
  OpenProject(3, {});
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boost::filesystem::remove(Path("bin/Tavrin"));
    if (!c.scenario.empty()) InstallFakeProgram("Tavrin", c.scenario);
    Tree()->setCurrentItem(Tree()->topLevelItem(0));
    AcceptDialog();
    ProductSFM();
    ++number;
    ASSERT_EQ(CurrentRecon(), number);
    WaitForProgramEnd();
    Poll();
    EXPECT_EQ(Info(), "AT失败");
    EXPECT_EQ(Progress(), 100);
    EXPECT_EQ(StepTexts(number), c.steps);
    EXPECT_EQ(SavedStepTexts(number),
              c.saved_steps.empty() ? c.steps : c.saved_steps);
    const std::vector<std::string> log = LogLinesAfter("执行AT");
    const std::string log_file = Path("p/AT" + std::to_string(number) + ".log");
    if (c.scenario.empty()) {
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log[0].rfind("AT失败：无法启动计算程序：", 0), 0u) << log[0];
    } else {
      std::vector<std::string> expected = c.log;
      expected.push_back("运行记录：" + log_file);
      EXPECT_EQ(log, expected);
    }
    EXPECT_FALSE(JobRunning());
    EXPECT_FALSE(TimerActive());
    EXPECT_FALSE(QueuesExist());
    EXPECT_EQ(LockableControls(), Unlocked());
  }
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
  EXPECT_EQ(ElapsedText().rfind("0小时0分", 0), 0u) << ElapsedText();
  EXPECT_TRUE(JobRunning());
  EXPECT_TRUE(QueuesExist());
  EXPECT_EQ(LockableControls(), Locked());
  // A second start while the job runs does nothing at all.
  ProductSFM();
  ProductMVS();
  EXPECT_EQ(dialogs_.ran.size(), 1u);
  EXPECT_TRUE(QueuesExist());
  EXPECT_EQ(Tree()->topLevelItemCount(), 2);
  CancelProduct();
  EXPECT_TRUE(boost::filesystem::exists(Path("bin/Tavrin.stopped")));
  EXPECT_EQ(Info(), "用户取消");
  EXPECT_EQ(
      LogLinesAfter("执行AT"),
      (std::vector<std::string>{"取消运算", "运行记录：" + Path("p/AT1.log")}));
  // The bar keeps its value.
  EXPECT_EQ(Progress(), 7);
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

TEST_F(NimbrelJobTest, CancelKillsAProgramThatIgnoresTheStopRequest) {
  MakeWindow(/*stop_wait_ms=*/300);
  OpenProject(3, {});
  InstallFakeProgram("Tavrin", {"record 0 1 2", "wait_stop ignore"});
  AcceptDialog();
  ProductSFM();
  WaitForRecords(1);
  const pid_t pid = ProgramId();
  ASSERT_GT(pid, 0);
  CancelProduct();
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_FALSE(boost::filesystem::exists(Path("bin/Tavrin.stopped")));
  EXPECT_EQ(Info(), "用户取消");
  EXPECT_EQ(StepTexts(1), std::vector<std::string>{"1特征点 用户取消"});
  EXPECT_FALSE(JobRunning());
  EXPECT_EQ(LockableControls(), Unlocked());
}

TEST_F(NimbrelJobTest, QueuesThatCannotBeCreatedStartNothing) {
  const StatusQueueNames own_names = names_;
  for (const bool in_use : {false, true}) {
    SCOPED_TRACE(in_use ? "names in use by another run" : "refused name");
    std::unique_ptr<StatusQueuesLock> other_run;
    names_ = own_names;
    if (in_use) {
      other_run = StatusQueuesLock::Acquire(names_);
      ASSERT_NE(other_run, nullptr);
    } else {
      // A slash inside a queue name is refused by the system (the test
      // holds no lock for it: the queues themselves are refused).
      names_.status = "zephal/no_such_folder/receive";
    }
    lock_job_queues_ = in_use;
    dialogs_.messages.clear();
    MakeWindow(5000);
    OpenProject(3, {});
    InstallFakeProgram("Tavrin", {"exit 0"});
    boost::filesystem::remove(Path("bin/Tavrin.args"));
    AcceptDialog();
    ProductSFM();
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    if (in_use) {
      // Plain words: no queue names, no lock file.
      EXPECT_EQ(dialogs_.messages[0],
                "这台计算机上的另一个计算正在使用计算程序，"
                "请等它结束后再重新开始。");
    } else {
      EXPECT_EQ(
          dialogs_.messages[0].rfind("无法创建与计算程序通信的消息队列：", 0),
          0u);
    }
    EXPECT_EQ(LastLogLine(), dialogs_.messages[0]);
    EXPECT_EQ(Tree()->topLevelItemCount(), 1);
    EXPECT_FALSE(boost::filesystem::exists(Path("p/工程1.xml")));
    EXPECT_FALSE(boost::filesystem::exists(Path("bin/Tavrin.args")));
    EXPECT_FALSE(JobRunning());
    EXPECT_EQ(LockableControls(), Unlocked());
    // The other run's queues (here: none) are left alone.
    EXPECT_FALSE(QueuesExist());
  }
  names_ = own_names;
  lock_job_queues_ = true;
}

TEST_F(NimbrelJobTest, NewReconstructionTakesTheNextNumberAndAFreshInputFile) {
  OpenProject(3, {Recon(1, {kFeaturesDone}), Recon(3, {kFeaturesDone})});
  // Left by an earlier reconstruction 4 whose files were not all deleted.
  Write("p/工程4.xml", "stale photographs");
  InstallFakeProgram("Tavrin", {"exit 0"});
  AcceptDialog();
  Tree()->setCurrentItem(Tree()->topLevelItem(0));
  ProductSFM();
  ASSERT_EQ(Tree()->topLevelItemCount(), 4);
  EXPECT_EQ(Tree()->topLevelItem(3)->text(0).toStdString(), "重建4");
  EXPECT_EQ(Tree()->currentItem(), Tree()->topLevelItem(3));
  EXPECT_EQ(CurrentRecon(), 3);
  EXPECT_EQ(Contents(Path("p/工程4.xml")), Contents(Path("p/工程.xml")));
  WaitForProgramEnd();
  EXPECT_EQ(ProgramArguments("Tavrin").back(), "4");
  Poll();
}

TEST_F(NimbrelJobTest,
       NewReconstructionWhoseInputFileCannotBeMadeStartsNothing) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string message;
  };
  const Case kCases[] = {
      {"a folder where the copy goes",
       [this] {
         boost::filesystem::create_directories(Path("p/工程1.xml/kept"));
       },
       SaveFailedText(QString::fromStdString(Path("p/工程1.xml")),
                      "Is a directory", OldFileAfterSave::kNone,
                      QString::fromUtf8(kRunNotStartedSentence))
           .toStdString()},
      {"the project's own input file gone",
       [this] { boost::filesystem::remove(Path("p/工程.xml")); },
       ReadFailedText(QString::fromStdString(Path("p/工程.xml")),
                      "No such file or directory",
                      QString::fromUtf8(kRunNotStartedSentence))
           .toStdString()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MakeWindow(5000);
    dialogs_.messages.clear();
    OpenProject(3, {});
    InstallFakeProgram("Tavrin", {"exit 0"});
    c.arrange();
    AcceptDialog();
    ProductSFM();
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(LastLogLine(), c.message);
    EXPECT_EQ(Tree()->topLevelItemCount(), 1);
    EXPECT_FALSE(boost::filesystem::exists(Path("bin/Tavrin.args")));
    EXPECT_FALSE(JobRunning());
    EXPECT_FALSE(QueuesExist());
    EXPECT_EQ(LockableControls(), Unlocked());
    boost::filesystem::remove_all(Path("p"));
  }
}

TEST_F(NimbrelJobTest, NewReconstructionNeedsThreePhotographs) {
  OpenProject(2, {});
  AcceptDialog();
  ProductSFM();
  EXPECT_EQ(dialogs_.messages,
            std::vector<std::string>{
                "加入的图片数量不能小于三张，请点击图片标签进行添加"});
  EXPECT_TRUE(dialogs_.ran.empty());
  EXPECT_EQ(Tree()->topLevelItemCount(), 1);
}

// Notes the enabled state and index of the stage and pairing boxes of the
// AT settings dialog, then cancels it.
void LookAtStageAndPairingBoxesAndCancel(FakeUserDialogs* dialogs,
                                         std::map<std::string, bool>* enabled,
                                         std::map<std::string, int>* index) {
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
  ProductSFM();
  EXPECT_EQ(enabled, (std::map<std::string, bool>{{"comboBox_1", true},
                                                  {"comboBox_2", false},
                                                  {"comboBox_3", false}}));
  EXPECT_EQ(index,
            (std::map<std::string, int>{
                {"comboBox_1", 1}, {"comboBox_2", 1}, {"comboBox_3", 7}}));
  EXPECT_EQ(Contents(Path("p/工程.prj")), project_file);
  EXPECT_EQ(StepTexts(1).size(), 2u);
  EXPECT_FALSE(JobRunning());

  // Accepted as offered: bundle adjustment alone on the stored window.
  AcceptDialog();
  ProductSFM();
  WaitForProgramEnd();
  std::vector<std::string> arguments = ProgramArguments("Tavrin");
  ASSERT_EQ(arguments.size(), 35u);
  EXPECT_EQ(arguments[2], "4");
  EXPECT_EQ(arguments[33], "10");
  EXPECT_EQ(arguments[34], "3");
  EXPECT_EQ(StepTexts(1), (std::vector<std::string>{
                              "1特征点 成功", "2光束平差 生成中 模型数:0"}));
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
  SfmStepSettings settings;
  settings.pairing = 1;
  settings.window = 7;
  settings.camera_model = 2;
  settings.fast = settings.focal = settings.principal_point =
      settings.distortion = 1;
  EXPECT_EQ(ProgramArguments("Tavrin"),
            AtRunTokens(settings, Path("p/工程1.xml"), 1));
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
  ProductMVS();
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
  EXPECT_EQ(Info(), "MVS失败");
  EXPECT_EQ(StepTexts(2).back(), "4网格和纹理 失败");
}

TEST_F(NimbrelJobTest, AFailedRunShowsWhyFromItsLogAndScrollsToIt) {
  OpenProject(3, {});
  std::vector<std::string> scenario;
  std::vector<std::string> skipped;
  for (int i = 1; i <= 12; ++i) {
    skipped.push_back("WARNING: Skipping photograph [" + std::to_string(i) +
                      "/14] /p/" + std::to_string(i) +
                      ".jpg: the file does not exist.");
    scenario.push_back("eprint   " + skipped.back());
  }
  const std::string error =
      "Error: could not write /p/kp13.txt: No space left on device";
  scenario.insert(scenario.end(), {"eprint " + error, "print The run failed.",
                                   "record 15 2", "wait_stop honour"});
  InstallFakeProgram("Tavrin", scenario);
  // A long log pane, so that its end lies below the visible lines.
  window_->show();
  for (int i = 0; i < 50; ++i) LogPane()->addItem("earlier line");
  AcceptDialog();
  ProductSFM();
  WaitForRecords(1);
  Poll();
  std::vector<std::string> expected = {"AT失败"};
  for (size_t i = 0; i < 10; ++i) expected.push_back("  " + skipped[i]);
  expected.push_back("  ……另有2张照片被跳过，详见运行记录");
  expected.push_back("  " + error);
  expected.push_back("运行记录：" + Path("p/AT1.log"));
  EXPECT_EQ(LogLinesAfter("执行AT"), expected);
  const QScrollBar* scroll = LogPane()->verticalScrollBar();
  EXPECT_GT(scroll->maximum(), 0);
  EXPECT_EQ(scroll->value(), scroll->maximum());
}

TEST_F(NimbrelJobTest, EveryRunsEndNamesTheSkippedPhotographsAndTheCount) {
  std::vector<std::string> skipping;
  std::vector<std::string> shown;
  for (int i = 1; i <= 12; ++i) {
    const std::string warning = "WARNING: Skipping photograph [" +
                                std::to_string(i) + "/14] /p/" +
                                std::to_string(i) + ".jpg: not a picture.";
    skipping.push_back("eprint   " + warning);
    if (i <= 10) shown.push_back("  " + warning);
  }
  shown.push_back("  ……另有2张照片被跳过，详见运行记录");
  struct Case {
    const char* what;
    std::vector<std::string> scenario;  // after the skipping warnings
    bool cancel;
    std::string outcome;
    std::string used;
  };
  const Case kCases[] = {
      {"done",
       {"print Photographs used: 2 of the 14 listed; 12 gave no features "
        "(see the warnings above).",
        "record 14 1 0", "record 15 2 3 2", "wait_stop honour"},
       false,
       "AT完成",
       "Photographs used: 2 of the 14 listed; 12 gave no features (see the "
       "warnings above)."},
      {"cancelled",
       {"record 0 12 14", "wait_stop continue", "print Stopped by the user.",
        "print Photographs used: 0 of the 14 listed; 12 gave no features (see "
        "the warnings above); 2 not reached (the run was stopped).",
        "exit 1"},
       true,
       "取消运算",
       "Photographs used: 0 of the 14 listed; 12 gave no features (see the "
       "warnings above); 2 not reached (the run was stopped)."},
  };
  OpenProject(3, {});
  int number = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> scenario = skipping;
    scenario.insert(scenario.end(), c.scenario.begin(), c.scenario.end());
    InstallFakeProgram("Tavrin", scenario);
    Tree()->setCurrentItem(Tree()->topLevelItem(0));
    AcceptDialog();
    ProductSFM();
    ++number;
    WaitForRecords(c.cancel ? 1 : 2);
    Poll();
    if (c.cancel) CancelProduct();
    std::vector<std::string> expected = {c.outcome};
    expected.insert(expected.end(), shown.begin(), shown.end());
    expected.push_back("  " + c.used);
    expected.push_back("运行记录：" +
                       Path("p/AT" + std::to_string(number) + ".log"));
    EXPECT_EQ(LogLinesAfter("执行AT"), expected);
    EXPECT_FALSE(JobRunning());
  }
}

TEST_F(NimbrelJobTest, EveryLineAddedToTheLogPaneScrollsItToTheEnd) {
  OpenProject(3, {});
  InstallFakeProgram("Tavrin", {"record 0 1 2", "wait_stop honour"});
  // A pane long enough to scroll.
  window_->show();
  for (int i = 0; i < 50; ++i) LogPane()->addItem("earlier line");
  QScrollBar* scroll = LogPane()->verticalScrollBar();
  AcceptDialog();
  const std::pair<std::string, std::function<void()>> kActions[] = {
      {"执行AT", [this] { ProductSFM(); }},
      {"取消运算", [this] { CancelProduct(); }},
      {"装载工程:p", [this] { ReopenProject(); }},
  };
  for (const auto& action : kActions) {
    SCOPED_TRACE(action.first);
    scroll->setValue(0);
    action.second();
    // The pane as it is drawn, after its pending layout.
    QCoreApplication::processEvents();
    const std::vector<std::string> lines = LogLinesAfter("earlier line");
    EXPECT_NE(std::find(lines.begin(), lines.end(), action.first), lines.end());
    EXPECT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    const QRect last =
        LogPane()->visualItemRect(LogPane()->item(LogPane()->count() - 1));
    EXPECT_TRUE(LogPane()->viewport()->rect().contains(last));
  }
}

TEST_F(NimbrelJobTest, AMessageBoxOpenWhileARecordIsHandledRunsNoPollInside) {
  // The timer fires inside a box's event loop only; the test polls once.
  job_poll_interval_ms_ = 10;
  MakeWindow(5000);
  OpenProject(3, {});
  // While the box is open, more records come than the status queue holds
  // (kStatusQueueCapacity), then the final one; a millisecond apart, where
  // the engine sends one every few seconds.
  std::vector<std::string> scenario = {"record 0 1 2", "record 14 1 0",
                                       "wait_ms 300"};
  for (int i = 1; i <= 150; ++i) {
    scenario.push_back("record 1 " + std::to_string(i) + " 150");
    scenario.push_back("wait_ms 1");
  }
  scenario.insert(scenario.end(), {"record 15 2 3 4", "wait_stop honour"});
  InstallFakeProgram("Tavrin", scenario);
  AcceptDialog();
  ProductSFM();
  ASSERT_TRUE(JobRunning());
  // From the features on, 工程.prj cannot be saved: a folder is in its way.
  boost::filesystem::remove(Path("p/工程.prj"));
  boost::filesystem::create_directories(Path("p/工程.prj/kept"));
  // A box stays open for many polls of the timer, as one a user reads.
  dialogs_.message_open_ms = 1500;
  std::vector<std::string> at_close;
  dialogs_.on_message_closed = [&] {
    at_close.push_back(Info() + " " + std::to_string(Progress()) +
                       (JobRunning() ? " running" : " ended"));
  };
  WaitForRecords(2);
  Poll();
  if (JobRunning()) {
    ADD_FAILURE() << "the final record was lost";
    CancelProduct();
    return;
  }
  // The box of the failed save at the features record closed before any
  // later record was handled.
  ASSERT_FALSE(at_close.empty());
  EXPECT_EQ(at_close[0], "特征提取和匹配完成 7 running");
  EXPECT_EQ(dialogs_.messages[0].rfind("无法保存", 0), 0u)
      << dialogs_.messages[0];
  EXPECT_NE(dialogs_.messages[0].find(Path("p/工程.prj")), std::string::npos);
  // Then every later record, the final one last.
  EXPECT_EQ(Info(), "AT完成");
  EXPECT_EQ(Progress(), 100);
  EXPECT_EQ(StepTexts(1), (std::vector<std::string>{
                              "1特征点 成功", "2光束平差 成功 模型数:1"}));
  EXPECT_EQ(LogLinesAfter("AT完成"),
            std::vector<std::string>{"运行记录：" + Path("p/AT1.log")});
  int outcomes = 0;
  for (int i = 0; i < LogPane()->count(); ++i) {
    outcomes += LogPane()->item(i)->text() == QString::fromUtf8("AT完成");
  }
  EXPECT_EQ(outcomes, 1);
  EXPECT_FALSE(JobRunning());
  EXPECT_FALSE(TimerActive());
  EXPECT_EQ(LockableControls(), Unlocked());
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
    const int index = c.recon_index == 0 ? 2 : c.recon_index;
    EXPECT_EQ(StepTexts(index), c.steps);
    EXPECT_EQ(SavedStepTexts(c.recon_number), c.steps);
    const std::vector<std::string> log =
        LogLinesAfter(c.sparse ? "执行AT" : "执行MVS");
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
  if (root) {
    ASSERT_TRUE(MountReadOnly(project, &reason)) << reason;
    reason = "Read-only file system";
  } else {
    ASSERT_EQ(chmod(project.c_str(), 0555), 0);
    reason = "Permission denied";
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
  if (root) {
    UnmountReadOnly(project);
  } else {
    chmod(project.c_str(), 0755);
  }
  const std::string message =
      ProjectFolderNotWritableText(QString::fromStdString(project),
                                   QString::fromStdString(reason))
          .toStdString();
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
  EXPECT_NE(dialogs_.messages[0].find("计算没有开始"), std::string::npos);
  EXPECT_EQ(dialogs_.messages[0].find("无法启动计算程序"), std::string::npos);
  EXPECT_EQ(LastLogLine(), dialogs_.messages[0]);
  EXPECT_FALSE(boost::filesystem::exists(Path("bin/Tavrin.args")));
  EXPECT_EQ(StepTexts(1), std::vector<std::string>{"1特征点 成功"});
  EXPECT_FALSE(JobRunning());
}

}  // namespace
}  // namespace zephal
