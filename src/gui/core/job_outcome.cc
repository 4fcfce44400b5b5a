#include "gui/core/job_outcome.h"

namespace zephal {
namespace {

QString RunText(bool sparse, const char* what) {
  return QString::fromLatin1(sparse ? "AT" : "MVS") + QString::fromUtf8(what);
}

// A program that could not be started refused nothing: it never ran.
QString NotStartedRunText(bool sparse, int recon_number) {
  return RunText(sparse, "未运行") +
         QString::fromUtf8("：无法启动计算程序，重建%1保持原样")
             .arg(recon_number);
}

}  // namespace

bool RunRefusedBeforeAnyWork(const JobEnd& end) {
  // The exit code of the engine's refusals before any work.
  constexpr int kRefusedExitCode = 3;
  if (end.records_before_end > 0) return false;
  if (!end.program.started) return true;
  if (!end.program.exited) return false;
  // Ending with success without a final record is no refusal.
  if (!end.final_record) return end.program.code != 0;
  return end.final_failed && end.program.code == kRefusedExitCode;
}

JobOutcome DecideJobOutcome(const JobEnd& end, bool sparse, bool keeps_steps,
                            int recon_number) {
  JobOutcome outcome;
  if (end.stopped_by_user) {
    outcome.kind = JobOutcomeKind::kCancelled;
    outcome.steps = JobStepChange::kStopped;
    outcome.step_result = kStepCancelled;
    outcome.status = QString::fromUtf8("用户取消");
    // The bar keeps how far the run came.
    outcome.progress = -1;
    outcome.outcome = QString::fromUtf8("取消运算");
    outcome.failed = false;
    return outcome;
  }
  // Unreported: how a program that sent no final record ended.
  const QString unreported =
      end.final_record ? QString() : UnreportedEndText(end.program);
  const bool refused = RunRefusedBeforeAnyWork(end);
  if (keeps_steps && refused) {
    outcome.kind = JobOutcomeKind::kRefused;
    outcome.steps = JobStepChange::kRestored;
    outcome.status = RunText(sparse, "未运行");
    outcome.progress = 0;
    outcome.tell = true;
    if (!end.program.started) {
      outcome.kind = JobOutcomeKind::kNotStarted;
      outcome.outcome = NotStartedRunText(sparse, recon_number);
      outcome.reason = end.program.start_error;
      return outcome;
    }
    outcome.outcome = RefusedRunText(sparse, recon_number);
    outcome.reason = unreported;
    return outcome;
  }
  if (!end.final_record) {
    if (refused) outcome.steps = JobStepChange::kRestored;
    outcome.status = RunText(sparse, "失败");
    outcome.outcome = outcome.status;
    outcome.reason = unreported;
    return outcome;
  }
  const StatusEffect& effect = end.final_effect;
  outcome.kind = effect.step_result == kStepDone ? JobOutcomeKind::kDone
                 : effect.step_result == kStepCancelled
                     ? JobOutcomeKind::kCancelled
                     : JobOutcomeKind::kFailed;
  // A new reconstruction's run refused with a final record has no step to
  // finish: its running step failed, as after a refusal without one.
  outcome.steps =
      refused ? JobStepChange::kRestored : JobStepChange::kFinalRecord;
  outcome.step_result = effect.step_result;
  outcome.made_count = effect.made_count;
  outcome.status = effect.text;
  outcome.progress = effect.progress;
  outcome.outcome = effect.text;
  outcome.failed = effect.step_result == kStepFailed;
  return outcome;
}

}  // namespace zephal
