#include "gui/core/file_edit.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <memory>

#include "gui/core/file_problems.h"
#include "gui/core/qt_file_opening.h"
#include "gui/core/xml_file.h"
#include "util/file_replace_lock.h"

namespace zephal {
namespace {

// ReadFailedText without a full stop of the reason's own, as the readers of
// the files end some of theirs.
QString NotReadText(const QString& path, QString reason) {
  if (reason.endsWith(QString::fromUtf8("。"))) reason.chop(1);
  return ReadFailedText(path, reason);
}

int RemainingMilliseconds(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// What the save asks of the file just before, and as, it takes the file's
// place: that it still holds what the edit read (`held`), and that it is
// still the file whose editors' lock `lock` holds, if any: a program that
// takes no lock and renamed its save over it has put there a file whose
// lock the next editor takes, and the two must not both exchange.
FileReplaceCondition ConditionOfEdit(const QString& path, const SeenFile& held,
                                     const FileReplaceLock* lock) {
  FileReplaceCondition condition;
  // A save in place needs the file's flock exclusive: one held shared
  // beside a reader's keeps the save from writing under the reader.
  condition.lock_held = lock != nullptr && lock->holds_file_exclusively();
  const std::string name = QFile::encodeName(path).toStdString();
  condition.still_as_read = [path, name, held, lock] {
    QString ignored;
    return ReadFileNow(path, &ignored) == held &&
           (lock == nullptr || !lock->locks_a_file() ||
            lock->HoldsFileAt(name));
  };
  condition.read_no_file = held.state == SeenFile::State::kMissing;
  condition.taken_out_as_read = [held](const std::string& bytes) {
    return held == SeenFile::Read(QByteArray::fromStdString(bytes));
  };
  return condition;
}

// Why an edit of a file that kept changing under it is not saved.
QString KeptChangingText() {
  return QString::fromUtf8(
      "保存时它一再被其他程序改动，每次读到的内容都已过时；"
      "请待其他程序或窗口保存完毕后再试一次");
}

// Why an edit is not saved when another edit of the file has not ended
// within `editor_wait_ms`.
QString EditorKeepsFileText(int editor_wait_ms) {
  return QString::fromUtf8(
             "另一个窗口正在修改它，%1秒后仍未改完（那个窗口可能已停止响应）；"
             "请待它保存完毕后再试一次")
      .arg(editor_wait_ms / 1000.0);
}

}  // namespace

SeenFile ReadFileNow(const QString& path, QString* reason) {
  QByteArray bytes;
  int error = 0;
  if (ReadRegularFile(path, &bytes, reason, &error)) {
    return SeenFile::Read(bytes);
  }
  return error == ENOENT ? SeenFile::Missing() : SeenFile::Unreadable();
}

FileEditReport EditFile(const QString& path, const EditStepOf& step,
                        const SeenFile* seen, const FileEditOptions& options) {
  FileEditReport report;
  const std::string name = QFile::encodeName(path).toStdString();
  // One wait for the folder's lock in the whole edit of a file not there
  // yet, however often it is read again; each other edit is waited for in
  // turn.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(options.lock_wait_ms);
  for (int attempt = 0; attempt < options.attempts; ++attempt) {
    std::unique_ptr<FileReplaceLock> lock;
    std::string lock_reason;
    FileReplaceLock::Waits waits;
    waits.reader_ms = RemainingMilliseconds(deadline);
    waits.editor_ms = options.editor_wait_ms;
    const FileReplaceLock::Result locked =
        FileReplaceLock::Take(name, waits, &lock, &lock_reason);
    if (locked == FileReplaceLock::Result::kHeldByEditor ||
        locked == FileReplaceLock::Result::kKeptBeingReplaced) {
      // Refused unread: the file whose lock was in the way is as it was.
      report.result = FileEditResult::kNotSaved;
      report.was_there = true;
      report.save = FileSave();
      report.save.error = locked == FileReplaceLock::Result::kHeldByEditor
                              ? EditorKeepsFileText(options.editor_wait_ms)
                              : KeptChangingText();
      report.now = SeenFile();
      return report;
    }
    QString reason;
    const SeenFile held = ReadFileNow(path, &reason);
    report.now = held;
    if (held.state == SeenFile::State::kUnreadable) {
      report.result = FileEditResult::kNotRead;
      report.problem = NotReadText(path, reason);
      return report;
    }
    if (seen != nullptr && seen->state != SeenFile::State::kUnknown &&
        !(held == *seen)) {
      report.differed = true;
    }
    const bool missing = held.state == SeenFile::State::kMissing;
    const EditStep decided = step(missing ? nullptr : &held.bytes);
    if (decided.result == FileEditResult::kNotRead) {
      report.result = FileEditResult::kNotRead;
      report.problem = NotReadText(path, decided.problem);
      report.now = SeenFile::Unreadable();
      return report;
    }
    if (decided.result == FileEditResult::kNotApplicable) {
      report.result = FileEditResult::kNotApplicable;
      report.problem = decided.problem;
      return report;
    }
    report.save = FileSave();
    report.was_there = !missing;
    const FileReplaceCondition condition =
        ConditionOfEdit(path, held, lock.get());
    if (WriteFileBytes(path, decided.bytes, &report.save, &condition)) {
      report.result = FileEditResult::kSaved;
      report.now = SeenFile::Read(QByteArray::fromStdString(decided.bytes));
      return report;
    }
    if (!report.save.changed_since_read) {
      report.result = FileEditResult::kNotSaved;
      if (report.save.file_changed) report.now = SeenFile();
      return report;
    }
    // Read again, and the change made again on what it holds now.
    report.differed = true;
  }
  report.result = FileEditResult::kNotSaved;
  report.save = FileSave();
  report.save.error = KeptChangingText();
  report.now = SeenFile();
  return report;
}

QString NoFileThereReason() { return QString::fromUtf8("文件不存在"); }

QString FileChangedElsewhereText(const QString& path) {
  return QString::fromUtf8(
             "文件“%1”在本窗口读取之后已被其他程序或窗口改动：这次修改已应用到"
             "它现在的内容上，窗口显示的是文件现在的内容。")
      .arg(QDir::toNativeSeparators(path));
}

}  // namespace zephal
