#include "gui/core/unseen_run.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "engine/engine_output_lines.h"
#include "engine/engine_tokens.h"
#include "gui/core/at_run.h"
#include "gui/core/file_problems.h"
#include "gui/core/result_tabs.h"
#include "gui/core/run_log.h"

namespace zephal {
namespace {

using Holding = ProjectFolderLock::Holding;

// The final record names the registered photographs of at most four
// models, and the window shows no more.
constexpr int kMaxShownModels = 4;
// The bundle-adjustment step's level.
constexpr int kAdjustmentLevel = 2;

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// Gives every running step `status`, each with its level's text.
void EndRunningSteps(int status, std::vector<StepItem>* steps) {
  for (size_t i = 0; i < steps->size(); ++i) {
    StepItem& step = (*steps)[i];
    if (step.values[kStatusValue] != kStepRunning) continue;
    step.values[kStatusValue] = status;
    step.text = MakeStepItem(static_cast<int>(i) + 1, step.values).text;
  }
}

// The features done and the bundle adjustment done with `model_count`
// models; an adjustment step the run had not yet saved, or one that
// `stored_settings_wrong`, records `settings`.
void FinishAtSteps(int model_count, const SfmStepSettings& settings,
                   bool stored_settings_wrong, std::vector<StepItem>* steps) {
  StepValues adjustment{};
  adjustment[kFastValue] = settings.fast;
  adjustment[kModelValue] = settings.camera_model;
  adjustment[kAdjustFocalValue] = settings.focal;
  adjustment[kAdjustPrincipalPointValue] = settings.principal_point;
  adjustment[kAdjustDistortionValue] = settings.distortion;
  if (steps->size() >= kAdjustmentLevel && !stored_settings_wrong) {
    adjustment = (*steps)[1].values;
  }
  adjustment[kStatusValue] = kStepDone;
  adjustment[kReconCountValue] = model_count;
  steps->resize(std::max<size_t>(steps->size(), kAdjustmentLevel));
  (*steps)[1] = MakeStepItem(kAdjustmentLevel, adjustment);
  EndRunningSteps(kStepDone, steps);
}

// Whether a dense step is stored running: the dense steps come after the
// AT steps, so the running steps are a dense run's.
bool DenseStepRunning(const std::vector<StepItem>& steps) {
  for (size_t i = kAdjustmentLevel; i < steps.size(); ++i) {
    if (steps[i].values[kStatusValue] == kStepRunning) return true;
  }
  return false;
}

UnseenRunOutcome OutcomeOfJobKind(JobOutcomeKind kind) {
  switch (kind) {
    case JobOutcomeKind::kDone:
      return UnseenRunOutcome::kDone;
    case JobOutcomeKind::kCancelled:
      return UnseenRunOutcome::kCancelled;
    case JobOutcomeKind::kRefused:
    case JobOutcomeKind::kNotStarted:
      return UnseenRunOutcome::kRefused;
    case JobOutcomeKind::kFailed:
      break;
  }
  return UnseenRunOutcome::kFailed;
}

UnseenRun DecideAtRun(UnseenRun run, const UnseenRunEvidence& evidence) {
  const AtRunLogEnd& log_end = evidence.log_end;
  if (evidence.last_run_refused && evidence.steps_before) {
    run.steps = StepsAfterRefusedRun(*evidence.steps_before, run.steps);
    // A new reconstruction had nothing to keep: its run failed, as a window
    // that sees the refusal shows it.
    if (evidence.steps_before->empty()) {
      run.outcome = UnseenRunOutcome::kFailed;
      return run;
    }
    run.outcome = UnseenRunOutcome::kRefused;
    run.last_run_refused = true;
    return run;
  }
  run.last_run_refused = evidence.last_run_refused;
  if (log_end.stopped) {
    run.outcome = UnseenRunOutcome::kCancelled;
    EndRunningSteps(kStepCancelled, &run.steps);
    return run;
  }
  if (log_end.counted_photographs && !log_end.failed &&
      log_end.model_count > 0 && evidence.result_files) {
    run.outcome = UnseenRunOutcome::kDone;
    // The refused run stored its own settings, not those of the models.
    FinishAtSteps(std::min(log_end.model_count, kMaxShownModels),
                  evidence.settings, evidence.last_run_refused, &run.steps);
    return run;
  }
  run.outcome = UnseenRunOutcome::kFailed;
  if (!log_end.Ended()) {
    run.reason = Utf8("运行记录中没有运行结束的记录");
  } else if (log_end.counted_photographs && log_end.model_count > 0 &&
             !log_end.failed) {
    run.reason = Utf8("运行记录显示运行完成，但结果文件不全");
  }
  EndRunningSteps(kStepFailed, &run.steps);
  return run;
}

// The settings of the run that a log's start line names: its last 33
// words are the engine's parameters (the input file before them may hold
// blanks). Unchanged when the line is not one of an AT run.
void AtRunSettingsOfStartLine(const QString& start_line,
                              SfmStepSettings* settings) {
  constexpr int kParameters = kEngineLastParameter - kEngineFirstParameter + 1;
  const QStringList words =
      start_line.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
  if (words.size() < kParameters) return;
  std::vector<std::string> parameters;
  for (const QString& word : words.mid(words.size() - kParameters)) {
    parameters.push_back(word.toStdString());
  }
  AtRunSettingsOfParameters(parameters, settings);
}

// What the files of reconstruction `number` of `project_folder` show of
// its last AT run (of the run before it, when that was refused).
UnseenRunEvidence AtRunEvidenceOfRecon(const QString& project_folder,
                                       int number) {
  const QString log_path = RunLogFilePath(project_folder, number, true);
  UnseenRunEvidence evidence;
  LastRunOutput last_run = LastRunOfLogFile(log_path);
  evidence.log_end = AtRunLogEndOfOutput(last_run.output);
  if (evidence.log_end.Refused()) {
    // A refused run touched no file: the files are those of the last run
    // that the engine did not refuse.
    evidence.last_run_refused = true;
    if (last_run.steps_before) {
      evidence.steps_before = StepsOfRunStepsRecord(*last_run.steps_before);
    }
    last_run = LastRunOfLogFile(log_path, [](const QString& output) {
      return AtRunLogEndOfOutput(output).Refused();
    });
    evidence.log_end = AtRunLogEndOfOutput(last_run.output);
  }
  evidence.result_files =
      QFileInfo::exists(SfmSceneFilePath(project_folder, number));
  for (int i = 0; i < std::min(evidence.log_end.model_count, kMaxShownModels);
       ++i) {
    evidence.result_files =
        evidence.result_files &&
        QFileInfo::exists(CamerasFilePath(project_folder, number, i)) &&
        QFileInfo::exists(ImagesFilePath(project_folder, number, i));
  }
  AtRunSettingsOfStartLine(last_run.start_line, &evidence.settings);
  return evidence;
}

QString OutcomeText(const UnseenRun& run) {
  switch (run.outcome) {
    case UnseenRunOutcome::kDone:
      return Utf8(run.sparse ? "AT完成" : "MVS完成");
    case UnseenRunOutcome::kCancelled:
      return Utf8("用户取消");
    case UnseenRunOutcome::kRefused:
      return Utf8(run.sparse ? "AT未运行" : "MVS未运行");
    default:
      return Utf8(run.sparse ? "AT失败" : "MVS失败");
  }
}

// The log pane's line of how the run of reconstruction `number` ended.
QString OutcomeSentence(int number, const UnseenRun& run) {
  if (run.end_seen) {
    return Utf8(
               "重建%1的上次运行在本程序中结束，但结果当时未能保存到工程.prj：")
               .arg(number) +
           (run.seen_outcome.isEmpty() ? OutcomeText(run) : run.seen_outcome);
  }
  const QString refused =
      Utf8("重建%1的上次运行在开始工作前被计算程序拒绝，本程序未及处理；")
          .arg(number);
  if (run.outcome == UnseenRunOutcome::kRefused) {
    return refused + Utf8("重建%1保持原样").arg(number);
  }
  if (run.last_run_refused) {
    return refused + Utf8("重建%1保留此前一次运行的结果：").arg(number) +
           OutcomeText(run);
  }
  return Utf8("重建%1的上次运行已在本程序之外结束：").arg(number) +
         OutcomeText(run);
}

}  // namespace

AtRunLogEnd AtRunLogEndOfOutput(const QString& output) {
  AtRunLogEnd end;
  for (const QString& line : output.split(QRegularExpression("[\r\n]"))) {
    int model_count = -1;
    switch (EngineOutputLineOf(line.toStdString(), &model_count)) {
      case EngineOutputLine::kPhotographsUsed:
        end.counted_photographs = true;
        break;
      case EngineOutputLine::kRunFailed:
        end.failed = true;
        break;
      case EngineOutputLine::kStop:
        end.stopped = true;
        break;
      case EngineOutputLine::kModelCount:
        end.model_count = model_count;
        break;
      case EngineOutputLine::kError:
        end.reported_error = true;
        break;
      case EngineOutputLine::kWorkStart:
        end.began_work = true;
        break;
      case EngineOutputLine::kOther:
        break;
    }
  }
  return end;
}

std::ostream& operator<<(std::ostream& out, UnseenRunOutcome outcome) {
  switch (outcome) {
    case UnseenRunOutcome::kNone:
      return out << "kNone";
    case UnseenRunOutcome::kStillRunning:
      return out << "kStillRunning";
    case UnseenRunOutcome::kUnknown:
      return out << "kUnknown";
    case UnseenRunOutcome::kDone:
      return out << "kDone";
    case UnseenRunOutcome::kFailed:
      return out << "kFailed";
    case UnseenRunOutcome::kCancelled:
      return out << "kCancelled";
    case UnseenRunOutcome::kRefused:
      return out << "kRefused";
  }
  return out << "UnseenRunOutcome(" << static_cast<int>(outcome) << ")";
}

bool HasRunningStep(const std::vector<StepItem>& steps) {
  return std::any_of(steps.begin(), steps.end(), [](const StepItem& step) {
    return step.values[kStatusValue] == kStepRunning;
  });
}

UnseenRun DecideUnseenRun(const std::vector<StepItem>& steps, Holding holding,
                          const QString& holding_reason,
                          const UnseenRunEvidence& evidence) {
  UnseenRun run;
  run.steps = steps;
  if (!HasRunningStep(steps)) return run;
  run.sparse = !DenseStepRunning(steps);
  if (holding == Holding::kHeld) {
    run.outcome = UnseenRunOutcome::kStillRunning;
    return run;
  }
  // The window saw the run end, so it is over: it reads as the window
  // showed it.
  if (evidence.seen_end) {
    run.outcome = OutcomeOfJobKind(evidence.seen_end->kind);
    run.steps = evidence.seen_end->steps;
    return run;
  }
  // Without the lock's word only the engine's own end line shows that the
  // run is over.
  if (holding == Holding::kUnknown &&
      !(run.sparse && evidence.log_end.Ended())) {
    run.outcome = UnseenRunOutcome::kUnknown;
    run.reason = holding_reason;
    return run;
  }
  if (run.sparse) return DecideAtRun(run, evidence);
  run.outcome = UnseenRunOutcome::kFailed;
  EndRunningSteps(kStepFailed, &run.steps);
  return run;
}

UnseenRun UnseenRunOfRecon(const QString& project_folder, int number,
                           const std::vector<StepItem>& steps, Holding holding,
                           const QString& holding_reason) {
  // The window's end line follows the output of the run it saw end, in the
  // log of that run's program, and the steps it showed follow the line.
  const QString log_path =
      RunLogFilePath(project_folder, number, !DenseStepRunning(steps));
  const LastRunOutput last_run = LastRunOfLogFile(log_path);
  UnseenRunEvidence evidence = AtRunEvidenceOfRecon(project_folder, number);
  if (!last_run.end_line.isEmpty() && last_run.steps_after) {
    evidence.seen_end = RunEndOfRunStepsRecord(*last_run.steps_after);
  }
  UnseenRun run = DecideUnseenRun(steps, holding, holding_reason, evidence);
  run.end_seen = !last_run.end_line.isEmpty();
  if (evidence.seen_end) {
    run.seen_outcome = OutcomeOfRunEndLine(last_run.end_line);
  }
  // Something in the log's place that cannot be read (a FIFO another user
  // planted, a folder) is why nothing of the run's end could be learnt.
  if (run.outcome == UnseenRunOutcome::kFailed && !last_run.readable &&
      !last_run.missing) {
    run.reason = ReadFailedText(log_path, last_run.reason);
  }
  return run;
}

QStringList UnseenRunLogLines(const QString& project_folder, int number,
                              const UnseenRun& run, int max_lines,
                              int max_skipped) {
  switch (run.outcome) {
    case UnseenRunOutcome::kNone:
      return {};
    case UnseenRunOutcome::kStillRunning:
      return {Utf8("重建%1：计算程序正在此工程文件夹中运行，步骤保持“生成中”；"
                   "它结束后重新打开工程即可看到结果")
                  .arg(number)};
    case UnseenRunOutcome::kUnknown: {
      // The reason names the lock file, what is in its place, its owner and
      // the remedy, too long to stand inside the sentence.
      QStringList lines(Utf8("重建%1：无法得知计算程序是否仍在此工程文件夹中"
                             "运行，步骤保持“生成中”。")
                            .arg(number));
      if (!run.reason.isEmpty()) lines.append(run.reason);
      return lines;
    }
    default:
      break;
  }
  const QString outcome = OutcomeSentence(number, run);
  // A refusal's error lines say why the last run did not run.
  return RunEndLogLines(
      outcome, run.reason, RunLogFilePath(project_folder, number, run.sparse),
      run.outcome == UnseenRunOutcome::kFailed ||
          run.outcome == UnseenRunOutcome::kRefused || run.last_run_refused,
      max_lines, max_skipped);
}

}  // namespace zephal
