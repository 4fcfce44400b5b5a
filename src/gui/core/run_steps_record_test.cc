/*
 * Checks that the lines the writers build read back through the readers. A list of four steps and
 * an empty list both keep their count through the before and after lines, and the before line also
 * keeps each step's values and text. Records that are short, long or non-numeric read as none.
 * Record cuts the prefix off a built line and leaves the record the readers take.
 */
#include "gui/core/run_steps_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/core/run_log.h"

namespace zephal {
namespace {

// Numbers the levels from 1 in list order, the same way StepsOfWords rebuilds them, so that the
// text of the steps read back can match.
std::vector<StepItem> Steps(const std::vector<StepValues>& values) {
  std::vector<StepItem> steps;
  for (size_t i = 0; i < values.size(); ++i) {
    steps.push_back(MakeStepItem(static_cast<int>(i) + 1, values[i]));
  }
  return steps;
}

// What follows the prefix of a line of steps.
QString Record(const QString& line, const char* prefix) {
  // A line without its prefix is reported but the test goes on, and mid then cuts the same number
  // of characters anyway.
  EXPECT_TRUE(line.startsWith(QString::fromUtf8(prefix))) << line.toStdString();
  return line.mid(QString::fromUtf8(prefix).size());
}

TEST(RunStepsRecord, TheStepsComeBackAsTheyWere) {
  const std::vector<StepItem> four = Steps({{kStepDone, 1, 7},
                                            {kStepDone, 1, 2, 3, 0, 1, 0},
                                            {kStepFailed},
                                            {kStepCancelled, 3, 0, 0}});
  // The empty list covers a before line that is only the prefix and an after line whose record is
  // only the outcome word.
  for (const std::vector<StepItem>& steps : {four, std::vector<StepItem>()}) {
    SCOPED_TRACE(steps.size());
    const QString before = RunStepsBeforeLine(steps);
    const auto read =
        StepsOfRunStepsRecord(Record(before, kRunStepsBeforePrefix));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ((*read)[i].values, steps[i].values);
      EXPECT_EQ((*read)[i].text, steps[i].text);
    }
    const QString after = RunStepsAfterLine(JobOutcomeKind::kNotStarted, steps);
    const auto end =
        RunEndOfRunStepsRecord(Record(after, kRunStepsAfterPrefix));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, JobOutcomeKind::kNotStarted);
    ASSERT_EQ(end->steps.size(), steps.size());
  }
  // Only three values are given; the expected line shows the other four written as zeros, seven in
  // all, after a single blank.
  EXPECT_EQ(RunStepsBeforeLine(Steps({{kStepRunning, 0, 1}})).toStdString(),
            std::string(kRunStepsBeforePrefix) + " 3,0,1,0,0,0,0");
}

TEST(RunStepsRecord, ARecordThatDoesNotReadIsNone) {
  // The cases are too few values, too many values, and a non-number. Each also fails when it
  // follows a valid outcome word.
  for (const char* record : {"3,0,1", "3,0,1,0,0,0,0,0", "3,0,x,0,0,0,0"}) {
    SCOPED_TRACE(record);
    EXPECT_FALSE(StepsOfRunStepsRecord(QString::fromUtf8(record)));
    EXPECT_FALSE(RunEndOfRunStepsRecord(QStringLiteral("done ") + record));
  }
  // An empty record has no outcome word to read.
  EXPECT_FALSE(RunEndOfRunStepsRecord(QString()));
  EXPECT_FALSE(
      RunEndOfRunStepsRecord(QStringLiteral("finished 0,0,0,0,0,0,0")));
}

}  // namespace
}  // namespace zephal
