#ifndef ZEPHAL_GUI_CORE_JOB_OUTCOME_H_
#define ZEPHAL_GUI_CORE_JOB_OUTCOME_H_

// How a job of the window ended, decided in one place from what the job saw
// of its program: done, failed or cancelled by its final record, failed by
// a program that ended without one, stopped by the user, or refused by the
// program before any work. Kept free of widgets and programs so that every
// way a job ends can be checked by itself.

#include <QString>

#include "gui/core/run_log.h"
#include "gui/core/status_handling.h"
#include "gui/core/step_items.h"

namespace zephal {

// What a job saw by its end.
struct JobEnd {
  // The records that came before the final one (before the program's end
  // when it sent none).
  int records_before_end = 0;
  bool final_record = false;
  // The final record's first value says failed.
  bool final_failed = false;
  // What the final record asks for (StatusMessageEffect).
  StatusEffect final_effect;
  ProgramEnd program;
  // The user stopped the job; nothing else counts then.
  bool stopped_by_user = false;
};

// Whether the program refused the run before any work, so that nothing of
// the reconstruction changed: it sent no record before its end, and either
// failed in its final record with exit code 3 (the engine's refusals: a
// project folder that takes no files, another engine on it), or ended with
// an exit code other than 0 without a final record (a command line, input
// file or queue it refused), or never started. A program ended by a signal may
// have written anything.
bool RunRefusedBeforeAnyWork(const JobEnd& end);

enum class JobOutcomeKind {
  kDone,
  kFailed,
  kCancelled,
  // Nothing of the reconstruction changed: it keeps the steps it had.
  kRefused,
  // The program could not be started: the reconstruction keeps its steps.
  kNotStarted,
};

// How the steps of the job's reconstruction change.
enum class JobStepChange {
  // The final record's result and count (step_result, made_count).
  kFinalRecord,
  // The program ended without a final record: the running step failed.
  kProgramEnded,
  // The user stopped the run.
  kStopped,
  // The program refused the run before any work: the steps the
  // reconstruction had before it (StepsAfterRefusedRun; a new one's
  // running step failed).
  kRestored,
};

struct JobOutcome {
  JobOutcomeKind kind = JobOutcomeKind::kFailed;
  JobStepChange steps = JobStepChange::kProgramEnded;
  int step_result = kStepFailed;
  int made_count = 0;
  // The run page's status text, and its progress (-1: as it was).
  QString status;
  int progress = 100;
  // The log pane's outcome line and why (empty: nothing to add), and
  // whether the error lines of the run's log follow (RunEndLogLines).
  QString outcome;
  QString reason;
  bool failed = true;
  // The tree shows nothing new, so a message box tells the user too.
  bool tell = false;
};

// The outcome of a job of an AT (`sparse`) or dense run of reconstruction
// `recon_number`. Only a run that `keeps_steps` (a run again on an existing
// reconstruction) reads as refused or not started: a new reconstruction has
// nothing to keep, and such a run fails it, with the steps of a refused run
// all the same, so that it reads alike whether or not a window saw it end.
JobOutcome DecideJobOutcome(const JobEnd& end, bool sparse, bool keeps_steps,
                            int recon_number);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_JOB_OUTCOME_H_
