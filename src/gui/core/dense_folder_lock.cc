/*
 * Turns the result of trying the project folder's lock into whether a dense run starts and which
 * message, if any, the user sees; the folder is shown with native separators.
 */
#include "gui/core/dense_folder_lock.h"

#include <QDir>

namespace zephal {

DenseRunLockDecision DecideDenseRunLock(ProjectFolderLock::Result result,
                                        const QString& folder, int recon_number,
                                        const QString& reason) {
  using Result = ProjectFolderLock::Result;
  const QString native_folder = QDir::toNativeSeparators(folder);
  DenseRunLockDecision decision;
  switch (result) {
    // The lock is taken for the run, so it starts with no message.
    case Result::kLocked:
      return decision;
    // The run starts anyway, with a warning that carries the lock's reason.
    case Result::kNoLocking:
      decision.text = QString::fromUtf8(
                          "工程文件夹“%1”无法加锁：密集点云运行期间，"
                          "重新打开工程的窗口无法得知它仍在运行。\n%2")
                          .arg(native_folder, reason);
      return decision;
    // This message names the folder and the reconstruction but leaves out `reason`.
    case Result::kHeldElsewhere:
      decision.start = false;
      decision.text = QString::fromUtf8(
                          "MVS未运行：另一个计算程序正在工程文件夹“%1”中运行，"
                          "重建%2保持原样。请等它结束后再开始。")
                          .arg(native_folder)
                          .arg(recon_number);
      return decision;
    case Result::kNoLockFile:
      // kNoLockFile, and any value not matched above, ends at the refusal below.
      break;
  }
  decision.start = false;
  // The reason names the lock file and what is in its way.
  decision.text =
      QString::fromUtf8(
          "MVS未运行：无法使用工程文件夹的锁文件，重建%1保持原样。\n%2")
          .arg(recon_number)
          .arg(reason);
  return decision;
}

}  // namespace zephal
