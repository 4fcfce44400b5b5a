#ifndef ZEPHAL_GUI_CORE_UNSEEN_RUN_H_
#define ZEPHAL_GUI_CORE_UNSEEN_RUN_H_

// A run whose end the application never saw: a project file that holds a
// step 生成中 when it is opened. A freshly opened project runs nothing, so
// unless an engine holds the project folder (its folder lock tells), the
// run ended while no window watched it (the application was killed, or the
// save of its end failed) and its steps would read 生成中 for good. Its
// outcome is read from what the run left: the engine's last lines in the
// log of its last run and its result files. A last run that the engine
// refused before any work left nothing: the steps are then those that the
// window recorded before it in the log (run_steps_record.h), or, in a log
// without that record, the outcome is that of the run before it, read
// alike. A run whose end the window saw but could not save reads as the
// window showed it, from the record after the run's end line.

#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>
#include <vector>

#include "engine/project_folder_lock.h"
#include "gui/core/run_steps_record.h"
#include "gui/core/step_items.h"

namespace zephal {

// What the output of an AT run tells of its end, from the engine's lines
// (EngineOutputLineOf): its count of the photographs used (written at the
// end of a finished or stopped run), its failure, its stop, the number of
// models it made (-1 without that line), an error, and the summary with
// which the engine begins its work.
struct AtRunLogEnd {
  bool counted_photographs = false;
  bool failed = false;
  bool stopped = false;
  int model_count = -1;
  bool reported_error = false;
  bool began_work = false;

  // The engine wrote the end of its run.
  bool Ended() const { return counted_photographs || failed; }
  // The engine refused the run before any work: it said why, and nothing
  // shows that its work began.
  bool Refused() const {
    return reported_error && !began_work && !Ended() && !stopped &&
           model_count < 0;
  }
};
AtRunLogEnd AtRunLogEndOfOutput(const QString& output);

enum class UnseenRunOutcome {
  kNone,          // No step is running.
  kStillRunning,  // An engine holds the folder: the steps stay 生成中.
  kUnknown,       // Whether one does cannot be told: they stay too.
  kDone,
  kFailed,
  kCancelled,
  // Refused before any work: the steps are those from before the run.
  kRefused,
};
// The outcome's name ("kDone"), for messages and failing tests.
std::ostream& operator<<(std::ostream& out, UnseenRunOutcome outcome);

struct UnseenRun {
  UnseenRunOutcome outcome = UnseenRunOutcome::kNone;
  // Whether the running steps are an AT run's (features, bundle
  // adjustment) or a dense run's.
  bool sparse = true;
  // The reconstruction's steps as the outcome leaves them.
  std::vector<StepItem> steps;
  // Why a run that is not plainly failed by its log reads failed, or why
  // the lock could not tell; empty otherwise.
  QString reason;
  // The window saw the run end but could not save its outcome in 工程.prj
  // (the run's log ends with its end line): the end was not unseen.
  bool end_seen = false;
  // The outcome that the window showed then, when the steps are those it
  // showed (UnseenRunEvidence::seen_end); empty otherwise.
  QString seen_outcome;
  // The last AT run was refused before any work: the outcome is that of
  // the run before it.
  bool last_run_refused = false;
};

// What an AT run that ended unseen left.
struct UnseenRunEvidence {
  // The end of the run whose outcome counts: the log's last run, or the
  // last one before it that was not refused when the last run was.
  AtRunLogEnd log_end;
  // The result files of min(log_end.model_count, 4) models and the scene
  // are there.
  bool result_files = false;
  // What a bundle-adjustment step added for a finished run records: the
  // settings that the counting run's start line names.
  SfmStepSettings settings;
  // The log's last run was refused before any work
  // (AtRunLogEnd::Refused).
  bool last_run_refused = false;
  // The steps before the log's last run, as the window recorded them at its
  // start; none in a log without that record.
  std::optional<std::vector<StepItem>> steps_before;
  // The outcome and the steps that the window showed at the end of the
  // last run of the running steps' kind, recorded after its end line; none
  // when the window did not see that end (or a log without the record).
  std::optional<RecordedRunEnd> seen_end;
};

// The decision. `steps` are the stored steps; `holding` is the folder
// lock's answer; `evidence` what the run left. While the lock is held the
// steps stay. A run whose end the window saw gets the steps it showed.
// Else, while the lock cannot tell and the log shows no end, the steps
// stay. A refused last AT run leaves the steps recorded before it
// (StepsAfterRefusedRun: a new reconstruction's run fails). Else a
// finished run with models and its files is done (its features step too),
// a stopped one cancelled, anything else failed: a dense run always, as
// the outside dense program's log is not read. After a refused last run
// without the record of the steps before it, the evidence is the run's
// before it, and a finished one's bundle-adjustment step records its
// settings, not those the refused run stored.
UnseenRun DecideUnseenRun(const std::vector<StepItem>& steps,
                          ProjectFolderLock::Holding holding,
                          const QString& holding_reason,
                          const UnseenRunEvidence& evidence);

// DecideUnseenRun for reconstruction `number` of `project_folder`, with the
// evidence read from its files. The logs are opened under the rule of
// OpenFileUnderRule, so that no open waits on a FIFO at a log's name: a
// failed run whose log (AT<r>.log, MVS<r>.log) is there but cannot be
// read, such as a FIFO, has that for its reason, the file named.
UnseenRun UnseenRunOfRecon(const QString& project_folder, int number,
                           const std::vector<StepItem>& steps,
                           ProjectFolderLock::Holding holding,
                           const QString& holding_reason);

// Whether a step of `steps` is running.
bool HasRunningStep(const std::vector<StepItem>& steps);

// What the log pane says of it: the outcome with its reason (after a
// refused last run, that the run was refused and the reconstruction keeps
// its steps, or the outcome of the run before it; after an end the window
// saw, the outcome it showed), then (for an ended run) the excerpt of the
// run's log and its path (RunEndLogLines; the refusal's error lines after
// a refused run); nothing for kNone. While the lock cannot tell, its
// reason (the lock file, what is in its place, the owner and the remedy)
// follows on a line of its own.
QStringList UnseenRunLogLines(const QString& project_folder, int number,
                              const UnseenRun& run, int max_lines,
                              int max_skipped);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_UNSEEN_RUN_H_
