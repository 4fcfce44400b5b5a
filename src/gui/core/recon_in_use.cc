#include "gui/core/recon_in_use.h"

#include "gui/core/unseen_run.h"

namespace zephal {
namespace {

// "重建N没有删除" or "重建N的计算没有开始".
QString LeftAloneText(int number, ReconAction action) {
  return QString::fromUtf8(action == ReconAction::kDelete
                               ? "重建%1没有删除"
                               : "重建%1的计算没有开始")
      .arg(number);
}

// Why the run of reconstruction `number` may still go on; `unknown`: the
// lock could not tell.
QString StillRunningText(int number, bool unknown) {
  return QString::fromUtf8(unknown
                               ? "无法得知计算程序是否仍在此工程文件夹中运行"
                               : "计算程序正在此工程文件夹中运行") +
         QString::fromUtf8("，重建%1的步骤为“生成中”，它的运行可能仍在进行")
             .arg(number);
}

// `text` with why the lock could not tell on a line of its own: the reason
// names the lock file and what is in its way, too long to stand inside the
// sentence.
QString WithLockReason(const QString& text, const QString& reason) {
  return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}

}  // namespace

ReconInUse ReconInUseOf(const std::vector<StepItem>& steps,
                        ProjectFolderLock::Holding holding) {
  switch (holding) {
    case ProjectFolderLock::Holding::kHeld:
      return ReconInUse::kYes;
    case ProjectFolderLock::Holding::kUnknown:
      return HasRunningStep(steps) ? ReconInUse::kUnknown : ReconInUse::kNo;
    case ProjectFolderLock::Holding::kFree:
      break;
  }
  return ReconInUse::kNo;
}

QString ReconInUseText(int number, ReconAction action, const QString& reason,
                       bool stored_running) {
  if (!stored_running) {
    return LeftAloneText(number, action) +
           QString::fromUtf8(
               "：计算程序正在此工程文件夹中运行，它可能正在使用重建%1的"
               "文件。请等计算程序结束后再试。")
               .arg(number);
  }
  return WithLockReason(
      LeftAloneText(number, action) + QString::fromUtf8("：") +
          StillRunningText(number, !reason.isEmpty()) +
          QString::fromUtf8("。请等计算程序结束后重新打开工程。"),
      reason);
}

QString ReconMaybeInUseQuestion(int number, ReconAction action,
                                const QString& reason) {
  const char* question =
      action == ReconAction::kDelete
          ? "。仍在运行的计算程序会把删除的文件写回来。确定没有计算程序在"
            "此工程文件夹中运行时，是否删除重建%1？"
          : "。仍在运行的计算程序会拒绝新的运行，运行记录也会混在一起。"
            "确定没有计算程序在此工程文件夹中运行时，是否重新运行重建%1？";
  return WithLockReason(StillRunningText(number, !reason.isEmpty()) +
                            QString::fromUtf8(question).arg(number),
                        reason);
}

}  // namespace zephal
