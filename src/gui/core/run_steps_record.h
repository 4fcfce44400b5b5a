#ifndef ZEPHAL_GUI_CORE_RUN_STEPS_RECORD_H_
#define ZEPHAL_GUI_CORE_RUN_STEPS_RECORD_H_

// A reconstruction's steps as the log of its runs records them, for the
// next open of the project when 工程.prj does not hold them.
//
// The start of a run saves 工程.prj with the steps that the run redoes
// removed and its running step added. A run that its program refuses
// before any work changes no file and leaves the steps from before it: the
// line after the start line records them, so that the next open finds
// them also when no window saw the refusal. A run whose end the window saw
// but could not save in 工程.prj leaves, after its end line, a line with
// the outcome and the steps that the window showed, which the next open
// takes as they are.
//
// A step is written as its seven values joined by ',', the steps in the
// order of their levels with a blank between them; the outcome is one word
// before them.

#include <QString>
#include <optional>
#include <vector>

#include "gui/core/job_outcome.h"
#include "gui/core/step_items.h"

namespace zephal {

// The line of the steps before a run (kRunStepsBeforePrefix).
QString RunStepsBeforeLine(const std::vector<StepItem>& steps);

// The line of the outcome and the steps a run's end left on show
// (kRunStepsAfterPrefix).
QString RunStepsAfterLine(JobOutcomeKind kind,
                          const std::vector<StepItem>& steps);

// The steps of the record of a line of steps before a run
// (LastRunOutput::steps_before); none for a record that does not read as
// one.
std::optional<std::vector<StepItem>> StepsOfRunStepsRecord(
    const QString& record);

// The outcome and the steps of the record of a line of steps after a run
// (LastRunOutput::steps_after); none for a record that does not read as
// one.
struct RecordedRunEnd {
  JobOutcomeKind kind = JobOutcomeKind::kFailed;
  std::vector<StepItem> steps;
};
std::optional<RecordedRunEnd> RunEndOfRunStepsRecord(const QString& record);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_RUN_STEPS_RECORD_H_
