#include "gui/core/run_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/engine_output_lines.h"
#include "gui/core/qt_file_opening.h"

namespace zephal {
namespace {

// Only the end of a long log is read: the reason of a failure is there.
constexpr qint64 kLogTailBytes = 64 * 1024;

bool SkipsAPhotograph(const QString& line) {
  return line.startsWith(QLatin1String("WARNING: Skipping photograph"));
}

bool CountsThePhotographsUsed(const QString& line) {
  return EngineOutputLineOf(line.toStdString()) ==
         EngineOutputLine::kPhotographsUsed;
}

bool ReportsAnError(const QString& line) {
  static const QRegularExpression kErrorLine(
      QStringLiteral("^(error|fatal)\\b|check failed|^[EF]\\d{4} "
                     "\\d\\d:\\d\\d:\\d\\d|^terminate called|exception"),
      QRegularExpression::CaseInsensitiveOption);
  return kErrorLine.match(line).hasMatch();
}

QStringList LastLines(const QStringList& lines, int max_lines) {
  const int count = std::min<int>(lines.size(), std::max(max_lines, 0));
  return lines.mid(lines.size() - count);
}

// The bytes of one run of a log file.
struct RunBytes {
  QByteArray start_line;
  QByteArray output;
  QByteArray end_line;
  // What follows the prefix of a line of steps.
  std::optional<QByteArray> steps_before;
  std::optional<QByteArray> steps_after;
};

// Reads the log file at `path` (opened under the rule of
// OpenFileUnderRule, so that a FIFO at its name is refused, not waited on)
// from its first line to its last, a line at a time, into the output of
// its last run (what follows its last start line; the whole file in a log
// without one), that start line and the run's end line (RunEndLine, when
// given; not part of the output). A run whose output `passed_over`
// accepts is read as if it were not in the file: the last run before it
// that it does not accept comes back instead (empty when there is none).
// Besides the run being read, at most one run's output is held. False
// when the file cannot be opened or read, with the reason, and the errno
// of a failed open in `error` when given.
bool ReadLastRun(const QString& path, const RunOutputFilter& passed_over,
                 RunBytes* last, QString* reason, int* error = nullptr) {
  QFile file;
  if (!OpenFileUnderRule(path, QIODevice::ReadOnly, &file, reason, error)) {
    return false;
  }
  const QByteArray prefix(kRunStartPrefix);
  const QByteArray end_prefix(kRunEndPrefix);
  const QByteArray before_prefix(kRunStepsBeforePrefix);
  const QByteArray after_prefix(kRunStepsAfterPrefix);
  *last = RunBytes();
  RunBytes run;
  const auto keep_run = [&] {
    if (passed_over && passed_over(QString::fromUtf8(run.output))) return;
    *last = std::move(run);
  };
  while (!file.atEnd()) {
    const QByteArray line = file.readLine();
    if (line.startsWith(prefix)) {
      keep_run();
      run = RunBytes();
      run.start_line = line.trimmed();
    } else if (line.startsWith(end_prefix)) {
      run.end_line = line.trimmed();
    } else if (line.startsWith(before_prefix)) {
      run.steps_before = line.mid(before_prefix.size()).trimmed();
    } else if (line.startsWith(after_prefix)) {
      run.steps_after = line.mid(after_prefix.size()).trimmed();
    } else {
      run.output.append(line);
    }
  }
  keep_run();
  if (file.error() != QFileDevice::NoError) {
    *reason = file.errorString();
    return false;
  }
  return true;
}

// Whether the log file at `path` ends in the middle of a line, as a killed
// program leaves it. A log that cannot be read is taken as ended: it only
// needs to be writable.
bool EndsInsideALine(const QString& path) {
  QFile file;
  QString reason;
  return OpenFileUnderRule(path, QIODevice::ReadOnly, &file, &reason) &&
         file.size() > 0 && file.seek(file.size() - 1) &&
         file.read(1) != QByteArray("\n");
}

// The end of a run's output that is searched for the reason of a failure;
// a cut first line is only a part of a line.
QString TailOfOutput(const QByteArray& output) {
  if (output.size() <= kLogTailBytes) return QString::fromUtf8(output);
  QByteArray tail = output.right(static_cast<int>(kLogTailBytes));
  tail.remove(0, tail.indexOf('\n') + 1);
  return QString::fromUtf8(tail);
}

}  // namespace

const char kRunStartPrefix[] = "==== Lumeth运行开始 ";
const char kRunEndPrefix[] = "==== Lumeth运行结束，未能保存到工程.prj ";
const char kRunStepsBeforePrefix[] = "==== Lumeth运行前的步骤 ====";
const char kRunStepsAfterPrefix[] = "==== Lumeth运行结束时的步骤 ====";
const char kReconDeletedPrefix[] = "==== Lumeth删除重建 ";
// Between the time and the outcome of an end line, and the time and the
// command line of a start line.
const char kRunLineSeparator[] = " ==== ";

QString RunLogFileName(int recon_number, bool sparse) {
  return QStringLiteral("%1%2.log")
      .arg(sparse ? QStringLiteral("AT") : QStringLiteral("MVS"))
      .arg(recon_number);
}

QString RunLogFilePath(const QString& project_folder, int recon_number,
                       bool sparse) {
  return project_folder + QLatin1Char('/') +
         RunLogFileName(recon_number, sparse);
}

QString RunStartLine(const QDateTime& when, const QString& command_line) {
  return QString::fromUtf8(kRunStartPrefix) +
         when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
         QString::fromLatin1(kRunLineSeparator) + command_line.trimmed();
}

QString RunEndLine(const QDateTime& when, const QString& outcome) {
  return QString::fromUtf8(kRunEndPrefix) +
         when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
         QString::fromLatin1(kRunLineSeparator) + outcome;
}

QString ReconDeletedLine(const QDateTime& when, int recon_number) {
  return QString::fromUtf8(kReconDeletedPrefix) +
         when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
         QString::fromLatin1(kRunLineSeparator) +
         QString::fromUtf8("重建%1已删除，新的重建不会使用这个编号")
             .arg(recon_number);
}

QString OutcomeOfRunEndLine(const QString& end_line) {
  const QString prefix = QString::fromUtf8(kRunEndPrefix);
  if (!end_line.startsWith(prefix)) return QString();
  const int separator =
      end_line.indexOf(QString::fromLatin1(kRunLineSeparator), prefix.size());
  if (separator < 0) return QString();
  return end_line
      .mid(separator + static_cast<int>(std::strlen(kRunLineSeparator)))
      .trimmed();
}

bool AppendRunLogLine(const QString& path, const QString& line,
                      QString* reason) {
  QFile file;
  if (!OpenFileUnderRule(path, QIODevice::Append, &file, reason)) {
    return false;
  }
  QByteArray bytes = line.toUtf8() + '\n';
  if (EndsInsideALine(path)) bytes.prepend('\n');
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    *reason = file.errorString();
    return false;
  }
  file.close();
  if (file.error() != QFileDevice::NoError) {
    *reason = file.errorString();
    return false;
  }
  return true;
}

