#include "gui/core/run_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace zephal {
namespace {

// Only the end of a long log is read: the reason of a failure is there.
constexpr qint64 kLogTailBytes = 64 * 1024;

bool SkipsAPhotograph(const QString& line) {
  return line.startsWith(QLatin1String("WARNING: Skipping photograph"));
}

bool CountsThePhotographsUsed(const QString& line) {
  return line.startsWith(QLatin1String("Photographs used"));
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

}  // namespace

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
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const qint64 start = std::max<qint64>(0, file.size() - kLogTailBytes);
  file.seek(start);
  QByteArray tail = file.readAll();
  // A cut first line is only a part of a line.
  if (start > 0) tail.remove(0, tail.indexOf('\n') + 1);
  return FailureLinesOfOutput(QString::fromUtf8(tail), max_lines);
}

RunLogExcerpt RunLogExcerptOfFile(const QString& path, int max_lines,
                                  int max_skipped) {
  RunLogExcerpt excerpt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return excerpt;
  // The photographs are skipped early in a run, long before the end that
  // FailureLinesOfLogFile reads: the whole file is read, one line at a time.
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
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
  for (const QString& line : FailureLinesOfLogFile(path, max_lines)) {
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

}  // namespace zephal
