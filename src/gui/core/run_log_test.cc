/*
 * Exercises the run log from file names to reading. It checks FailureLinesOfOutput on inline
 * outputs, then, in a temporary folder, the 64 KiB tail, the excerpt of skipped photographs and
 * counts, and the lines RunEndLogLines adds. It also covers logs holding several runs that
 * AppendRunLogLine extends and LastRunOfLogFile reads back to their last run, with end lines,
 * lines of steps and passed-over runs kept apart from a run's output. The last tests put a FIFO, a
 * folder and another user's link at a log's name and check that each open is refused with a reason
 * instead of waiting or following the link.
 */
#include "gui/core/run_log.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "util/fifo_test_helpers.h"
#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// The kind picks the prefix, AT when sparse and MVS otherwise, and the number follows it; the path
// joins the folder with a forward slash.
TEST(RunLog, FileNamesByRunKind) {
  EXPECT_EQ(RunLogFileName(3, true), "AT3.log");
  EXPECT_EQ(RunLogFileName(12, false), "MVS12.log");
  EXPECT_EQ(RunLogFilePath("/p/工程", 1, true), "/p/工程/AT1.log");
}

TEST(RunLog, FailureLinesAreTheLastErrorLinesElseTheLastLines) {
  struct Case {
    const char* what;
    const char* output;
    int max_lines;
    QStringList lines;
  };
  // Each case shows a rule. A word such as error counts only at a line's start; a failed check, an
  // E or F logging line, terminate called or exception count anywhere; stack trace and what()
  // lines match nothing. Without a match the last non-blank trimmed lines come instead, so Terror
  // and subsumed errors with 1 leave the last line.
  const Case kCases[] = {
      {"the driver's error among progress lines",
       "Folder: /p\r\nMean reprojection error: 0.5 px\r\nError: the input "
       "file \"/p/工程1.xml\" cannot be read\r\n",
       3,
       {"Error: the input file \"/p/工程1.xml\" cannot be read"}},
      {"only the last of many errors",
       "ERROR one\nerror: two\nfatal three\nFatal four\n",
       2,
       {"fatal three", "Fatal four"}},
      {"a failed check and the logging's fatal line",
       "[mapper.cc:12] Check failed: x > 0\n"
       "F0102 10:11:12.123456 77 a.cc:3] Check failed: y\n"
       "*** Check failure stack trace: ***\n    @ 0x1 main\n",
       5,
       {"[mapper.cc:12] Check failed: x > 0",
        "F0102 10:11:12.123456 77 a.cc:3] Check failed: y"}},
      {"an uncaught exception",
       "Loading\nterminate called after throwing an instance of 'X'\n  "
       "what():  bad\n",
       5,
       {"terminate called after throwing an instance of 'X'"}},
      {"no error line: the last lines",
       "Loading 5 photos\n\n  No good initial image pair found.  \nDone\n\n",
       2,
       {"No good initial image pair found.", "Done"}},
      {"nothing written", "", 3, {}},
      {"a word inside a line is no error",
       "Terror\nsubsumed errors\n",
       1,
       {"subsumed errors"}},
  };
  // max_lines bounds the lines taken from the end, e.g. four error lines with 2 give the last two.
  for (const Case& c : kCases) {
    EXPECT_EQ(FailureLinesOfOutput(QString::fromUtf8(c.output), c.max_lines),
              c.lines)
        << c.what;
  }
}

class RunLogFileTest : public TempFolderTest {};

// About 200 KiB of progress lies between the two errors, so the first falls outside the 64 KiB
// tail that is searched.
TEST_F(RunLogFileTest, OnlyTheEndOfALongLogIsRead) {
  std::string log = "Error: long ago\n";
  while (log.size() < 200 * 1024) log += "progress line\n";
  log += "Error: at the end\n";
  EXPECT_EQ(
      FailureLinesOfLogFile(QString::fromStdString(Write("a.log", log)), 5),
      QStringList{"Error: at the end"});
  // A log that does not exist gives no lines rather than an error.
  EXPECT_EQ(FailureLinesOfLogFile(QString::fromStdString(Path("none.log")), 5),
            QStringList());
}

