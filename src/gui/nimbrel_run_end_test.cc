// How a run's end reaches the main window: the steps in the tree and in
// 工程.prj, and what the log pane says, with a stand-in program that
// speaks the status protocol from a scenario.

#include <QApplication>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gui/core/at_run.h"
#include "gui/core/file_problems.h"
#include "gui/core/qt_file_opening.h"
#include "gui/core/run_log.h"
#include "gui/nimbrel_job_test_fixture.h"

namespace zephal {
namespace {

// A log file's output without the start lines of its runs, which go to
// `starts`, and the lines of the steps before them.
std::string OutputWithoutStartLines(const std::string& log,
                                    std::vector<std::string>* starts) {
  starts->clear();
  std::string output;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(kRunStartPrefix, 0) == 0) {
      starts->push_back(line);
    } else if (line.rfind(kRunStepsBeforePrefix, 0) != 0) {
      output += line + "\n";
    }
  }
  return output;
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
  const std::string first_run =
      "Loading 3 photographs\n  No good initial image pair found.  \n";
  // The output follows the run's start line, which names its command line.
  std::vector<std::string> starts;
  EXPECT_EQ(OutputWithoutStartLines(Contents(log_file), &starts), first_run);
  ASSERT_EQ(starts.size(), 1u);
  std::string command_line = JobCommandLineText(ProgramArguments("Tavrin"));
  command_line.pop_back();  // its closing blank
  EXPECT_EQ(starts[0].substr(starts[0].size() - command_line.size()),
            command_line);

  // A second run of the same reconstruction appends to its log, and the
  // pane reads its own lines alone.
  InstallFakeProgram("Tavrin", {"print Registered 3 of 3", "record 15 2 1 3",
                                "wait_stop honour"});
  AcceptDialog([](QDialog* dialog) { Choose(dialog, "comboBox_1", 1); });
  ProductSFM();
  WaitForRecords(1);
  Poll();
  // A successful run names its log too.
  EXPECT_EQ(LogLinesAfter("执行AT"),
            (std::vector<std::string>{"AT完成", "运行记录：" + log_file}));
  EXPECT_EQ(OutputWithoutStartLines(Contents(log_file), &starts),
            first_run + "Registered 3 of 3\n");
  EXPECT_EQ(starts.size(), 2u);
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

TEST_F(NimbrelJobTest, ARunAgainWhoseProgramCannotStartSaysSoAndKeepsAll) {
  OpenProject(3, {Recon(2, {kFeaturesDone, kAdjustmentDone2})});
  const std::vector<std::string> before = StepTexts(1);
  struct Case {
    const char* what;
    bool sparse;
    std::string outcome;
  };
  const Case kCases[] = {
      {"no engine in the program folder", true,
       "AT未运行：无法启动计算程序，重建2保持原样：cannot start \"" +
           Path("bin/Tavrin") + "\": No such file or directory"},
      {"a dense program that is no program", false,
       "MVS未运行：无法启动计算程序，重建2保持原样：cannot start \"" +
           Path("bin/Dovrel") + "\": Exec format error"},
  };
  // An empty file that may be run: the system cannot start it.
  Write("bin/Dovrel", "");
  boost::filesystem::permissions(Path("bin/Dovrel"),
                                 boost::filesystem::owner_all);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    dialogs_.messages.clear();
    Tree()->setCurrentItem(Tree()->topLevelItem(1));
    AcceptDialog();
    if (c.sparse) {
      ProductSFM();
    } else {
      ProductMVS();
    }
    ASSERT_TRUE(JobRunning());
    Poll();
    EXPECT_FALSE(JobRunning());
    EXPECT_EQ(Info(), c.sparse ? "AT未运行" : "MVS未运行");
    EXPECT_EQ(StepTexts(1), before);
    EXPECT_EQ(SavedStepTexts(2), before);
    const std::string log_file = Path(c.sparse ? "p/AT2.log" : "p/MVS2.log");
    const std::vector<std::string> lines = {c.outcome, "运行记录：" + log_file};
    EXPECT_EQ(LogLinesAfter(c.sparse ? "执行AT" : "执行MVS"), lines);
    EXPECT_EQ(dialogs_.messages,
              std::vector<std::string>{lines[0] + "\n" + lines[1]});
    EXPECT_EQ(LockableControls()["treeWidget"], true);
  }
}

