/*
 * Builds the text shown to the user when the application's files cannot be saved, read or removed,
 * or a run cannot write its folder or log. Each function puts the path through
 * QDir::toNativeSeparators and fills in the system's reason with QString::arg, then appends fixed
 * sentences. The exported sentence constants are what callers pass as the `consequence` tail. The
 * functions keep no state and can be called in any order.
 */
#include "gui/core/file_problems.h"

#include <QDir>
#include <cerrno>

namespace zephal {
namespace {

// How many files left behind a reconstruction names; a read-only folder
// keeps them all, and a box of forty lines hides its point.
constexpr int kNamedFilesLeft = 10;

// What the user can do about a folder that took no file, by the errno of
// the failure; empty where the reason alone has to do.
const char* FolderNotWritableAdvice(int error) {
  // Errnos are grouped by what the user can do: free space for a full disk or quota, raise the
  // file-size limit, or make the folder writable. Any other errno, EIO for one, gives "", so the
  // text ends after the fixed sentence.
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "请在该文件夹所在的磁盘上腾出空间。";
    case EFBIG:
      return "Lumeth运行时的文件大小限制（ulimit -f）太小，"
             "请放宽该限制后重新启动Lumeth。";
    case EACCES:
    case EPERM:
    case EROFS:
      return "请让该文件夹可写，或把工程移到可写的文件夹中。";
    default:
      return "";
  }
}

}  // namespace

// Each of these ends in its own full stop, because SaveFailedText appends a consequence with no
// separator.
const char kRunNotStartedSentence[] = "计算没有开始。";
const char kProjectNotCreatedSentence[] = "工程没有创建。";
const char kPhotoSetNotReadSentence[] =
    "图片列表中没有它的照片；在它可以读取之前，添加、删除照片和修改分组、"
    "焦距都不会进行，以免覆盖它。";
const char kConfigNotReadSentence[] =
    "最近的工程和新工程的默认文件夹没有读取；在它可以读取之前，"
    "它们的改动不会保存，以免覆盖它。";

QString SaveFailedText(const QString& path, const QString& reason,
                       const OldFileAfterSave old_file,
                       const QString& consequence) {
  // The template closes with a full stop after the reason, so the old-file sentence and the
  // consequence each follow as a sentence of their own.
  QString text = QString::fromUtf8("无法保存文件“%1”：%2。")
                     .arg(QDir::toNativeSeparators(path), reason);
  // kNone adds nothing here: a save that had no earlier file names only its reason.
  if (old_file == OldFileAfterSave::kKept) {
    text += QString::fromUtf8("已有的文件保持不变。");
  } else if (old_file == OldFileAfterSave::kChanged) {
    text += QString::fromUtf8("已有的文件已被改动，可能已经损坏。");
  }
  // Nothing is put between the text and `consequence`, so an empty one adds nothing.
  return text + consequence;
}

QString SavedInPlaceText(const QString& path, const QString& reason) {
  return QString::fromUtf8(
             "文件“%1”所在的文件夹不接受新文件（%2），"
             "该文件只能被原地改写保存：保存中途失败会使它损坏。")
      .arg(QDir::toNativeSeparators(path), reason);
}

QString ReadFailedText(const QString& path, const QString& reason,
                       const QString& consequence) {
  // Unlike SaveFailedText, a full stop after the reason is added only when a consequence follows,
  // so a bare read failure ends on the reason itself.
  QString text = QString::fromUtf8("无法读取文件“%1”：%2")
                     .arg(QDir::toNativeSeparators(path), reason);
  if (!consequence.isEmpty()) text += QString::fromUtf8("。") + consequence;
  return text;
}

QString FileChangedSinceReadText(const QString& path) {
  return QString::fromUtf8(
             "文件“%1”在本窗口读取之后已被其他程序或窗口改动："
             "窗口显示的是文件现在的内容。")
      .arg(QDir::toNativeSeparators(path));
}

QString ProjectFolderNotWritableText(const QString& folder,
                                     const QString& reason, const int error) {
  // The advice is joined after arg(), so its text is never searched for %N markers.
  return QString::fromUtf8("工程文件夹“%1”无法写入文件（%2），计算没有开始。")
             .arg(QDir::toNativeSeparators(folder), reason) +
         QString::fromUtf8(FolderNotWritableAdvice(error));
}

QString RunEndNotRecordedText(const QString& path, const QString& reason) {
  return QString::fromUtf8(
             "无法向运行记录文件“%1”写入这次运行的结束（%2）：下次打开工程时，"
             "这次运行的结果将从它留下的文件判断。")
      .arg(QDir::toNativeSeparators(path), reason);
}

QString RunLogNotWritableText(const QString& path, const QString& reason,
                              const bool log_there) {
  // The template is chosen before arg(), and both take the path first and the reason second.
  return QString::fromUtf8(
             log_there ? "无法向运行记录文件“%1”追加这次运行的记录（%2），"
                         "计算没有开始。"
                       : "无法创建运行记录文件“%1”（%2），计算没有开始。")
      .arg(QDir::toNativeSeparators(path), reason);
}

QString ReconFilesLeftText(const int number, const std::vector<FileLeft>& left,
                           const bool others_removed) {
  QString text =
      QString::fromUtf8(
          "重建%1已从工程中删除，但以下文件无法删除。它们留在工程文件夹中，"
          "新的重建不会使用这个编号。")
          .arg(number);
  const int count = static_cast<int>(left.size());
  // Only the first kNamedFilesLeft entries are named, in the order of `left`. With 12 entries, k
  // runs 0 to 9 and the next line counts 12 - 10 = 2 more.
  for (int k = 0; k < count && k < kNamedFilesLeft; ++k) {
    text += QString::fromUtf8("\n“%1”：%2")
                .arg(QDir::toNativeSeparators(left[k].path), left[k].reason);
  }
  if (count > kNamedFilesLeft) {
    text += QString::fromUtf8("\n另有%1个文件无法删除。")
                .arg(count - kNamedFilesLeft);
  }
  if (others_removed) {
    text += QString::fromUtf8("\n它的其他文件已经删除。");
  }
  return text;
}

QString ReconNotDeletedSentence(const int number) {
  return QString::fromUtf8("重建%1没有删除。").arg(number);
}

QString ReconDeletionNotRecordedText(const int number, const QString& path,
                                     const QString& reason) {
  // The first arg() fills both %1 markers with `number`, because QString::arg replaces every
  // marker of the lowest number. The second fills %2 and %3 in turn.
  return QString::fromUtf8(
             "重建%1已删除，但无法在“%2”中记下这次删除：%3。这个文件不在时，"
             "新的重建可能再次使用编号%1。")
      .arg(number)
      .arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace zephal
