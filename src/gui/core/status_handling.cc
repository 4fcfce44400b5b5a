/*
 * Turns one status record of a running job into a StatusEffect that the window then applies,
 * keeping nothing between calls. StatusMessageEffect picks a branch by the record's code. Progress
 * codes build a text from the record's integers and a bar value from a double fraction, which
 * ProgressValueInRange accepts only between 0 and 100. Step codes name an action, and the two
 * final codes go through ReadFinalRecord. The AT codes fill consecutive bands of the bar
 * (extraction up to 15, matching 15 to 55, mapping 55 to 100), while the dense codes divide by the
 * dense model count the caller passes in.
 */
#include "gui/core/status_handling.h"

#include <algorithm>
#include <cmath>

#include "gui/core/step_items.h"

namespace zephal {
namespace {

// Room for registered-image counts after values[0] and values[1].
constexpr int kMapListRoom = kStatusMaxValues - 2;

void SetText(const QString& text, StatusEffect* effect) {
  effect->sets_text = true;
  effect->text = text;
}

void SetProgress(double value, StatusEffect* effect) {
  // The range check's result becomes sets_progress; a rejected value writes no progress, so the
  // window keeps the bar where it was.
  effect->sets_progress = ProgressValueInRange(value, &effect->progress);
}

QString Utf8(const char* text) { return QString::fromUtf8(text); }

QString CountsText(const char* format, int32_t done, int32_t total) {
  return Utf8(format).arg(done).arg(total);
}

// "SFM成功图片数：" with the registered images of each model, "/" between.
// The list never reaches past the values the record holds, whatever m says.
QString MapProgressText(const StatusMessage& message) {
  // Three limits on the list length: the number the sender claims in values[1], the values the
  // record holds after the first two (count - 2), and the room in values. Example: count 3 with
  // values[1] = 4 lists one value; a negative limit, such as count 1, lists nothing.
  const int listed = std::min({message.values[1], message.count - 2,
                               static_cast<int32_t>(kMapListRoom)});
  QString text = Utf8("SFM成功图片数：");
  for (int i = 0; i < listed; ++i) {
    if (i > 0) text += QLatin1Char('/');
    text += QString::number(message.values[2 + i]);
  }
  return text;
}

void ReadFinalRecord(const StatusMessage& message, bool sparse,
                     StatusEffect* effect) {
  const char* failed_text = sparse ? "AT失败" : "MVS失败";
  effect->action =
      sparse ? StatusAction::kSparseFinished : StatusAction::kDenseFinished;
  // Every final record sets the bar to 100, failures and cancels included, and made_count starts
  // at 0 so only a success reports a count.
  effect->progress = 100;
  effect->sets_progress = true;
  effect->made_count = 0;
  if (message.values[0] == kResultFailed) {
    effect->step_result = kStepFailed;
    SetText(Utf8(failed_text), effect);
    return;
  }
  if (message.values[0] == kResultCancelled) {
    effect->step_result = kStepCancelled;
    SetText(Utf8("用户取消"), effect);
    return;
  }
  // An AT run counts one model per value after the first two, a dense run one product per pair of
  // them, with integer division truncating toward zero. Example: count 6 gives 4 (AT) or 2
  // (dense); dense count 3 gives 1 / 2 = 0, a failure; count -5 gives -7 and fails.
  const int made = sparse ? message.count - 2 : (message.count - 2) / 2;
  if (made <= 0) {
    effect->step_result = kStepFailed;
    SetText(Utf8(failed_text), effect);
    return;
  }
  effect->made_count = made;
  effect->step_result = kStepDone;
  SetText(Utf8(sparse ? "AT完成" : "MVS完成"), effect);
}

}  // namespace

// The comparison runs on the double before the cast, so a value an int cannot hold (1e12, an
// infinity) is never converted; 99.99 truncates to 99. On false *progress is left untouched.
bool ProgressValueInRange(double value, int* progress) {
  // NaN fails both comparisons.
  if (!(value >= 0.0 && value <= 100.0)) return false;
  *progress = static_cast<int>(value);
  return true;
}

StatusEffect StatusMessageEffect(const StatusMessage& message,
                                 int dense_model_count) {
  StatusEffect effect;
  const int32_t code = message.code;
  const double v0 = message.values[0];
  const double v1 = message.values[1];
  const double v2 = message.values[2];
  // The model count is taken as a double so every division below, (code - first) / n included, is
  // a floating division; a zero count yields an infinity or NaN that ProgressValueInRange rejects.
  const double n = dense_model_count;
  // Every branch but the last leaves handled true; only an unknown code reaches the else that
  // clears it.
  effect.handled = true;
  if (code == kStatusExtractProgress) {
    SetText(CountsText("特征提取%1/%2", message.values[0], message.values[1]),
            &effect);
    // Example: 3 of 40 gives 3 / 40 * 15 = 1.125, shown as 1; a total of 0 divides by zero and
    // leaves the bar alone.
    SetProgress(v0 / v1 * 15, &effect);
  } else if (code == kStatusMatchProgress) {
    SetText(CountsText("特征匹配%1/%2", message.values[0], message.values[1]),
            &effect);
    SetProgress(v0 / v1 * 40 + 15, &effect);
  } else if (code == kStatusMapProgress) {
    SetText(MapProgressText(message), &effect);
    // Mapping fills 55 to 100 by values[2] out of values[0]: 80 of 120 gives 80 / 120 * 45 + 55 =
    // 85.
    SetProgress(v2 / v0 * 45 + 55, &effect);
  } else if (code == kStatusUndistortProgress) {
    SetText(CountsText("去畸变%1/%2", message.values[0], message.values[1]),
            &effect);
    // Example with 2 models: values 1, 2, 0 give (0.5 + 0) / 2 * 100 / 10 = 2.5, shown as 2; the
    // point cloud code adds 10, so values 1, 2, 1 give 7.5 + 10 = 17.
    SetProgress((v0 / v1 + v2) / n * 100 / 10, &effect);
  } else if (code == kStatusDenseProgress) {
    SetText(Utf8("密集点云%1").arg(message.values[0]), &effect);
    SetProgress((v0 / v1 + v2) / n * 100 / 10 + 10, &effect);
  } else if (code >= kStatusMeshFirst && code <= kStatusMeshLast) {
    SetText(Utf8("网格计算中"), &effect);
    // Each later mesh code moves the base by one model's share: with 2 models, code 5 and value 1
    // give (2.5 + 2) * 10 = 45, and code 9 and value 0 give 20 + 4 / 2 * 10 = 40.
    SetProgress(
        (v0 * 5 / n + 2) * 100 / 10 + (code - kStatusMeshFirst) / n * 100 / 10,
        &effect);
  } else if (code >= kStatusTextureFirst && code <= kStatusTextureLast) {
    SetText(Utf8("纹理计算中"), &effect);
    // Texture starts at 70: with 2 models, code 12 and value 1 give (1.5 + 7) * 10 + 2 / 2 * 10 =
    // 95.
    SetProgress((v0 * 3 / n + 7) * 100 / 10 +
                    (code - kStatusTextureFirst) / n * 100 / 10,
                &effect);
  } else if (code == kStatusFeaturesDone) {
    SetText(Utf8("特征提取和匹配完成"), &effect);
    effect.action = StatusAction::kSparseFeaturesDone;
  } else if (code == kStatusDenseDone) {
    SetText(Utf8("密集点云完成"), &effect);
    effect.action = StatusAction::kDenseCloudDone;
  } else if (code == kStatusSparseFinished || code == kStatusDenseFinished) {
    ReadFinalRecord(message, code == kStatusSparseFinished, &effect);
  } else {
    effect.handled = false;
  }
  return effect;
}

}  // namespace zephal