LastRunOutput LastRunOfLogFile(const QString& path,
                               const RunOutputFilter& passed_over) {
  LastRunOutput run;
  RunBytes bytes;
  int error = 0;
  run.readable = ReadLastRun(path, passed_over, &bytes, &run.reason, &error);
  if (!run.readable) {
    run.missing = error == ENOENT;
    return run;
  }
  run.start_line = QString::fromUtf8(bytes.start_line);
  run.output = QString::fromUtf8(bytes.output);
  run.end_line = QString::fromUtf8(bytes.end_line);
  if (bytes.steps_before) {
    run.steps_before = QString::fromUtf8(*bytes.steps_before);
  }
  if (bytes.steps_after) {
    run.steps_after = QString::fromUtf8(*bytes.steps_after);
  }
  return run;
}

QStringList FailureLinesOfOutput(const QString& output, int max_lines) {
  QStringList errors;
  QStringList others;
  for (const QString& raw : output.split(QRegularExpression("[\r\n]"))) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    (ReportsAnError(line) ? errors : others).append(line);
  }
  return LastLines(errors.isEmpty() ? others : errors, max_lines);
}

QStringList FailureLinesOfLogFile(const QString& path, int max_lines) {
  RunBytes run;
  QString reason;
  if (!ReadLastRun(path, nullptr, &run, &reason)) return {};
  return FailureLinesOfOutput(TailOfOutput(run.output), max_lines);
}

