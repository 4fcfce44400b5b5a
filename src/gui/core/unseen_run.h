#ifndef ZEPHAL_GUI_CORE_UNSEEN_RUN_H_
#define ZEPHAL_GUI_CORE_UNSEEN_RUN_H_

// A run whose end the application never saw: a project file that holds a
// step 生成中 when it is opened. A freshly opened project runs nothing, so
// unless an engine holds the project folder (its folder lock tells), the
// run ended while no window watched it (the application was killed, or the
// save of its end failed) and its steps would read 生成中 for good. Its
// outcome is read from what the run left: the engine's last lines in the
// log of its last run and its result files.

#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

#include "engine/project_folder_lock.h"
#include "gui/core/step_items.h"

namespace zephal {

// What the output of an AT run tells of its end, from the engine's lines
// (EngineOutputLineOf): its count of the photographs used (written at the
// end of a finished or stopped run), its failure, its stop and the number
// of models it made (-1 without that line).
struct AtRunLogEnd {
  bool counted_photographs = false;
  bool failed = false;
  bool stopped = false;
  int model_count = -1;

  // The engine wrote the end of its run.
  bool Ended() const { return counted_photographs || failed; }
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
};

// The decision. `steps` are the stored steps; `holding` is the folder
// lock's answer; `log_end` the last AT run's output; `result_files` whether
// the result files of min(log_end.model_count, 4) models and the scene are
// there; `settings` what a bundle-adjustment step added for a finished run
// records. A finished run with models and its files is done (its features
// step too), a stopped one cancelled, anything else failed: a dense run
// always, as the outside dense program's log is not read. While the lock is
// held, or cannot tell and the log shows no end, the steps stay.
UnseenRun DecideUnseenRun(const std::vector<StepItem>& steps,
                          ProjectFolderLock::Holding holding,
                          const QString& holding_reason,
                          const AtRunLogEnd& log_end, bool result_files,
                          const SfmStepSettings& settings);

// DecideUnseenRun for reconstruction `number` of `project_folder`, with the
// evidence read from its files.
UnseenRun UnseenRunOfRecon(const QString& project_folder, int number,
                           const std::vector<StepItem>& steps,
                           ProjectFolderLock::Holding holding,
                           const QString& holding_reason);

// Whether a step of `steps` is running.
bool HasRunningStep(const std::vector<StepItem>& steps);

// What the log pane says of it: the outcome with its reason, then (for an
// ended run) the excerpt of the run's log and its path (RunEndLogLines);
// nothing for kNone.
QStringList UnseenRunLogLines(const QString& project_folder, int number,
                              const UnseenRun& run, int max_lines,
                              int max_skipped);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_UNSEEN_RUN_H_