TEST_F(NimbrelJobTest, AnEndThatCouldNotBeSavedReadsAsSeenAtTheNextOpen) {
  struct Case {
    bool sparse;
    const char* program;
    std::vector<std::string> scenario;
    size_t records;
    std::string info;
    std::vector<std::string> steps;  // as the window shows them at the end
    bool failed;                     // the log pane names why
  };
  const std::vector<std::string> kFailedLines = {
      "print Stage 2: feature extraction", "print The run failed."};
  const Case kCases[] = {
      {true,
       "Tavrin",
       {"record 0 1 3", kFailedLines[0], kFailedLines[1], "record 15 0 0",
        "wait_stop honour"},
       2,
       "AT失败",
       {"1特征点 失败", "2光束平差 失败 模型数:0"},
       true},
      {false,
       "Dovrel",
       {"record 3 1 2 0", kFailedLines[0], kFailedLines[1], "record 17 0 0",
        "wait_stop honour"},
       2,
       "MVS失败",
       {"1特征点 成功", "2光束平差 成功 模型数:2", "3密集点云 失败",
        "4网格和纹理 失败"},
       true},
      {false,
       "Dovrel",
       {"record 3 1 2 0", "record 16", "record 17 2 6 0 0 0 0",
        "wait_stop honour"},
       3,
       "MVS完成",
       {"1特征点 成功", "2光束平差 成功 模型数:2", "3密集点云 成功",
        "4网格和纹理 成功"},
       false},
  };
  for (const Case& c : kCases) {
    const std::string run = c.sparse ? "AT" : "MVS";
    SCOPED_TRACE(c.info);
    boost::filesystem::remove_all(Path("p"));
    MakeWindow(5000);
    dialogs_.messages.clear();
    OpenProject(3, {Recon(1, {kFeaturesDone, kAdjustmentDone2})});
    InstallFakeProgram(c.program, c.scenario);
    Tree()->setCurrentItem(Tree()->topLevelItem(c.sparse ? 0 : 1));
    AcceptDialog();
    if (c.sparse) {
      ProductSFM();
    } else {
      ProductMVS();
    }
    const int number = c.sparse ? 2 : 1;
    const int index = c.sparse ? 2 : 1;
    // 工程.prj holds the run as running; from here on it cannot be read, nor
    // saved: a folder is in its way.
    const std::string running = Contents(Path("p/工程.prj"));
    boost::filesystem::remove(Path("p/工程.prj"));
    boost::filesystem::create_directories(Path("p/工程.prj/kept"));
    WaitForRecords(c.records);
    Poll();
    EXPECT_FALSE(JobRunning());
    EXPECT_EQ(Info(), c.info);
    EXPECT_EQ(StepTexts(index), c.steps);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].rfind("无法读取文件", 0), 0u);
    const std::string log_file =
        Path("p/" + run + std::to_string(number) + ".log");
    std::vector<std::string> lines = {c.info, "运行记录：" + log_file};
    if (c.failed) {
      lines.insert(lines.begin() + 1,
                   {"  Stage 2: feature extraction", "  The run failed."});
    }
    EXPECT_EQ(LogLinesAfter(dialogs_.messages[0]), lines);
    const LastRunOutput last_run =
        LastRunOfLogFile(QString::fromStdString(log_file));
    EXPECT_EQ(last_run.end_line.toStdString().rfind(kRunEndPrefix, 0), 0u)
        << last_run.end_line.toStdString();
    EXPECT_EQ(OutcomeOfRunEndLine(last_run.end_line).toStdString(), c.info);

    // The project as the failed save left it, opened again: the run reads
    // as the window showed it.
    boost::filesystem::remove_all(Path("p/工程.prj"));
    Write("p/工程.prj", running);
    MakeWindow(5000);
    ReopenProject();
    lines[0] = "重建" + std::to_string(number) +
               "的上次运行在本程序中结束，但结果当时未能保存到工程.prj：" +
               c.info;
    EXPECT_EQ(LogLinesAfter("装载工程:p"), lines);
    EXPECT_EQ(StepTexts(index), c.steps);
    EXPECT_EQ(SavedStepTexts(number), c.steps);
  }
}