RunLogExcerpt RunLogExcerptOfFile(const QString& path, int max_lines,
                                  int max_skipped) {
  RunLogExcerpt excerpt;
  RunBytes run;
  QString reason;
  if (!ReadLastRun(path, nullptr, &run, &reason)) return excerpt;
  const QByteArray& output = run.output;
  // The photographs are skipped early in a run, long before the end that
  // the failure lines come from: the whole run is read.
  for (const QByteArray& raw : output.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (CountsThePhotographsUsed(line)) excerpt.photographs_used = line;
    if (!SkipsAPhotograph(line)) continue;
    if (excerpt.skipped.size() < max_skipped) {
      excerpt.skipped.append(line);
    } else {
      ++excerpt.more_skipped;
    }
  }
  // The skipped photographs and the count have their own lines: a log
  // without error lines would repeat them here.
  for (const QString& line :
       FailureLinesOfOutput(TailOfOutput(output), max_lines)) {
    if (!SkipsAPhotograph(line) && !CountsThePhotographsUsed(line)) {
      excerpt.failure_lines.append(line);
    }
  }
  return excerpt;
}

QStringList RunEndLogLines(const QString& outcome, const QString& reason,
                           const QString& log_path, bool failed, int max_lines,
                           int max_skipped) {
  QStringList lines(
      reason.isEmpty() ? outcome : outcome + QString::fromUtf8("：") + reason);
  if (!QFileInfo::exists(log_path)) return lines;
  // Skipped photographs matter after any run: a finished model may lack
  // them, and a stopped run says how far it came. Why a run failed is
  // rarely in the engine's last lines alone, so those follow the skipped
  // photographs only then.
  const RunLogExcerpt excerpt =
      RunLogExcerptOfFile(log_path, max_lines, max_skipped);
  QStringList excerpt_lines = excerpt.skipped;
  if (excerpt.more_skipped > 0) {
    excerpt_lines.append(MoreSkippedText(excerpt.more_skipped));
  }
  if (failed) excerpt_lines += excerpt.failure_lines;
  if (!excerpt.photographs_used.isEmpty()) {
    excerpt_lines.append(excerpt.photographs_used);
  }
  for (const QString& line : excerpt_lines) {
    lines.append(QStringLiteral("  ") + line);
  }
  lines.append(RunLogLine(log_path));
  return lines;
}

QString MoreSkippedText(int more_skipped) {
  if (more_skipped <= 0) return QString();
  return QString::fromUtf8("……另有%1张照片被跳过，详见运行记录")
      .arg(more_skipped);
}

QString RunLogLine(const QString& path) {
  return QString::fromUtf8("运行记录：") + QDir::toNativeSeparators(path);
}

QString UnreportedEndText(const ProgramEnd& end) {
  if (!end.started) {
    return QString::fromUtf8("无法启动计算程序：") + end.start_error;
  }
  if (end.exited) {
    return QString::fromUtf8("计算程序未报告结果就结束了（退出码%1）")
        .arg(end.code);
  }
  return QString::fromUtf8("计算程序被信号%1终止").arg(end.signal);
}

QString RefusedRunText(bool sparse, int recon_number) {
  return QString::fromUtf8(sparse ? "AT未运行" : "MVS未运行") +
         QString::fromUtf8(
             "：计算程序在开始工作前拒绝了这次运行，重建%1保持原样")
             .arg(recon_number);
}

}  // namespace zephal
