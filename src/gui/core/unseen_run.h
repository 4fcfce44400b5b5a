#ifndef ZEPHAL_GUI_CORE_UNSEEN_RUN_H_
#define ZEPHAL_GUI_CORE_UNSEEN_RUN_H_

// A run whose end the application never saw: a project file that holds a
// step 生成中 when it is opened. A freshly opened project runs nothing, so
// unless an engine holds the project folder (its folder lock tells), the
// run ended while no window watched it (the application was killed, or the
// save of its end failed) and its steps would read 生成中 for good. Its
// outcome is read from what the run left: the engine's last lines in the
// log of its last run and its result files. A last run that the engine
// refused before any work left nothing: the outcome is then that of the
// run before it, read alike.

#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

#include "engine/project_folder_lock.h"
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
};

// The decision. `steps` are the stored steps; `holding` is the folder
// lock's answer; `evidence` what the AT run left. A finished run with
// models and its files is done (its features step too), a stopped one
// cancelled, anything else failed: a dense run always, as the outside
// dense program's log is not read. While the lock is held, or cannot tell
// and the log shows no end, the steps stay. After a refused last run the
// evidence is the run's before it, and a finished one's bundle-adjustment
// step records its settings, not those the refused run stored.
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
// the outcome of the run before it), then (for an ended run) the excerpt of
// the run's log and its path (RunEndLogLines; the refusal's error lines
// after a refused run); nothing for kNone. While the lock cannot tell, its
// reason (the lock file, what is in its place, the owner and the remedy)
// follows on a line of its own.
QStringList UnseenRunLogLines(const QString& project_folder, int number,
                              const UnseenRun& run, int max_lines,
                              int max_skipped);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_UNSEEN_RUN_H_
