#include "gui/core/file_edit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "gui/core/file_edit_holder.h"
#include "gui/core/file_problems.h"
#include "gui/core/qt_file_opening.h"
#include "gui/core/xml_file.h"
#include "util/file_replace_lock.h"
#include "util/save_leftovers.h"

namespace zephal {
namespace {

// ReadFailedText without a full stop of the reason's own, as the readers of
// the files end some of theirs.
QString NotReadText(const QString& path, QString reason) {
  if (reason.endsWith(QString::fromUtf8("。"))) reason.chop(1);
  return ReadFailedText(path, reason);
}

using Clock = std::chrono::steady_clock;

Clock::time_point Now(const FileEditOptions& options) {
  return options.now ? options.now() : Clock::now();
}

int RemainingMilliseconds(const FileEditOptions& options,
                          Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Now(options));
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A file that a save took out of the path and keeps beside it: its path,
// and why it could not be put back (0: it was, and another program's later
// save came out in its place).
struct KeptAside {
  std::string path;
  int error = 0;
};

// What the save asks of the file just before, and as, it takes the file's
// place: that it still holds what the edit read (`held`), and that it is
// still the file whose editors' lock `lock` holds, if any: a program that
// takes no lock and renamed its save over it has put there a file whose
// lock the next editor takes, and the two must not both exchange.
// The save keeps other edits from its new file, by the locks `lock` holds
// on the file read, until it has decided whether the new file stays; what
// it took out and keeps beside the file is told to `kept`.
// A lock another edit keeps on a file that the put back puts at the name
// is waited for up to the editors' wait of `options`, or until they
// cancel it.
FileReplaceCondition ConditionOfEdit(const QString& path, const SeenFile& held,
                                     const FileReplaceLock* lock,
                                     const FileEditOptions& options,
                                     KeptAside* kept) {
  FileReplaceCondition condition;
  if (lock != nullptr && lock->locks_a_file()) {
    condition.lock_new_file = [lock, &options](int folder,
                                               const std::string& name,
                                               std::string* reason) {
      return lock->LockNewFile(folder, name, reason, options.editor_wait_ms,
                               options.cancelled, options.now);
    };
  }
  condition.on_kept_aside = [kept](const std::string& path, int error) {
    kept->path = path;
    kept->error = error;
  };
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

// Why an edit is not saved when its save took another program's save out
// of the file and keeps it beside it: that program saved again as the
// edit's save decided, or what was taken out could not be put back. Its
// new file was in the file's place meanwhile, where that program may have
// read it and saved it.
QString KeptAsideText(const KeptAside& kept) {
  const QString shown =
      QDir::toNativeSeparators(QFile::decodeName(kept.path.c_str()));
  if (kept.error == 0) {
    return QString::fromUtf8(
               "保存时另一个程序也保存了它，文件现在是那个程序保存的内容；"
               "这次修改曾短暂地在文件中，那个程序可能已读到并保存了它，"
               "所以它可能已在文件中；这次保存从文件中取出的内容留在“%1”；"
               "请查看文件和取出的内容，修改不在文件中时再试一次")
        .arg(shown);
  }
  // The put back's failures without a call's error: another kept its lock
  // on what was to go back, or the user cancelled the wait for it.
  const QString why =
      kept.error == EWOULDBLOCK
          ? QString::fromUtf8("另一个窗口或程序一直锁着它")
      : kept.error == ECANCELED
          ? QString::fromUtf8("等待另一个窗口或程序放开它时，保存被取消")
          : QString::fromLocal8Bit(std::strerror(kept.error));
  return QString::fromUtf8(
             "这次保存取出的内容不是修改前读到的，却无法放回（%1），"
             "文件现在可能是这次修改后的内容；取出的内容留在“%2”；"
             "请查看后再试一次")
      .arg(why, shown);
}

// Why an edit is not saved when its new file was in the file's place for a
// moment and taken out again, and what it took out went back: another
// program that takes no lock saved the file meanwhile, and may have read
// the new file and save it, the change with it, later.
QString PutBackAfterAShowText(const QString& path) {
  return QString::fromUtf8(
             "保存时另一个程序也保存了它，这次保存从文件中取出的那个程序的"
             "保存已放回“%1”；这次修改曾短暂地在文件中，那个程序可能已读到"
             "它并会把它连同自己的改动一起保存，所以它可能已在文件中或稍后"
             "出现在文件中，这次没有再改一次；请查看文件，修改不在其中时"
             "再试一次")
      .arg(QDir::toNativeSeparators(path));
}

// Why an edit is not saved when another save of the file went on for the
// whole wait of `wait_ms`.
QString SaveGoingOnText(int wait_ms) {
  return QString::fromUtf8(
             "另一个窗口或程序正在保存它，%1秒后仍未保存完（它可能已停止"
             "响应）；请待它保存完毕后再试一次")
      .arg(wait_ms / 1000.0);
}

// Looks beside the file at `path` (`name`) for other saves of it, where
// the edit holds the locks of the file `lock` and read `held` from it:
// false where one goes on; the files of saves that no longer run are added
// to `left_beside`, once each.
bool LookBeside(const QString& path, const std::string& name,
                const SeenFile& held, const FileReplaceLock& lock,
                std::vector<LeftBeside>* left_beside) {
  const std::string now = held.bytes.toStdString();
  const SaveLeftovers found = FindSaveLeftovers(
      name, held.state == SeenFile::State::kRead ? &now : nullptr,
      [&path, &name, &held, &lock] {
        QString ignored;
        return ReadFileNow(path, &ignored) == held && lock.HoldsFileAt(name);
      });
  if (found.save_going_on) return false;
  for (const SaveLeftover& left : found.left) {
    LeftBeside named;
    named.path = QFile::decodeName(left.path.c_str());
    named.removed = left.removed;
    bool known = false;
    for (const LeftBeside& before : *left_beside) {
      known |= before.path == named.path;
    }
    if (!known) left_beside->push_back(named);
  }
  return true;
}

// The report of an edit that its caller cancelled before its save began:
// nothing written; `now`, what the edit read, if anything.
FileEditReport CancelledEdit(bool was_there, const SeenFile& now,
                             FileEditReport report) {
  report.result = FileEditResult::kNotSaved;
  report.cancelled = true;
  report.was_there = was_there;
  report.save = FileSave();
  report.save.error = EditCancelledText();
  report.now = now;
  return report;
}

// Whether a file is at `path`, for the words of an edit that ended before
// it read one.
bool FileIsThere(const QString& path) { return QFileInfo::exists(path); }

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
  // yet, however often it is read again, and one whole wait for other
  // edits: the window waits no longer than that for all of them. Each look
  // for the lock waits for a hold that makes no progress on its own.
  const Clock::time_point now = Now(options);
  const auto deadline = now + std::chrono::milliseconds(options.lock_wait_ms);
  const auto turns_deadline =
      now + std::chrono::milliseconds(options.editors_in_turn_ms);
  const auto cancelled = [&options] {
    return options.cancelled && options.cancelled();
  };
  for (int attempt = 0; attempt < options.attempts; ++attempt) {
    if (cancelled()) {
      return CancelledEdit(FileIsThere(path), SeenFile(), report);
    }
    std::unique_ptr<FileReplaceLock> lock;
    std::string lock_reason;
    FileReplaceLock::Waits waits;
    waits.reader_ms = RemainingMilliseconds(options, deadline);
    waits.editor_ms = options.editor_wait_ms;
    waits.editors_in_turn_ms = RemainingMilliseconds(options, turns_deadline);
    waits.now = options.now;
    waits.cancelled = options.cancelled;
    FileReplaceLock::KeptOut kept_out;
    const FileReplaceLock::Result locked =
        FileReplaceLock::Take(name, waits, &lock, &lock_reason, &kept_out);
    if (locked == FileReplaceLock::Result::kCancelled) {
      return CancelledEdit(FileIsThere(path), SeenFile(), report);
    }
    if (locked == FileReplaceLock::Result::kHeldByEditor ||
        locked == FileReplaceLock::Result::kKeptBeingReplaced) {
      // Refused unread: the file whose lock was in the way is as it was.
      report.result = FileEditResult::kNotSaved;
      report.was_there = true;
      report.save = FileSave();
      report.save.error =
          locked == FileReplaceLock::Result::kHeldByEditor
              ? KeptOutText(
                    path, kept_out,
                    kept_out.ended == FileReplaceLock::WaitEnded::kTurnsInAll
                        ? options.editors_in_turn_ms
                        : options.editor_wait_ms)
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
    if (lock != nullptr && lock->locks_a_file() &&
        !LookBeside(path, name, held, *lock, &report.left_beside)) {
      // Another save goes on: its lock let go, then taken again once it is
      // decided, within the same wait, as no attempt of this edit's.
      lock.reset();
      // A save that goes on is waited for as a hold is: no longer than
      // one that makes no progress may take, and within the whole wait.
      SaveGoingOnWait save_wait;
      save_wait.wait_ms =
          std::min(options.editor_wait_ms,
                   RemainingMilliseconds(options, turns_deadline));
      save_wait.now = options.now;
      save_wait.cancelled = options.cancelled;
      const SaveGoingOnWaited waited = WaitWhileASaveGoesOn(name, save_wait);
      if (waited == SaveGoingOnWaited::kCancelled) {
        return CancelledEdit(true, SeenFile(), report);
      }
      if (waited == SaveGoingOnWaited::kGoesOn) {
        report.result = FileEditResult::kNotSaved;
        report.was_there = true;
        report.save = FileSave();
        report.save.error = SaveGoingOnText(save_wait.wait_ms);
        report.now = SeenFile();
        return report;
      }
      --attempt;
      continue;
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
    // The last moment at which a cancel writes nothing: past it, the save
    // is decided, not undone.
    if (cancelled()) return CancelledEdit(!missing, held, report);
    report.save = FileSave();
    report.was_there = !missing;
    KeptAside kept;
    const FileReplaceCondition condition =
        ConditionOfEdit(path, held, lock.get(), options, &kept);
    if (WriteFileBytes(path, decided.bytes, &report.save, &condition)) {
      report.result = FileEditResult::kSaved;
      report.now = SeenFile::Read(QByteArray::fromStdString(decided.bytes));
      return report;
    }
    if (!kept.path.empty()) {
      // Not read again: the edit ends with words that name what was kept.
      report.result = FileEditResult::kNotSaved;
      report.save.error = KeptAsideText(kept);
      report.now = SeenFile();
      return report;
    }
    if (report.save.new_file_shown) {
      // Not read again either: what the file holds, or a later save of the
      // program that put it there, may have the change already.
      report.result = FileEditResult::kNotSaved;
      report.save.error = PutBackAfterAShowText(path);
      report.now = SeenFile();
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

QString LeftBesideText(const QString& path,
                       const std::vector<LeftBeside>& left_beside) {
  QStringList named;
  for (const LeftBeside& left : left_beside) {
    named << QString::fromUtf8(left.removed
                                   ? "“%1”（文件或另一个留下的文件里也有它的"
                                     "全部内容，已删除）"
                                   : "“%1”（未删除：其中可能有别处没有的内容，"
                                     "请查看后自行处理）")
                 .arg(QDir::toNativeSeparators(left.path));
  }
  return QString::fromUtf8("文件“%1”旁有已不在进行的保存留下的文件：%2。")
      .arg(QDir::toNativeSeparators(path), named.join(QString::fromUtf8("；")));
}

QString EditCancelledText() {
  return QString::fromUtf8(
      "等待另一个窗口或程序保存它时，这次修改已被取消，没有写入任何内容");
}

QString SavedThoughCancelledText(const QString& path) {
  return QString::fromUtf8(
             "文件“%1”的保存在取消之前已经开始，无法撤回：这次修改已保存。")
      .arg(QDir::toNativeSeparators(path));
}

QString FileChangedElsewhereText(const QString& path) {
  return QString::fromUtf8(
             "文件“%1”在本窗口读取之后已被其他程序或窗口改动：这次修改已应用到"
             "它现在的内容上，窗口显示的是文件现在的内容。")
      .arg(QDir::toNativeSeparators(path));
}

}  // namespace zephal
