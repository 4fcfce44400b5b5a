/*
 * Checks StatusMessageEffect and ProgressValueInRange with table-driven cases. Each record is
 * built by Record from a code, a count that may disagree with the listed values, and the leading
 * values. The effect's handled flag, text, bar change, action, step result and made count are then
 * compared. The cases cover divisions by zero, values far outside the senders' ranges, map lists
 * that claim more than the record holds, and codes the window ignores.
 */
#include "gui/core/status_handling.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <limits>
#include <string>

#include "gui/core/step_items.h"

namespace zephal {
namespace {

// Writes the listed values from values[0] on, in order; count is stored as given, so a case can
// claim more or fewer values than it lists.
StatusMessage Record(int32_t code, int32_t count,
                     std::initializer_list<int32_t> values) {
  StatusMessage message;
  message.code = code;
  message.count = count;
  int i = 0;
  for (const int32_t value : values) message.values[i++] = value;
  return message;
}

// A sentinel the bar can never take, since an accepted progress lies in 0 to 100.
constexpr int kUnchanged = -1;

TEST(StatusMessageEffect, ProgressRecordsGiveTextAndBar) {
  struct Case {
    StatusMessage message;
    int dense_models;
    const char* text;
    int progress;  // kUnchanged: the bar keeps its value
  };
  // Traces: matching 2 of 3 gives 2 / 3 * 40 + 15 = 41.67, shown as 41; a done count of -1 still
  // lands inside at 1.67; mapping 7 of 10 gives 31.5 + 55 = 86.5, shown as 86; a mapping first
  // value of 0 divides by zero. A dense_models of 0 makes every dense branch divide by zero.
  const Case cases[] = {
      {Record(0, 2, {3, 40}), 0, "特征提取3/40", 1},
      {Record(0, 2, {40, 40}), 0, "特征提取40/40", 15},
      {Record(0, 2, {0, 0}), 0, "特征提取0/0", kUnchanged},
      {Record(0, 2, {3, 0}), 0, "特征提取3/0", kUnchanged},
      {Record(1, 2, {2, 3}), 0, "特征匹配2/3", 41},
      {Record(1, 2, {5, 0}), 0, "特征匹配5/0", kUnchanged},
      {Record(1, 2, {-1, 3}), 0, "特征匹配-1/3", 1},
      {Record(2, 4, {120, 2, 80, 30}), 0, "SFM成功图片数：80/30", 85},
      {Record(2, 3, {10, 1, 7}), 0, "SFM成功图片数：7", 86},
      {Record(2, 3, {0, 1, 7}), 0, "SFM成功图片数：7", kUnchanged},
      {Record(2, 2, {0, 0}), 0, "SFM成功图片数：", kUnchanged},
      {Record(3, 3, {1, 2, 0}), 2, "去畸变1/2", 2},
      {Record(3, 3, {1, 0, 0}), 2, "去畸变1/0", kUnchanged},
      {Record(3, 3, {1, 2, 0}), 0, "去畸变1/2", kUnchanged},
      {Record(4, 3, {1, 2, 1}), 2, "密集点云1", 17},
      {Record(4, 3, {1, 2, 1}), 0, "密集点云1", kUnchanged},
      {Record(5, 1, {1}), 2, "网格计算中", 45},
      {Record(9, 1, {0}), 2, "网格计算中", 40},
      {Record(7, 1, {1}), 0, "网格计算中", kUnchanged},
      {Record(10, 1, {0}), 2, "纹理计算中", 70},
      {Record(12, 1, {1}), 2, "纹理计算中", 95},
      // Values far outside the senders' ranges never overflow the bar.
      {Record(0, 2, {INT_MAX, 1}), 0, "特征提取2147483647/1", kUnchanged},
      {Record(5, 1, {INT_MAX}), 1, "网格计算中", kUnchanged},
  };
  for (const Case& c : cases) {
    // All cases share one loop, so each failure is labelled with its code and expected text.
    SCOPED_TRACE(std::to_string(c.message.code) + " " + c.text);
    const StatusEffect effect = StatusMessageEffect(c.message, c.dense_models);
    EXPECT_TRUE(effect.handled);
    EXPECT_TRUE(effect.sets_text);
    EXPECT_EQ(effect.text.toStdString(), c.text);
    // sets_progress must be false exactly when the case expects kUnchanged; the value itself is
    // compared only when a change is expected.
    EXPECT_EQ(effect.sets_progress, c.progress != kUnchanged);
    if (c.progress != kUnchanged) {
      EXPECT_EQ(effect.progress, c.progress);
    }
    // No progress record carries an action.
    EXPECT_EQ(effect.action, StatusAction::kNone);
  }
}

TEST(StatusMessageEffect, MapListStaysInsideTheRecord) {
  struct Case {
    StatusMessage message;
    const char* text;
  };
  // A count of 18 with two leading values leaves 16 listed values; these are filled with their own
  // index, so the expected text runs from 2 to 17.
  StatusMessage full = Record(2, 18, {50, 16});
  // This record claims 40 images, but only the 16 values held after the first two are listed.
  StatusMessage beyond_room = Record(2, 18, {50, 40});
  for (int i = 2; i < kStatusMaxValues; ++i) {
    full.values[i] = i;
    beyond_room.values[i] = i;
  }
  // In the third case, count 3 leaves one value after the first two, so only 9 is read of the four
  // claimed; a negative claim or a count of 1 lists nothing.
  const Case cases[] = {
      {full, "SFM成功图片数：2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17"},
      {beyond_room, "SFM成功图片数：2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17"},
      // m larger than the values the record holds: only those are read.
      {Record(2, 3, {50, 4, 9, 8, 7, 6}), "SFM成功图片数：9"},
      {Record(2, 6, {50, -3, 9, 8}), "SFM成功图片数："},
      {Record(2, 1, {50, 2, 9, 8}), "SFM成功图片数："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StatusMessageEffect(c.message, 0).text.toStdString(), c.text);
  }
}

TEST(StatusMessageEffect, FinalRecordsGiveOutcomeAndCount) {
  struct Case {
    StatusMessage message;
    const char* text;
    StatusAction action;
    int result;
    int count;
  };
  const auto sparse = StatusAction::kSparseFinished;
  const auto dense = StatusAction::kDenseFinished;
  // Traces: AT count 6 with first value 2 makes 6 - 2 = 4 models; dense count 6 makes (6 - 2) / 2
  // = 2 products; dense count 3 makes 1 / 2 = 0, a failure. A first value of 7 is neither failure
  // nor cancel, so count 3 gives one model.
  const Case cases[] = {
      {Record(15, 2, {0, 0}), "AT失败", sparse, kStepFailed, 0},
      {Record(15, 2, {1, 0}), "用户取消", sparse, kStepCancelled, 0},
      {Record(15, 2, {2, 0}), "AT失败", sparse, kStepFailed, 0},
      {Record(15, 6, {2, 4, 9, 9, 9, 9}), "AT完成", sparse, kStepDone, 4},
      {Record(15, 3, {7, 1, 5}), "AT完成", sparse, kStepDone, 1},
      // A count below 2 made no model: a failure, not a negative count.
      {Record(15, 1, {2}), "AT失败", sparse, kStepFailed, 0},
      {Record(15, -5, {2}), "AT失败", sparse, kStepFailed, 0},
      {Record(17, 2, {0, 0}), "MVS失败", dense, kStepFailed, 0},
      {Record(17, 2, {1, 0}), "用户取消", dense, kStepCancelled, 0},
      {Record(17, 3, {2, 0, 1}), "MVS失败", dense, kStepFailed, 0},
      {Record(17, 6, {2, 2, 1, 1, 2, 2}), "MVS完成", dense, kStepDone, 2},
      {Record(17, 0, {2}), "MVS失败", dense, kStepFailed, 0},
      {Record(17, -7, {2}), "MVS失败", dense, kStepFailed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.message.code) + " count " +
                 std::to_string(c.message.count));
    // Final records do not divide by the model count, so 0 is passed.
    const StatusEffect effect = StatusMessageEffect(c.message, 0);
    EXPECT_TRUE(effect.handled);
    EXPECT_EQ(effect.text.toStdString(), c.text);
    EXPECT_EQ(effect.action, c.action);
    EXPECT_EQ(effect.step_result, c.result);
    EXPECT_EQ(effect.made_count, c.count);
    // The bar goes to 100 for every outcome, failures and cancels too.
    EXPECT_TRUE(effect.sets_progress);
    EXPECT_EQ(effect.progress, 100);
  }
}

TEST(StatusMessageEffect, StepRecordsKeepTheBarAndIgnoredCodesChangeNothing) {
  // Step records change only text and action, so the bar keeps its value.
  const StatusEffect features = StatusMessageEffect(Record(14, 2, {1, 0}), 0);
  EXPECT_TRUE(features.handled);
  EXPECT_EQ(features.text.toStdString(), "特征提取和匹配完成");
  EXPECT_FALSE(features.sets_progress);
  EXPECT_EQ(features.action, StatusAction::kSparseFeaturesDone);

  const StatusEffect cloud = StatusMessageEffect(Record(16, 2, {1, 0}), 3);
  EXPECT_TRUE(cloud.handled);
  EXPECT_EQ(cloud.text.toStdString(), "密集点云完成");
  EXPECT_FALSE(cloud.sets_progress);
  EXPECT_EQ(cloud.action, StatusAction::kDenseCloudDone);

  // 13 lies between handled codes yet is ignored, as are codes past 17 and negative ones; an
  // ignored code sets neither text nor bar.
  for (const int32_t code : {13, 18, -1, 1000}) {
    SCOPED_TRACE(code);
    const StatusEffect effect = StatusMessageEffect(Record(code, 2, {1, 1}), 1);
    EXPECT_FALSE(effect.handled);
    EXPECT_FALSE(effect.sets_text);
    EXPECT_FALSE(effect.sets_progress);
    EXPECT_EQ(effect.action, StatusAction::kNone);
  }
}

TEST(ProgressValueInRange, ChecksInDoubleBeforeTruncating) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    bool in_range;
    int progress;
  };
  // 99.99 truncates toward zero to 99; 100.01 and 1e12 fail before any cast; NaN and both
  // infinities fail the comparison.
  const Case cases[] = {
      {0.0, true, 0},   {99.99, true, 99},  {100.0, true, 100},
      {-0.5, false, 0}, {100.01, false, 0}, {1e12, false, 0},
      {kNaN, false, 0}, {kInf, false, 0},   {-kInf, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // -7 is outside every expected result, so -7 still there after a false return shows the output
    // was not written.
    int progress = -7;
    EXPECT_EQ(ProgressValueInRange(c.value, &progress), c.in_range);
    EXPECT_EQ(progress, c.in_range ? c.progress : -7);
  }
}

}  // namespace
}  // namespace zephal