// The engine's warning about a photograph it skipped, as the excerpt shows
// it (the log indents it and ends the line).
QString Skipped(int i) {
  // Both %1 take i, so Skipped(3) names [3/20] and /p/3.jpg.
  return QString(
             "WARNING: Skipping photograph [%1/20] /p/%1.jpg: the file "
             "does not exist.")
      .arg(i);
}

// The log holds the warning indented and ended; the excerpt trims it back to Skipped(i).
std::string SkippedLine(int i) {
  return "  " + Skipped(i).toStdString() + "\n";
}

TEST_F(RunLogFileTest, AFailuresExcerptNamesTheSkippedPhotographsAndTheErrors) {
  // Four warnings with max_skipped 2 give the first two and a more count of 2.
  std::string many_skipped;
  for (int i = 1; i <= 4; ++i) many_skipped += SkippedLine(i);
  // Over 200 KiB of progress puts the warnings far outside the tail, so the excerpt can only find
  // them by reading the whole run.
  std::string long_progress;
  while (long_progress.size() < 200 * 1024) long_progress += "progress\n";
  struct Case {
    const char* what;
    std::string log;
    QStringList skipped;
    int more_skipped;
    QStringList failure_lines;
  };
  const QString kError = "Error: could not write /p/kp1.txt: No space left";
  // In the first case The run failed. is no error line and is dropped, since kError is one. The
  // third has no error line, so its last lines would repeat two warnings and the count; removing
  // them leaves one line.
  const Case kCases[] = {
      {"more skipped than shown, far before the error",
       many_skipped + long_progress + kError.toStdString() + "\n" +
           "The run failed.\n",
       {Skipped(1), Skipped(2)},
       2,
       {kError}},
      {"no skipped photograph: the failure lines alone",
       "Loading\nNo good initial image pair found.\n",
       {},
       0,
       {"Loading", "No good initial image pair found."}},
      {"no error line: the last lines, without the skipped ones and the "
       "count",
       many_skipped + "No good initial image pair found.\n" +
           "Photographs used: 0 of the 4 listed.\n",
       {Skipped(1), Skipped(2)},
       2,
       {"No good initial image pair found."}},
  };
  for (const Case& c : kCases) {
    // Each case rewrites a.log and allows at most 5 failure lines and 2 skipped warnings.
    const RunLogExcerpt excerpt = RunLogExcerptOfFile(
        QString::fromStdString(Write("a.log", c.log)), 5, 2);
    EXPECT_EQ(excerpt.skipped, c.skipped) << c.what;
    EXPECT_EQ(excerpt.more_skipped, c.more_skipped) << c.what;
    EXPECT_EQ(excerpt.failure_lines, c.failure_lines) << c.what;
  }
  // A log that does not exist gives an empty excerpt.
  const RunLogExcerpt none =
      RunLogExcerptOfFile(QString::fromStdString(Path("none.log")), 5, 2);
  EXPECT_TRUE(none.skipped.isEmpty() && none.failure_lines.isEmpty() &&
              none.photographs_used.isEmpty());
  // With 0 more skipped the text is empty, so nothing extra is shown.
  EXPECT_EQ(MoreSkippedText(2).toStdString(),
            "……另有2张照片被跳过，详见运行记录");
  EXPECT_EQ(MoreSkippedText(0), QString());
}