TEST_F(NimbrelJobTest, AnEndThatNeitherFileTakesIsSaid) {
  OpenProject(3, {});
  InstallFakeProgram("Tavrin", {"record 0 1 3", "print The run failed.",
                                "record 15 0 0", "wait_stop honour"});
  AcceptDialog();
  ProductSFM();
  // Folders stand in the way of 工程.prj and of the run's log, which the
  // program goes on writing through its open file.
  for (const char* name : {"p/工程.prj", "p/AT1.log"}) {
    boost::filesystem::remove(Path(name));
    boost::filesystem::create_directories(Path(name));
  }
  WaitForRecords(2);
  Poll();
  ASSERT_FALSE(JobRunning());
  const QString log_file = ProjectFile("AT1.log");
  QByteArray bytes;
  QString reason;
  ASSERT_FALSE(ReadRegularFile(log_file, &bytes, &reason));
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(LogLinesAfter(dialogs_.messages[0]).at(0),
            RunEndNotRecordedText(log_file, reason).toStdString());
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

TEST_F(NimbrelJobTest, TheLogPaneKeepsItsPlaceAcrossTheResultTabs) {
  // The window laid out and drawn, as a user sees it.
  const auto settle = [] {
    for (int i = 0; i < 5; ++i) {
      QApplication::sendPostedEvents();
      QApplication::processEvents();
    }
  };
  QTabBar* tabs = window_->findChild<QTabWidget*>("tabWidget_main")->tabBar();
  const auto click_tab = [&](int index) {
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
                      tabs->tabRect(index).center());
    settle();
  };
  OpenProject(3, {});
  window_->show();
  for (int i = 0; i < 50; ++i) AddLogLine("earlier line " + std::to_string(i));
  settle();
  QScrollBar* scroll = LogPane()->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 20);
  ASSERT_EQ(scroll->value(), scroll->maximum());
  // AT结果 and 重建结果 hide the pane; lines come while they are open.
  for (const int result_tab : {3, 4}) {
    SCOPED_TRACE(result_tab);
    click_tab(result_tab);
    ASSERT_FALSE(LogPane()->isVisible());
    for (int i = 0; i < 5; ++i) AddLogLine("hidden line " + std::to_string(i));
    click_tab(0);
    ASSERT_TRUE(LogPane()->isVisible());
    EXPECT_EQ(scroll->value(), scroll->maximum());
    const QRect last =
        LogPane()->visualItemRect(LogPane()->item(LogPane()->count() - 1));
    EXPECT_TRUE(LogPane()->viewport()->rect().contains(last));
  }
  // Where the user scrolled to, away from the newest line, stays too.
  scroll->setValue(10);
  click_tab(3);
  click_tab(0);
  EXPECT_EQ(scroll->value(), 10);
}

TEST_F(NimbrelJobTest, AMessageBoxOpenWhileARecordIsHandledRunsNoPollInside) {
  // The timer fires inside a box's event loop only; the test polls once.
  job_poll_interval_ms_ = 10;
  MakeWindow(5000);
  OpenProject(3, {});
  // While the box is open, more records come than the status queue holds
  // (kStatusQueueCapacity), then the final one. The stand-in waits for room
  // on the queue, and the box stays open until it has sent them all: only a
  // window that takes records off the queue while the box is open lets it
  // get so far. Extraction (below 15 percent) and matching (from 15 on) by
  // turns, so that each record moves the progress bar and the window's
  // text at that moment shows which record was handled.
  std::vector<std::string> scenario = {"record 0 1 2", "record 14 1 0"};
  std::vector<std::string> handled = {"特征提取1/2"};
  for (int i = 1; i <= 150; ++i) {
    const bool matching = i % 2 == 0;
    scenario.push_back((matching ? "record 1 " : "record 0 ") +
                       std::to_string(i) + " 151");
    handled.push_back((matching ? "特征匹配" : "特征提取") + std::to_string(i) +
                      "/151");
  }
  scenario.insert(scenario.end(),
                  {"record 15 2 3 4", "mark sent", "wait_stop honour"});
  handled.push_back("AT完成");
  InstallFakeProgram("Tavrin", scenario);
  AcceptDialog();
  ProductSFM();
  ASSERT_TRUE(JobRunning());
  std::vector<std::string> seen;
  QObject::connect(window_->findChild<QProgressBar*>("progressBar"),
                   &QProgressBar::valueChanged,
                   [&] { seen.push_back(Info()); });
  // From the features on, 工程.prj cannot be read, nor saved: a folder is in
  // its way.
  boost::filesystem::remove(Path("p/工程.prj"));
  boost::filesystem::create_directories(Path("p/工程.prj/kept"));
  // A box stays open for many polls of the timer, as one a user reads:
  // until the program has sent every record (a minute at most).
  const std::string sent = Path("bin/Tavrin.sent");
  dialogs_.message_closes_when = [&] {
    return boost::filesystem::exists(sent);
  };
  std::vector<std::string> at_close;
  dialogs_.on_message_closed = [&] {
    at_close.push_back(Info() + " " + std::to_string(Progress()) +
                       (JobRunning() ? " running" : " ended") +
                       (boost::filesystem::exists(sent) ? " sent" : ""));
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
  EXPECT_EQ(at_close[0], "特征提取和匹配完成 7 running sent");
  EXPECT_EQ(dialogs_.messages[0].rfind("无法读取", 0), 0u)
      << dialogs_.messages[0];
  EXPECT_NE(dialogs_.messages[0].find(Path("p/工程.prj")), std::string::npos);
  // Then every later record once, in order, the final one last.
  EXPECT_EQ(seen, handled);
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

}  // namespace
}  // namespace zephal
