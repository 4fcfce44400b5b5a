#include "gui/core/run_log.h"

#include <gtest/gtest.h>

#include <string>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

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
  for (const Case& c : kCases) {
    EXPECT_EQ(FailureLinesOfOutput(QString::fromUtf8(c.output), c.max_lines),
              c.lines)
        << c.what;
  }
}

class RunLogFileTest : public TempFolderTest {};

TEST_F(RunLogFileTest, OnlyTheEndOfALongLogIsRead) {
  std::string log = "Error: long ago\n";
  while (log.size() < 200 * 1024) log += "progress line\n";
  log += "Error: at the end\n";
  EXPECT_EQ(
      FailureLinesOfLogFile(QString::fromStdString(Write("a.log", log)), 5),
      QStringList{"Error: at the end"});
  EXPECT_EQ(FailureLinesOfLogFile(QString::fromStdString(Path("none.log")), 5),
            QStringList());
}

// The engine's warning about a photograph it skipped, as the excerpt shows
// it (the log indents it and ends the line).
QString Skipped(int i) {
  return QString(
             "WARNING: Skipping photograph [%1/20] /p/%1.jpg: the file "
             "does not exist.")
      .arg(i);
}

std::string SkippedLine(int i) {
  return "  " + Skipped(i).toStdString() + "\n";
}

TEST_F(RunLogFileTest, AFailuresExcerptNamesTheSkippedPhotographsAndTheErrors) {
  std::string many_skipped;
  for (int i = 1; i <= 4; ++i) many_skipped += SkippedLine(i);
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
      {"no error line: the last lines, without the skipped ones shown",
       SkippedLine(1) + "Photographs used: 0 of the 1 listed.\n",
       {Skipped(1)},
       0,
       {"Photographs used: 0 of the 1 listed."}},
  };
  for (const Case& c : kCases) {
    const FailureExcerpt excerpt = FailureExcerptOfLogFile(
        QString::fromStdString(Write("a.log", c.log)), 5, 2);
    EXPECT_EQ(excerpt.skipped, c.skipped) << c.what;
    EXPECT_EQ(excerpt.more_skipped, c.more_skipped) << c.what;
    EXPECT_EQ(excerpt.failure_lines, c.failure_lines) << c.what;
  }
  const FailureExcerpt none =
      FailureExcerptOfLogFile(QString::fromStdString(Path("none.log")), 5, 2);
  EXPECT_TRUE(none.skipped.isEmpty() && none.failure_lines.isEmpty());
  EXPECT_EQ(MoreSkippedText(2).toStdString(),
            "……另有2张照片被跳过，详见运行记录");
  EXPECT_EQ(MoreSkippedText(0), QString());
}

TEST(RunLog, TheEndOfAProgramWithoutAFinalRecord) {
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
