/*
 * Tests the refusal rule and the outcome table of job_outcome by building JobEnd values by hand.
 * Small helpers make a ProgramEnd that exited with a code, was killed by a signal or never
 * started, and a JobEnd that ended with or without a final record. Each table row names one way a
 * job ends and every field of the expected result.
 */
#include "gui/core/job_outcome.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace zephal {
namespace {

// Leaves started and exited at ProgramEnd's defaults; the refused cases below that use Exited(3)
// need both of them to be true.
ProgramEnd Exited(int code) {
  ProgramEnd end;
  end.code = code;
  return end;
}

// Clearing exited makes RunRefusedBeforeAnyWork answer false whatever was sent, since a program
// ended by a signal may have written anything.
ProgramEnd Killed(int signal) {
  ProgramEnd end;
  end.exited = false;
  end.signal = signal;
  return end;
}

// The start_error text is what the not-started outcomes pass on as their reason.
ProgramEnd NeverStarted() {
  ProgramEnd end;
  end.started = false;
  end.start_error =
      QStringLiteral("cannot start \"/bin/Tavrin\": No such file or directory");
  return end;
}

TEST(RunRefusedBeforeAnyWork, OnlyARunThatSentNothingBeforeItsEnd) {
  const ProgramEnd killed = Killed(9);
  const ProgramEnd never = NeverStarted();
  struct Case {
    const char* what;
    int records_before_end;
    bool final_record;
    bool final_failed;
    ProgramEnd program;
    bool refused;
  };
  // Traced through the rule: any record before the end gives false first; then a program that
  // never started gives true, and a killed one false. Without a final record any nonzero code
  // counts; with one, only a failed record and code 3 count. So {0, 0} with exit code 2, {0, 0}
  // after one record, and a success record with code 3 are not refusals.
  const Case kCases[] = {
      {"{0, 0} and exit code 3: a held folder", 0, true, true, Exited(3), true},
      {"{0, 0} and exit code 2: a failed stage", 0, true, true, Exited(2),
       false},
      {"{0, 0} and exit code 3 after progress", 1, true, true, Exited(3),
       false},
      {"a finished run with nothing before it", 0, true, false, Exited(0),
       false},
      {"a success record and exit code 3", 0, true, false, Exited(3), false},
      {"{0, 0}, then killed", 0, true, true, killed, false},
      {"no record, exit code 3: an input file refused", 0, false, false,
       Exited(3), true},
      {"no record, exit code 1: a command line refused", 0, false, false,
       Exited(1), true},
      {"no record, exit code 0", 0, false, false, Exited(0), false},
      {"no record, a crash", 0, false, false, killed, false},
      {"records, then no final record", 5, false, false, Exited(3), false},
      {"never started", 0, false, false, never, true},
  };
  for (const Case& c : kCases) {
    JobEnd end;
    end.records_before_end = c.records_before_end;
    end.final_record = c.final_record;
    end.final_failed = c.final_failed;
    end.program = c.program;
    EXPECT_EQ(RunRefusedBeforeAnyWork(end), c.refused) << c.what;
  }
}

// A job that ended with the final record `values` (code 15 for an AT run,
// 17 for a dense one) after `records_before` other records.
JobEnd FinalRecordEnd(bool sparse, std::initializer_list<int32_t> values,
                      int records_before, const ProgramEnd& program) {
  StatusMessage message;
  message.code = sparse ? kStatusSparseFinished : kStatusDenseFinished;
  // Values are appended in order, with count following them.
  for (const int32_t value : values) message.values[message.count++] = value;
  JobEnd end;
  end.records_before_end = records_before;
  end.final_record = true;
  // final_failed comes from the first value, so it always agrees with the record built here.
  end.final_failed = message.values[0] == kResultFailed;
  end.final_effect = StatusMessageEffect(message, 2);
  end.program = program;
  return end;
}

// No final record: final_record, final_failed and final_effect keep their defaults.
JobEnd ProgramEndedEnd(int records_before, const ProgramEnd& program) {
  JobEnd end;
  end.records_before_end = records_before;
  end.program = program;
  return end;
}

TEST(DecideJobOutcome, EveryWayAJobEndsGivesOneOutcome) {
  // Stopped after three records and a kill, which would otherwise read as a failure; the stop flag
  // is checked before anything else.
  const JobEnd stopped = [] {
    JobEnd end = ProgramEndedEnd(3, Killed(9));
    end.stopped_by_user = true;
    return end;
  }();
  // The refused cases compare against RefusedRunText itself rather than spelling out its words.
  const QString refused_at = RefusedRunText(true, 4);
  // The reasons given for an unreported end with exit code 3, and for a program that never
  // started.
  const std::string exit3 = "计算程序未报告结果就结束了（退出码3）";
  const std::string not_started =
      "无法启动计算程序：cannot start \"/bin/Tavrin\": No such file or "
      "directory";
  struct Case {
    const char* what;
    JobEnd end;
    bool sparse;
    bool keeps_steps;
    JobOutcomeKind kind;
    JobStepChange steps;
    int step_result;
    int made_count;
    std::string status;
    int progress;
    std::string outcome;
    std::string reason;
    bool failed;
    bool tell;
  };
  // Under a new reconstruction (keeps_steps false), a refused run skips the refused branch. With a
  // final record, its kind, status and progress come from the record; without one, it takes the
  // failure texts and the default progress of 100. Either way steps is kRestored because the run
  // was refused. Only a run that keeps its steps gets progress 0 and tell.
  const Case kCases[] = {
      {"a finished AT run", FinalRecordEnd(true, {2, 4, 30, 40}, 5, Exited(0)),
       true, true, JobOutcomeKind::kDone, JobStepChange::kFinalRecord,
       kStepDone, 2, "AT完成", 100, "AT完成", "", false, false},
      {"a finished dense run",
       FinalRecordEnd(false, {2, 6, 0, 0, 0, 0}, 5, Exited(0)), false, true,
       JobOutcomeKind::kDone, JobStepChange::kFinalRecord, kStepDone, 2,
       "MVS完成", 100, "MVS完成", "", false, false},
      {"a finished run without models",
       FinalRecordEnd(true, {2, 2}, 5, Exited(0)), true, true,
       JobOutcomeKind::kFailed, JobStepChange::kFinalRecord, kStepFailed, 0,
       "AT失败", 100, "AT失败", "", true, false},
      {"a failure after work", FinalRecordEnd(true, {0, 0}, 1, Exited(2)), true,
       true, JobOutcomeKind::kFailed, JobStepChange::kFinalRecord, kStepFailed,
       0, "AT失败", 100, "AT失败", "", true, false},
      {"a stop the engine reports", FinalRecordEnd(true, {1, 0}, 1, Exited(1)),
       true, true, JobOutcomeKind::kCancelled, JobStepChange::kFinalRecord,
       kStepCancelled, 0, "用户取消", 100, "用户取消", "", false, false},
      {"a held folder: {0, 0} and exit code 3",
       FinalRecordEnd(true, {0, 0}, 0, Exited(3)), true, true,
       JobOutcomeKind::kRefused, JobStepChange::kRestored, kStepFailed, 0,
       "AT未运行", 0, refused_at.toStdString(), "", true, true},
      // A new reconstruction fails, with the steps of a refused run.
      {"a held folder under a new reconstruction",
       FinalRecordEnd(true, {0, 0}, 0, Exited(3)), true, false,
       JobOutcomeKind::kFailed, JobStepChange::kRestored, kStepFailed, 0,
       "AT失败", 100, "AT失败", "", true, false},
      {"exit code 3 without any record", ProgramEndedEnd(0, Exited(3)), true,
       true, JobOutcomeKind::kRefused, JobStepChange::kRestored, kStepFailed, 0,
       "AT未运行", 0, refused_at.toStdString(), exit3, true, true},
      {"a dense run refused without any record", ProgramEndedEnd(0, Exited(3)),
       false, true, JobOutcomeKind::kRefused, JobStepChange::kRestored,
       kStepFailed, 0, "MVS未运行", 0, RefusedRunText(false, 4).toStdString(),
       exit3, true, true},
      {"exit code 3 under a new reconstruction", ProgramEndedEnd(0, Exited(3)),
       true, false, JobOutcomeKind::kFailed, JobStepChange::kRestored,
       kStepFailed, 0, "AT失败", 100, "AT失败", exit3, true, false},
      {"records, then a crash", ProgramEndedEnd(4, Killed(6)), true, true,
       JobOutcomeKind::kFailed, JobStepChange::kProgramEnded, kStepFailed, 0,
       "AT失败", 100, "AT失败", "计算程序被信号6终止", true, false},
      {"records, then exit code 0 without a final record",
       ProgramEndedEnd(4, Exited(0)), false, true, JobOutcomeKind::kFailed,
       JobStepChange::kProgramEnded, kStepFailed, 0, "MVS失败", 100, "MVS失败",
       "计算程序未报告结果就结束了（退出码0）", true, false},
      {"a program that could not be started",
       ProgramEndedEnd(0, NeverStarted()), true, true,
       JobOutcomeKind::kNotStarted, JobStepChange::kRestored, kStepFailed, 0,
       "AT未运行", 0, "AT未运行：无法启动计算程序，重建4保持原样",
       "cannot start \"/bin/Tavrin\": No such file or directory", true, true},
      {"a dense program that could not be started",
       ProgramEndedEnd(0, NeverStarted()), false, true,
       JobOutcomeKind::kNotStarted, JobStepChange::kRestored, kStepFailed, 0,
       "MVS未运行", 0, "MVS未运行：无法启动计算程序，重建4保持原样",
       "cannot start \"/bin/Tavrin\": No such file or directory", true, true},
      {"a program that could not be started for a new reconstruction",
       ProgramEndedEnd(0, NeverStarted()), true, false, JobOutcomeKind::kFailed,
       JobStepChange::kRestored, kStepFailed, 0, "AT失败", 100, "AT失败",
       not_started, true, false},
      {"stopped by the user", stopped, false, true, JobOutcomeKind::kCancelled,
       JobStepChange::kStopped, kStepCancelled, 0, "用户取消", -1, "取消运算",
       "", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Every case uses reconstruction 4, which the refused and not-started texts name.
    const JobOutcome outcome =
        DecideJobOutcome(c.end, c.sparse, c.keeps_steps, 4);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.steps, c.steps);
    EXPECT_EQ(outcome.step_result, c.step_result);
    EXPECT_EQ(outcome.made_count, c.made_count);
    EXPECT_EQ(outcome.status.toStdString(), c.status);
    EXPECT_EQ(outcome.progress, c.progress);
    EXPECT_EQ(outcome.outcome.toStdString(), c.outcome);
    EXPECT_EQ(outcome.reason.toStdString(), c.reason);
    EXPECT_EQ(outcome.failed, c.failed);
    EXPECT_EQ(outcome.tell, c.tell);
  }
}

}  // namespace
}  // namespace zephal