TEST_F(RunLogFileTest, EveryRunsEndNamesItsSkippedPhotographsCountAndLog) {
  const std::string kUsed =
      "Photographs used: 1 of the 4 listed; 3 gave no features (see the "
      "warnings above).";
  const std::string kStopped =
      "Photographs used: 1 of the 4 listed; 1 gave no features (see the "
      "warnings above); 2 not reached (the run was stopped).";
  const std::string kError = "Error: could not write /p/kpd7.txt: Is a folder";
  std::string three_skipped;
  for (int i = 1; i <= 3; ++i) three_skipped += SkippedLine(i);
  struct Case {
    const char* what;
    std::string log;  // no file when empty
    const char* outcome;
    const char* reason;
    bool failed;
    std::vector<std::string> lines;  // between the outcome and the log's name
  };
  // In the first case, three warnings with a limit of 2 give two lines, the more line with 1 and
  // the count; failed is false, so no failure lines. A cancelled run keeps the count with its
  // unreached photographs.
  const Case kCases[] = {
      {"done with skipped photographs: the first two, how many more, the "
       "count; no failure lines",
       "Loading\n" + three_skipped + "Registered 1 of 1\n" + kUsed + "\n",
       "AT完成",
       "",
       false,
       {"  " + Skipped(1).toStdString(), "  " + Skipped(2).toStdString(),
        "  ……另有1张照片被跳过，详见运行记录", "  " + kUsed}},
      {"done with every photograph: the count alone",
       "Loading\nPhotographs used: 4 of the 4 listed.\n",
       "AT完成",
       "",
       false,
       {"  Photographs used: 4 of the 4 listed."}},
      {"failed with an error: skipped, error, count",
       SkippedLine(1) + kError + "\nThe run failed.\n" + kUsed + "\n",
       "AT失败",
       "",
       true,
       {"  " + Skipped(1).toStdString(), "  " + kError, "  " + kUsed}},
      {"failed without a count: the excerpt without it",
       kError + "\n",
       "AT失败",
       "计算程序被信号9终止",
       true,
       {"  " + kError}},
      {"cancelled: skipped and the count with the unreached ones",
       SkippedLine(1) + "Stopped by the user.\n" + kStopped + "\n",
       "取消运算",
       "",
       false,
       {"  " + Skipped(1).toStdString(), "  " + kStopped}},
      {"a run without output (a dense run): nothing but its name",
       "\n",
       "MVS完成",
       "",
       false,
       {}},
      {"no log file: the outcome alone",
       "",
       "AT失败",
       "无法启动计算程序",
       true,
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const QString path = QString::fromStdString(Path("AT1.log"));
    // The file is removed before each case, so an empty log means no file, which leaves only the
    // outcome.
    boost::filesystem::remove(path.toStdString());
    if (!c.log.empty()) Write("AT1.log", c.log);
    // The reason follows the outcome after a full-width colon, only when it is not empty.
    std::vector<std::string> expected = {
        std::string(c.outcome) +
        (*c.reason != '\0' ? std::string("：") + c.reason : std::string())};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    // The line naming the log comes last whenever the file exists, even for a run with no output.
    if (!c.log.empty()) expected.push_back("运行记录：" + path.toStdString());
    std::vector<std::string> lines;
    for (const QString& line :
         RunEndLogLines(QString::fromUtf8(c.outcome),
                        QString::fromUtf8(c.reason), path, c.failed, 5, 2)) {
      lines.push_back(line.toStdString());
    }
    EXPECT_EQ(lines, expected);
  }
}

TEST_F(RunLogFileTest, EachRunAppendsItsOwnPartAndOnlyTheLastIsRead) {
  const QString path = QString::fromStdString(Path("AT1.log"));
  // A log of an earlier version, without a start line, whose program was
  // killed in the middle of a line.
  const std::string earlier = SkippedLine(1) +
                              "Error: the first run failed\n"
                              "Photographs used: 3 of the 4 listed.\n"
                              "half a li";
  // This earlier log has no start line and ends without a newline, as a killed program leaves it.
  Write("AT1.log", earlier);
  // The trailing space of the command line is trimmed away in the start line.
  const QString first =
      RunStartLine(QDateTime(QDate(2026, 12, 14), QTime(18, 5, 9)),
                   "App.exe \"/p/工程1.xml\" 2 r2 ");
  EXPECT_EQ(first.toStdString(),
            "==== Lumeth运行开始 2026-12-14 18:05:09 ==== App.exe "
            "\"/p/工程1.xml\" 2 r2");
  QString reason;
  // The file ends inside a line, so the append writes a newline first and the start line begins a
  // line of its own.
  ASSERT_TRUE(AppendRunLogLine(path, first, &reason)) << reason.toStdString();
  std::string log = earlier + "\n" + first.toStdString() + "\n";
  EXPECT_EQ(Contents(path.toStdString()), log);
  // Output written after the start line, as the engine would write it, forms the last run.
  log += "  Error: another engine is running on the project folder\n";
  Write("AT1.log", log);

  // The last run begins at the start line; the warning, error and count above belong to the run
  // without a start line and are not read.
  LastRunOutput last = LastRunOfLogFile(path);
  EXPECT_TRUE(last.readable);
  EXPECT_EQ(last.start_line, first);
  EXPECT_EQ(last.output.toStdString(),
            "  Error: another engine is running on the project folder\n");
  // The excerpt names nothing of the earlier run.
  const RunLogExcerpt excerpt = RunLogExcerptOfFile(path, 5, 2);
  EXPECT_EQ(excerpt.skipped, QStringList());
  EXPECT_EQ(excerpt.photographs_used, QString());
  EXPECT_EQ(
      excerpt.failure_lines,
      QStringList{"Error: another engine is running on the project folder"});
  // The failure lines of the file are those of its last run alone.
  EXPECT_EQ(FailureLinesOfLogFile(path, 5), excerpt.failure_lines);

  // A run that has written nothing yet reads as empty.
  const QString second =
      RunStartLine(QDateTime(QDate(2026, 12, 14), QTime(18, 6, 0)), "App.exe");
  // The log now ends with a newline, so none is added before the second start line.
  ASSERT_TRUE(AppendRunLogLine(path, second, &reason)) << reason.toStdString();
  EXPECT_EQ(Contents(path.toStdString()), log + second.toStdString() + "\n");
  last = LastRunOfLogFile(path);
  EXPECT_EQ(last.start_line, second);
  EXPECT_EQ(last.output, QString());
  // An empty last run leaves only the outcome and the log's name, though failed is true.
  EXPECT_EQ(RunEndLogLines("AT失败", "", path, true, 5, 2),
            (QStringList{"AT失败", RunLogLine(path)}));

  // A log that cannot be made, and one that cannot be read.
  const QString missing = QString::fromStdString(Path("missing/AT1.log"));
  // The folder is missing and the append makes only the file, so it fails with a reason.
  EXPECT_FALSE(AppendRunLogLine(missing, second, &reason));
  EXPECT_FALSE(reason.isEmpty());
  EXPECT_FALSE(LastRunOfLogFile(missing).readable);
}

TEST_F(RunLogFileTest, AnEndLineIsReadApartFromItsRunsOutput) {
  const QString path = QString::fromStdString(Path("AT1.log"));
  const QDateTime when(QDate(2026, 12, 14), QTime(18, 5, 9));
  const std::string output = "Stage 2: feature extraction\nThe run failed.\n";
  const std::string before = std::string(kRunStepsBeforePrefix) + " 0,1,7";
  // The steps-before line sits right after the start line and is read apart from the output.
  Write("AT1.log", RunStartLine(when, "App.exe").toStdString() + "\n" + before +
                       "\n" + output);
  const QString end = RunEndLine(when, QString::fromUtf8("AT失败：退出码3"));
  EXPECT_EQ(end.toStdString(),
            "==== Lumeth运行结束，未能保存到工程.prj 2026-12-14 18:05:09 ==== "
            "AT失败：退出码3");
  EXPECT_EQ(OutcomeOfRunEndLine(end).toStdString(), "AT失败：退出码3");
  // A line with another prefix yields no outcome.
  EXPECT_EQ(OutcomeOfRunEndLine(QString::fromUtf8(kRunStartPrefix)), QString());
  QString reason;
  // The end line and the steps-after line go in one call, and each comes back in its own field.
  ASSERT_TRUE(AppendRunLogLine(
      path, end + "\n" + QString::fromUtf8(kRunStepsAfterPrefix) + " failed",
      &reason))
      << reason.toStdString();
  LastRunOutput last = LastRunOfLogFile(path);
  // The output holds neither the steps line nor the end line.
  EXPECT_EQ(last.output.toStdString(), output);
  EXPECT_EQ(last.end_line, end);
  EXPECT_EQ(last.steps_before, QStringLiteral("0,1,7"));
  EXPECT_EQ(last.steps_after, QStringLiteral("failed"));
  // Neither output line reports an error, so the last lines stand in as failure lines.
  EXPECT_EQ(FailureLinesOfLogFile(path, 5),
            (QStringList{"Stage 2: feature extraction", "The run failed."}));
  // The next run has no end of its own yet.
  ASSERT_TRUE(AppendRunLogLine(path, RunStartLine(when, "App.exe"), &reason));
  last = LastRunOfLogFile(path);
  EXPECT_EQ(last.output, QString());
  EXPECT_EQ(last.end_line, QString());
  // A new start line begins a fresh run, so the end line and both lines of steps of the run before
  // it are not returned.
  EXPECT_FALSE(last.steps_before);
  EXPECT_FALSE(last.steps_after);
}

TEST_F(RunLogFileTest, RunsPassedOverLeaveTheRunBeforeThem) {
  const std::string start = kRunStartPrefix;
  // Four runs: one without a start line, run 1 with kept, and runs 2 and 3 whose output contains
  // refused.
  const QString path = QString::fromStdString(
      Write("AT1.log", "an earlier version's run\n" + start + "1 ====\nkept\n" +
                           start + "2 ====\nrefused\n" + start +
                           "3 ====\nrefused\n"));
  const auto refused = [](const QString& output) {
    return output.contains(QLatin1String("refused"));
  };
  // Runs 3 and 2 are passed over, so run 1 comes back with its start line and output.
  LastRunOutput run = LastRunOfLogFile(path, refused);
  EXPECT_TRUE(run.readable);
  EXPECT_EQ(run.start_line.toStdString(), start + "1 ====");
  EXPECT_EQ(run.output.toStdString(), "kept\n");
  // Every run passed over, the one without a start line too.
  run = LastRunOfLogFile(path, [](const QString&) { return true; });
  // With every run passed over, the one without a start line too, the read still succeeds with an
  // empty run.
  EXPECT_TRUE(run.readable);
  EXPECT_EQ(run.start_line, QString());
  EXPECT_EQ(run.output, QString());
  // Nothing passed over: the last run.
  EXPECT_EQ(LastRunOfLogFile(path).output.toStdString(), "refused\n");
}

TEST_F(RunLogFileTest, ALogThatIsNoFileIsRefusedWithoutWaiting) {
  // Another user may put a FIFO at a log's name in a shared folder: an open
  // for reading would wait for a writer, and one for appending for a
  // reader, with the window frozen. The guard ends such a wait.
  PlantedFifo fifo(Path("AT1.log"));
  ASSERT_TRUE(fifo.made());
  // A folder at MVS1.log's name is the second case of something that is not a file.
  boost::filesystem::create_directories(folder_ / "MVS1.log");
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case kCases[] = {
      {"AT1.log", "it is a FIFO (named pipe), not a file"},
      {"MVS1.log", "it is a folder, not a file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const QString path = QString::fromStdString(Path(c.name));
    // Reading, the failure lines, the excerpt and the append each refuse with the same reason, and
    // missing stays false because something is at the name.
    const LastRunOutput last = LastRunOfLogFile(path);
    EXPECT_FALSE(last.readable);
    EXPECT_EQ(last.reason.toStdString(), c.reason);
    EXPECT_FALSE(last.missing);
    EXPECT_EQ(FailureLinesOfLogFile(path, 5), QStringList());
    EXPECT_EQ(RunLogExcerptOfFile(path, 5, 2).failure_lines, QStringList());
    QString reason;
    EXPECT_FALSE(AppendRunLogLine(
        path, RunStartLine(QDateTime::currentDateTime(), "App.exe"), &reason));
    EXPECT_EQ(reason.toStdString(), c.reason);
  }
  // The guard is opened only if an open waited on the FIFO.
  EXPECT_FALSE(fifo.guard_opened()) << "an open waited for the FIFO";
  // Only a name with nothing at it counts as missing, with the system's text as the reason.
  const LastRunOutput none =
      LastRunOfLogFile(QString::fromStdString(Path("AT2.log")));
  EXPECT_FALSE(none.readable);
  EXPECT_TRUE(none.missing);
  EXPECT_EQ(none.reason.toStdString(), "No such file or directory");
}

TEST_F(RunLogFileTest, AnotherUsersLinkAtALogsNameIsNotFollowed) {
  // Planting a link owned by a third user needs root, so the test is skipped otherwise.
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a link of another user";
  }
  // A project folder everyone may write, and a third user's links at the
  // logs' names to a private file of the user who starts the runs.
  const std::string secret = Write("secret", "private\n");
  std::string why;
  ASSERT_TRUE(MakePrivateFileOfOrdinaryUser(secret, &why)) << why;
  boost::filesystem::create_directories(folder_ / "project");
  // Mode 01777 makes the folder writable by all, with the sticky bit set.
  ASSERT_EQ(chmod(Path("project").c_str(), 01777), 0);
  for (const char* name : {"project/AT1.log", "project/MVS1.log"}) {
    ASSERT_TRUE(PlantLinkOfThirdUser("../secret", Path(name), &why)) << why;
  }
  // As an ordinary user, each append must fail with the refusal of a planted link; a success or
  // any other reason is collected in found and fails the test.
  const OtherUserRun run = RunAsOrdinaryUserIn(folder_.string(), [] {
    std::string found;
    for (const std::string name : {"project/AT1.log", "project/MVS1.log"}) {
      QString reason;
      if (AppendRunLogLine(
              QString::fromStdString(name),
              RunStartLine(QDateTime::currentDateTime(), "App.exe"), &reason)) {
        found += name + " was appended to; ";
      } else if (reason.toStdString() != PlantedLinkRefusal(name)) {
        found += name + ": " + reason.toStdString() + "; ";
      }
    }
    return found;
  });
  if (!run.ran) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
  // The private file the links point to is left unchanged.
  EXPECT_EQ(Contents(secret), "private\n");
}

TEST(RunLog, TheEndOfAProgramWithoutAFinalRecord) {
  // ProgramEnd defaults to started and exited with code 0, so each case sets only what differs: a
  // start error, an exit code, or exited false with the signal.
  ProgramEnd never;
  never.started = false;
  never.start_error = "/bin/Tavrin: No such file or directory";
  EXPECT_EQ(UnreportedEndText(never).toStdString(),
            "无法启动计算程序：/bin/Tavrin: No such file or directory");
  ProgramEnd exited;
  exited.code = 3;
  EXPECT_EQ(UnreportedEndText(exited).toStdString(),
            "计算程序未报告结果就结束了（退出码3）");
  ProgramEnd killed;
  killed.exited = false;
  killed.signal = 6;
  EXPECT_EQ(UnreportedEndText(killed).toStdString(), "计算程序被信号6终止");
}

}  // namespace
}  // namespace zephal
