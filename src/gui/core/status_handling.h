#ifndef ZEPHAL_GUI_CORE_STATUS_HANDLING_H_
#define ZEPHAL_GUI_CORE_STATUS_HANDLING_H_

// What the window does with one status record of a running job: the status
// text, the progress bar value and the step update it leads to. Kept free of
// widgets so that every code can be checked without a window.

#include <QString>

#include "engine/status_protocol.h"

namespace zephal {

// The tree and project-file work that a record asks for.
enum class StatusAction {
  kNone,
  kSparseFeaturesDone,  // code 14: the AT steps' first step is done
  kSparseFinished,      // code 15: the AT run ended; stop the job
  kDenseCloudDone,      // code 16: the dense steps' point cloud is done
  kDenseFinished,       // code 17: the dense run ended; stop the job
};

struct StatusEffect {
  // False for codes the window ignores (13 and anything outside 0 to 17).
  bool handled = false;
  bool sets_text = false;
  QString text;
  // Whether the progress bar changes; a value outside 0 to 100 (a zero
  // divisor included) leaves it as it was.
  bool sets_progress = false;
  int progress = 0;
  StatusAction action = StatusAction::kNone;
  // For the final records: kStepDone, kStepFailed or kStepCancelled, and the
  // number of models (AT) or products (dense) made. A run that made nothing
  // is a failure, whatever its first value says.
  int step_result = 0;
  int made_count = 0;
};

// Reads one record. `dense_model_count` is the number of models the running
// dense run works on (the divisor of codes 3 to 12).
StatusEffect StatusMessageEffect(const StatusMessage& message,
                                 int dense_model_count);

// The progress value of a computed fraction: truncated toward zero when it
// lies in 0 to 100, otherwise false (also for infinities and NaN).
bool ProgressValueInRange(double value, int* progress);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_STATUS_HANDLING_H_
