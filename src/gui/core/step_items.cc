/*
 * Builds and updates the step items that record an AT run (levels 1 and 2) and a dense run (levels
 * 3 and 4) of a reconstruction. Each step keeps its status and settings in its seven values, and
 * its text and tooltip are built from those values, so values are set before texts. UpdateSfmSteps
 * and UpdateMvsSteps follow a run's phases in order (start, first part done, final, cancel) and
 * find steps by their position in the list. MarkRunFailed and StepsAfterRefusedRun settle a run
 * that ended without a final record or was refused. DenseRunAllowed and ReconNumberOfText read a
 * list or an item text back.
 */
#include "gui/core/step_items.h"

#include <glog/logging.h>

#include <climits>

namespace zephal {
namespace {

// Together these map the 18 window indices 0 to 17 onto lengths 3 to 20.
constexpr int kSequenceLengthCount = 18;
constexpr int kFirstSequenceLength = 3;

// N is deduced from the array, so the bound check follows the table's own size; an index outside
// it gives an empty text.
template <size_t N>
QString TableText(const char* const (&table)[N], int index) {
  if (index < 0 || index >= static_cast<int>(N)) return QString();
  return QString::fromUtf8(table[index]);
}

QString SwitchText(int value) {
  // 0 is the "on" value of the settings switches; any other value gives the second text.
  return QString::fromUtf8(value == 0 ? "是" : "否");
}

void SetStatus(int status, StepItem* step) {
  step->values[kStatusValue] = status;
}

// Copies the AT settings into a bundle-adjustment step.
void SetAdjustmentSettings(const SfmStepSettings& settings, StepItem* step) {
  // Writes positions 1, 2, 4, 5 and 6; the model count at position 3 is set separately by each
  // caller.
  step->values[kFastValue] = settings.fast;
  step->values[kModelValue] = settings.camera_model;
  step->values[kAdjustFocalValue] = settings.focal;
  step->values[kAdjustPrincipalPointValue] = settings.principal_point;
  step->values[kAdjustDistortionValue] = settings.distortion;
}

// The values are filled before the text and tooltip because the tooltip is built from step.values.
StepItem NewAdjustmentStep(const SfmStepSettings& settings, int status,
                           int model_count) {
  StepItem step;
  SetStatus(status, &step);
  step.values[kReconCountValue] = model_count;
  SetAdjustmentSettings(settings, &step);
  step.text = AdjustmentStepText(status, model_count);
  step.tooltip = AdjustmentStepTooltip(step.values);
  return step;
}

// The mesh step always shows level 4 in its text; vertex and face are kept only in values and
// appear in no text.
StepItem NewMeshStep(const MvsStepSettings& settings, int status, int vertex,
                     int face, bool while_starting) {
  StepItem step;
  SetStatus(status, &step);
  step.values[kOutputValue] = settings.format;
  step.values[kVertexValue] = vertex;
  step.values[kFaceValue] = face;
  step.text = MeshStepText(4, status);
  step.tooltip = MeshStepTooltip(settings.format, while_starting);
  return step;
}

// A cancelled run marks its last step by that step's level, so no level
// ever gets a text that is not its own (or none at all).
void MarkLastStepCancelled(std::vector<StepItem>* steps) {
  // An empty list has nothing to mark and gets no step.
  if (steps->empty()) return;
  StepItem& last = steps->back();
  SetStatus(kStepCancelled, &last);
  // The last step's level is the list size, since child i is level i + 1.
  const int level = static_cast<int>(steps->size());
  switch (level) {
    case 1:
      last.text = FeatureStepText(kStepCancelled);
      break;
    case 2:
      // The cancelled adjustment text names 0 models, whatever count the step holds.
      last.text = AdjustmentStepText(kStepCancelled, 0);
      break;
    case 3:
      last.text = DenseStepText(kStepCancelled);
      // A dense step has no tooltip, so any it had is cleared.
      last.tooltip.clear();
      break;
    // Every level above 3 gets the level-4 mesh text and the ASCII-colon tooltip, so a fifth step
    // still reads as level 4.
    default:
      last.text = MeshStepText(4, kStepCancelled);
      last.tooltip = MeshStepTooltip(last.values[kOutputValue], false);
      break;
  }
}

// A final record that is not a success ends every step still running: the
// program makes nothing more, and a step left 生成中 would read as running
// forever, after a reopen too.
void EndRunningSteps(int status, std::vector<StepItem>* steps) {
  // A success leaves every step as it is; done is never spread to steps still running.
  if (status == kStepDone) return;
  for (size_t i = 0; i < steps->size(); ++i) {
    StepItem& step = (*steps)[i];
    if (step.values[kStatusValue] != kStepRunning) continue;
    SetStatus(status, &step);
    // The text is rebuilt through MakeStepItem at the step's level (index + 1) from its updated
    // values; only the text is taken, so the tooltip stays as it was.
    step.text = MakeStepItem(static_cast<int>(i) + 1, step.values).text;
  }
}

}  // namespace

// Indexed by the step status values 0 to 3: done, failed, cancelled, running.
const char* const kStepStatusTexts[4] = {"成功", "失败", "用户取消", "生成中"};
const char* const kCameraModelCodes[3] = {"r2", "r3", "fxfy"};
const char* const kOutputFormats[4] = {"obj", "ply", "stl", "osgb"};

// Example: index 0 gives 3, index 3 gives 6, index 17 gives 20; 18 or -1 gives 0.
int SequenceLengthOfIndex(int window_index) {
  if (window_index < 0 || window_index >= kSequenceLengthCount) return 0;
  return window_index + kFirstSequenceLength;
}

QString StepStatusText(int status) {
  if (status < 0 || status > 3) return QString::number(status);
  return QString::fromUtf8(kStepStatusTexts[status]);
}

QString FeatureStepText(int status) {
  return QString::fromUtf8("1特征点 ") + StepStatusText(status);
}

// Mode 0 selects the first pairing text and any other value the second; the image count goes
// through SequenceLengthOfIndex, so index 40 shows 0.
QString FeatureStepTooltip(int mode, int pair_number) {
  return QString::fromUtf8("配对模式：%1 序列模式图片数:%2")
      .arg(QString::fromUtf8(mode == 0 ? "穷举" : "序列"))
      .arg(SequenceLengthOfIndex(pair_number));
}

QString AdjustmentStepText(int status, int model_count) {
  return QString::fromUtf8("2光束平差 %1 模型数:%2")
      .arg(StepStatusText(status))
      .arg(model_count);
}

QString AdjustmentStepTooltip(const StepValues& values) {
  // The five-argument arg fills %1 to %5 in one pass, so a filled-in text is not scanned again; a
  // camera-model index outside the table leaves its place empty.
  return QString::fromUtf8(
             "快速模式:%1 相机模型:%2 调整焦距:%3 调整主点:%4 调整畸变:%5")
      .arg(SwitchText(values[kFastValue]),
           TableText(kCameraModelCodes, values[kModelValue]),
           SwitchText(values[kAdjustFocalValue]),
           SwitchText(values[kAdjustPrincipalPointValue]),
           SwitchText(values[kAdjustDistortionValue]));
}

QString DenseStepText(int status) {
  return QString::fromUtf8("3密集点云 ") + StepStatusText(status);
}

// The level is shown as given, so a level 5 built here reads 5; only callers that pass 4 fix it.
QString MeshStepText(int level, int status) {
  return QString::number(level) + QString::fromUtf8("网格和纹理 ") +
         StepStatusText(status);
}

// while_starting picks the full-width or the ASCII colon; an output outside the table gives the
// label alone.
QString MeshStepTooltip(int output, bool while_starting) {
  return QString::fromUtf8(while_starting ? "输出格式：" : "输出格式:") +
         TableText(kOutputFormats, output);
}

// The tooltip built here is the one for a project read from disk: level 3 gets none, and mesh
// levels always get the ASCII colon.
StepItem MakeStepItem(int level, const StepValues& values) {
  StepItem step;
  step.values = values;
  const int status = values[kStatusValue];
  switch (level) {
    case 1:
      step.text = FeatureStepText(status);
      step.tooltip =
          FeatureStepTooltip(values[kModeValue], values[kPairNumberValue]);
      break;
    case 2:
      step.text = AdjustmentStepText(status, values[kReconCountValue]);
      step.tooltip = AdjustmentStepTooltip(values);
      break;
    case 3:
      step.text = DenseStepText(status);
      break;
    default:
      step.text = MeshStepText(level, status);
      step.tooltip = MeshStepTooltip(values[kOutputValue], false);
      break;
  }
  return step;
}

void UpdateSfmSteps(const SfmStepSettings& settings, int phase, int model_count,
                    int status, std::vector<StepItem>* steps) {
  CHECK_NOTNULL(steps);
  switch (phase) {
    case 0:
      // Stage 1 runs bundle adjustment only, so its step is appended directly with a count of 0.
      if (settings.stage == 1) {
        steps->push_back(NewAdjustmentStep(settings, kStepRunning, 0));
      } else {
        // The features step stores the pairing and window index in values 1 and 2 and builds its
        // tooltip from the same settings.
        StepItem step;
        SetStatus(kStepRunning, &step);
        step.values[kModeValue] = settings.pairing;
        step.values[kPairNumberValue] = settings.window;
        step.text = FeatureStepText(kStepRunning);
        step.tooltip = FeatureStepTooltip(settings.pairing, settings.window);
        steps->push_back(step);
      }
      break;
    case 2:
      // Phase 2 marks the first step done and rebuilds only its text, then appends the running
      // adjustment.
      if (!steps->empty()) {
        SetStatus(kStepDone, &steps->front());
        steps->front().text = FeatureStepText(kStepDone);
      }
      steps->push_back(NewAdjustmentStep(settings, kStepRunning, 0));
      break;
    case 3:
      // Running steps are ended first, so a run stopped before its features were done leaves the
      // features step with the final status too; a success changes nothing here.
      EndRunningSteps(status, steps);
      // The adjustment is the second step; when the run never reached it (one step or none), a new
      // one is appended with the final status and count.
      if (steps->size() > 1) {
        StepItem& step = (*steps)[1];
        SetStatus(status, &step);
        step.values[kReconCountValue] = model_count;
        SetAdjustmentSettings(settings, &step);
        step.text = AdjustmentStepText(status, model_count);
      } else {
        steps->push_back(NewAdjustmentStep(settings, status, model_count));
      }
      break;
    case 4:
      // Phase 4 ignores model_count and status.
      MarkLastStepCancelled(steps);
      break;
    default:
      break;
  }
}

void UpdateMvsSteps(const MvsStepSettings& settings, int phase, int a, int b,
                    std::vector<StepItem>* steps) {
  CHECK_NOTNULL(steps);
  switch (phase) {
    case 0:
      // A mesh-only run appends the mesh step with vertex a and face b; otherwise the dense step
      // gets only its status and no tooltip.
      if (settings.stage == 1) {
        steps->push_back(NewMeshStep(settings, kStepRunning, a, b, true));
      } else {
        StepItem step;
        SetStatus(kStepRunning, &step);
        step.text = DenseStepText(kStepRunning);
        steps->push_back(step);
      }
      break;
    case 2:
      // The point cloud is the third step; without one, only the mesh step is appended.
      if (steps->size() > 2) {
        SetStatus(kStepDone, &(*steps)[2]);
        (*steps)[2].text = DenseStepText(kStepDone);
      }
      steps->push_back(NewMeshStep(settings, kStepRunning, 0, 0, true));
      break;
    case 3:
      // b is the final status here; it ends any step still running before the mesh step is
      // written.
      EndRunningSteps(b, steps);
      // An existing mesh step keeps its tooltip and gets vertex and face reset to 0; a run ended
      // before the mesh step appends one with the ASCII-colon tooltip.
      if (steps->size() > 3) {
        StepItem& step = (*steps)[3];
        SetStatus(b, &step);
        step.values[kOutputValue] = settings.format;
        step.values[kVertexValue] = 0;
        step.values[kFaceValue] = 0;
        step.text = MeshStepText(4, b);
      } else {
        steps->push_back(NewMeshStep(settings, b, 0, 0, false));
      }
      break;
    case 4:
      MarkLastStepCancelled(steps);
      break;
    default:
      break;
  }
}

void MarkRunFailed(bool sparse_run, const SfmStepSettings& sfm_settings,
                   const MvsStepSettings& mvs_settings,
                   std::vector<StepItem>* steps) {
  CHECK_NOTNULL(steps);
  // Only a running last step is marked; a running step earlier in the list is left as it is.
  if (!steps->empty() && steps->back().values[kStatusValue] == kStepRunning) {
    StepItem& last = steps->back();
    SetStatus(kStepFailed, &last);
    const int level = static_cast<int>(steps->size());
    switch (level) {
      case 1:
        last.text = FeatureStepText(kStepFailed);
        break;
      case 2:
        // The model count is not known: the text names none.
        last.text =
            QString::fromUtf8("2光束平差 ") + StepStatusText(kStepFailed);
        break;
      case 3:
        last.text = DenseStepText(kStepFailed);
        break;
      default:
        // Unlike the cancel, a failed step above level 3 shows its own level.
        last.text = MeshStepText(level, kStepFailed);
        break;
    }
    return;
  }
  // With no running last step, a failed step is appended at the end of the list whatever its
  // length: an adjustment with count 0 for an AT run, a mesh step with the full-width colon for a
  // dense run.
  if (sparse_run) {
    steps->push_back(NewAdjustmentStep(sfm_settings, kStepFailed, 0));
  } else {
    steps->push_back(NewMeshStep(mvs_settings, kStepFailed, 0, 0, true));
  }
}

std::vector<StepItem> StepsAfterRefusedRun(const std::vector<StepItem>& before,
                                           std::vector<StepItem> running) {
  // A non-empty before is returned as it was, and running is dropped.
  if (!before.empty()) return before;
  // running is taken by value, so this copy is changed and returned, with each running step
  // reading failed.
  EndRunningSteps(kStepFailed, &running);
  return running;
}

bool DenseRunAllowed(bool is_photo_root, const std::vector<StepItem>& steps) {
  if (is_photo_root) return false;
  // Three or more steps allow a run whatever their statuses; two need a done adjustment; none or
  // one never do.
  if (steps.size() >= 3) return true;
  return steps.size() == 2 && steps[1].values[kStatusValue] == kStepDone;
}

int ReconNumberOfText(const QString& text) {
  int i = 0;
  // Skips every character that is not an ASCII digit, full-width digits included.
  while (i < text.size() &&
         (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))) {
    ++i;
  }
  long long number = 0;
  // Reads digits up to the first non-digit after them: "3x4" gives 3.
  for (; i < text.size() && text.at(i) >= QLatin1Char('0') &&
         text.at(i) <= QLatin1Char('9');
       ++i) {
    number = number * 10 + (text.at(i).unicode() - '0');
    // The check after each digit keeps number at most INT_MAX before the next multiply, so the
    // long long cannot overflow; eleven nines give INT_MAX.
    if (number > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(number);
}

}  // namespace zephal
