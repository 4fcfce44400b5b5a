/*
 * Checks how ReconInUseOf turns the stored step statuses and the folder lock's holding into a
 * decision, and the exact texts built for each case, compared as UTF-8.
 */
#include "gui/core/recon_in_use.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zephal {
namespace {

using Holding = ProjectFolderLock::Holding;

// Builds one step item per status, numbered from 1 in list order, with every other value zero, so
// only the status slot differs between cases.
std::vector<StepItem> Steps(const std::vector<int>& statuses) {
  std::vector<StepItem> steps;
  for (size_t i = 0; i < statuses.size(); ++i) {
    StepValues values{};
    values[kStatusValue] = statuses[i];
    steps.push_back(MakeStepItem(static_cast<int>(i) + 1, values));
  }
  return steps;
}

TEST(ReconInUseOf, AHeldFolderOrAStepStoredRunningUnderAnUnknownLock) {
  struct Case {
    const char* what;
    std::vector<int> statuses;
    Holding holding;
    ReconInUse in_use;
  };
  // Held always gives kYes and free always gives kNo, even with a step stored running; only an
  // unknown lock looks at the steps, giving kUnknown when one of them is running.
  const Case kCases[] = {
      {"no steps, folder free", {}, Holding::kFree, ReconInUse::kNo},
      // Its engine may run it all the same: its start was not saved.
      {"ended steps, folder held",
       {kStepDone, kStepFailed},
       Holding::kHeld,
       ReconInUse::kYes},
      {"ended steps, lock unknown",
       {kStepDone, kStepCancelled},
       Holding::kUnknown,
       ReconInUse::kNo},
      {"features running, folder free",
       {kStepRunning},
       Holding::kFree,
       ReconInUse::kNo},
      {"features running, folder held",
       {kStepRunning},
       Holding::kHeld,
       ReconInUse::kYes},
      {"adjustment running, lock unknown",
       {kStepDone, kStepRunning},
       Holding::kUnknown,
       ReconInUse::kUnknown},
      {"dense cloud running, folder held",
       {kStepDone, kStepDone, kStepRunning},
       Holding::kHeld,
       ReconInUse::kYes},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReconInUseOf(Steps(c.statuses), c.holding), c.in_use);
  }
}

TEST(ReconInUseText, SaysWhatWasLeftAloneAndWhy) {
  // With the default stored_running and an empty reason, the text says an engine runs and nothing
  // follows it.
  EXPECT_EQ(ReconInUseText(8, ReconAction::kDelete, QString()).toStdString(),
            "重建8没有删除：计算程序正在此工程文件夹中运行，重建8的步骤为"
            "“生成中”，它的运行可能仍在进行。请等计算程序结束后重新打开工程。");
  // A non-empty reason switches to the cannot-tell wording and is appended word for word after a
  // newline.
  EXPECT_EQ(ReconInUseText(8, ReconAction::kRunAgain, "No locks available")
                .toStdString(),
            "重建8的计算没有开始：无法得知计算程序是否仍在此工程文件夹中运行，"
            "重建8的步骤为“生成中”，它的运行可能仍在进行。"
            "请等计算程序结束后重新打开工程。\nNo locks available");
  // With stored_running false the text speaks of the engine using the files and asks to retry,
  // with no reason line.
  EXPECT_EQ(
      ReconInUseText(8, ReconAction::kDelete, QString(), false).toStdString(),
      "重建8没有删除：计算程序正在此工程文件夹中运行，它可能正在使用"
      "重建8的文件。请等计算程序结束后再试。");
  EXPECT_EQ(
      ReconMaybeInUseQuestion(8, ReconAction::kDelete, "No locks available")
          .toStdString(),
      "无法得知计算程序是否仍在此工程文件夹中运行，"
      "重建8的步骤为“生成中”，它的运行可能仍在进行。仍在运行的计算程序"
      "会把删除的文件写回来。确定没有计算程序在此工程文件夹中运行时，"
      "是否删除重建8？\nNo locks available");
}

}  // namespace
}  // namespace zephal
