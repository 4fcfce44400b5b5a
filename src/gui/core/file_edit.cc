#include "gui/core/file_edit.h"

#include <QDir>
#include <QFile>
#include <cerrno>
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
  for (int attempt = 0; attempt < options.attempts; ++attempt) {
    std::unique_ptr<FileReplaceLock> lock;
    std::string lock_reason;
    if (FileReplaceLock::Take(name, options.lock_wait_ms, &lock,
                              &lock_reason) ==
        FileReplaceLock::Result::kHeldElsewhere) {
      report.result = FileEditResult::kNotSaved;
      report.save = FileSave();
      report.save.error = QString::fromStdString(lock_reason);
      report.was_there = true;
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
    // Just before the rename: has another program saved the file since it
    // was read?
    bool changed = false;
    FileReplaceCondition condition;
    condition.lock_held = lock != nullptr;
    condition.still_as_read = [&] {
      QString ignored;
      changed = !(ReadFileNow(path, &ignored) == held);
      return !changed;
    };
    report.save = FileSave();
    report.was_there = !missing;
    if (WriteFileBytes(path, decided.bytes, &report.save, &condition)) {
      report.result = FileEditResult::kSaved;
      report.now = SeenFile::Read(QByteArray::fromStdString(decided.bytes));
      return report;
    }
    if (!changed) {
      report.result = FileEditResult::kNotSaved;
      if (report.save.file_changed) report.now = SeenFile();
      return report;
    }
    // Read again, and the change made again on what it holds now.
    report.differed = true;
  }
  report.result = FileEditResult::kNotSaved;
  report.save = FileSave();
  report.save.error =
      QString::fromUtf8("保存时它一再被其他程序改动，每次读到的内容都已过时");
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
