/*
 * Checks, for each of the four lock results, whether the run starts and the exact message for
 * folder "/p/工程", reconstruction 7 and reason "No locks available".
 */
#include "gui/core/dense_folder_lock.h"

#include <gtest/gtest.h>

#include <string>

namespace zephal {
namespace {

TEST(DecideDenseRunLock, OnlyAHeldFolderOrNoLockFileStopsTheRun) {
  using Result = ProjectFolderLock::Result;
  struct Case {
    Result result;
    bool start;
    std::string text;
  };
  // The reason text appears only in the no-locking and no-lock-file messages; an empty expected
  // text means no message at all.
  const Case kCases[] = {
      {Result::kLocked, true, ""},
      {Result::kNoLocking, true,
       "工程文件夹“/p/工程”无法加锁：密集点云运行期间，"
       "重新打开工程的窗口无法得知它仍在运行。\nNo locks available"},
      {Result::kHeldElsewhere, false,
       "MVS未运行：另一个计算程序正在工程文件夹“/p/工程”中运行，重建7保持原样"
       "。请等它结束后再开始。"},
      {Result::kNoLockFile, false,
       "MVS未运行：无法使用工程文件夹的锁文件，重建7保持原样。\nNo locks "
       "available"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.result));
    const DenseRunLockDecision decision = DecideDenseRunLock(
        c.result, QString::fromUtf8("/p/工程"), 7, "No locks available");
    EXPECT_EQ(decision.start, c.start);
    EXPECT_EQ(decision.text.toStdString(), c.text);
  }
}

}  // namespace
}  // namespace zephal
