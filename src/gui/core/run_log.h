#ifndef ZEPHAL_GUI_CORE_RUN_LOG_H_
#define ZEPHAL_GUI_CORE_RUN_LOG_H_

// The console output of a run, kept in a log file beside the results of its
// reconstruction, and what the log pane says of a run's end.
//
// Every run of a reconstruction appends to the one log file of its kind,
// after a start line of its own (RunStartLine): an earlier run's output,
// often the only record of which photographs it skipped and why, stays.
// What is read of a log is the output of its last run.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zephal {

// "AT<r>.log" or "MVS<r>.log": the output of the AT or dense runs of
// reconstruction r, in the project folder.
QString RunLogFileName(int recon_number, bool sparse);
QString RunLogFilePath(const QString& project_folder, int recon_number,
                       bool sparse);

// The line before a run's output: kRunStartPrefix, the local time and the
// program's command line as the job log shows it.
extern const char kRunStartPrefix[];
QString RunStartLine(const QDateTime& when, const QString& command_line);

// The line after a run's output when the window saw the run end but could
// not save its outcome in 工程.prj: kRunEndPrefix, the local time and the
// outcome the window showed. The next open of the project learns from it
// that the run did not end unseen.
extern const char kRunEndPrefix[];
QString RunEndLine(const QDateTime& when, const QString& outcome);

// The line that ends the logs of a deleted reconstruction: kReconDeletedPrefix
// and the local time. The logs stay in the project folder after the
// deletion, the record of its runs, and with them its number stays taken
// (FreeReconNumber): a window that still shows the deleted reconstruction
// finds it gone from 工程.prj, never another one under its number.
extern const char kReconDeletedPrefix[];
QString ReconDeletedLine(const QDateTime& when, int recon_number);

// The outcome the window showed in an end line (RunEndLine); empty for a
// line that is none.
QString OutcomeOfRunEndLine(const QString& end_line);

// The lines that record a reconstruction's steps (see run_steps_record.h):
// the steps before a run, right after its start line, and those the window
// showed at its end, right after its end line. Neither is part of the
// run's output.
extern const char kRunStepsBeforePrefix[];
extern const char kRunStepsAfterPrefix[];

// Appends `line` (a start or an end line, with the line of steps that
// follows it) to the log file at `path` (made when missing) on a line of
// its own, also after a last line that a killed program left unended;
// false with the reason when it cannot be written.
// The log is opened as OpenFileUnderRule opens it: another user's link at
// its name in a folder everyone may write is not followed, and a FIFO
// there is refused at once ("it is a FIFO (named pipe), not a file").
bool AppendRunLogLine(const QString& path, const QString& line,
                      QString* reason);

// The last run of a log file: its start line (empty in a log without one,
// such as those of earlier versions, which is one run as a whole), the
// output after it and its end line (RunEndLine; empty without one), which
// is not part of the output, and what follows the prefixes of its lines
// of steps (none without them, as in the logs of earlier versions).
// `readable` is false when the file cannot be read, `reason` then saying
// why (the system's text, or what stands at its name instead of a file: a
// FIFO is refused, not waited on) and `missing` whether nothing is there.
// Runs whose output `passed_over` accepts are read past: the last run that
// it does not accept comes back (empty when there is none).
struct LastRunOutput {
  bool readable = false;
  QString reason;
  bool missing = false;
  QString start_line;
  QString output;
  QString end_line;
  std::optional<QString> steps_before;
  std::optional<QString> steps_after;
};
using RunOutputFilter = std::function<bool(const QString& output)>;
LastRunOutput LastRunOfLogFile(const QString& path,
                               const RunOutputFilter& passed_over = nullptr);

// The lines of a run's output that tell why it failed: the last `max_lines`
// lines that report an error (a line starting with "error" or "fatal" in
// any case, a failed check, an error or fatal line of the engine's logging,
// an uncaught exception); without any, the last `max_lines` lines that are
// not blank. Lines come trimmed, in their order.
QStringList FailureLinesOfOutput(const QString& output, int max_lines);

// FailureLinesOfOutput of the end (the last 64 KiB) of the last run of a
// log file; none when it cannot be read.
QStringList FailureLinesOfLogFile(const QString& path, int max_lines);

// What the log pane can show of the last run of a log file: the engine's
// warnings about photographs it skipped (each names the photograph and why;
// the first `max_skipped` of the run, as they came, and how many more
// there were), the failure lines of its end (FailureLinesOfLogFile with
// `max_lines`, without the warnings about skipped photographs and the count
// below, which have lines of their own)
// and the engine's count of the photographs it used, its last line that
// starts with "Photographs used" (with those a stop left unreached); empty
// when the engine wrote none. All empty when the file cannot be read.
struct RunLogExcerpt {
  QStringList skipped;
  int more_skipped = 0;
  QStringList failure_lines;
  QString photographs_used;
};
RunLogExcerpt RunLogExcerptOfFile(const QString& path, int max_lines,
                                  int max_skipped);

// The lines the log pane adds when a run ends, whatever its end (done,
// failed, cancelled): `outcome` (with ": " and `reason` when there is one);
// then, when the log file at `log_path` exists, its excerpt indented (the
// skipped photographs and how many more, the failure lines only when the
// run `failed`, the photographs-used count) and the line naming the file.
QStringList RunEndLogLines(const QString& outcome, const QString& reason,
                           const QString& log_path, bool failed, int max_lines,
                           int max_skipped);

// The log pane's line after the excerpt's lines when skipped photographs
// were left out of it; empty when none were.
QString MoreSkippedText(int more_skipped);

// The log pane's line that names a run's log file.
QString RunLogLine(const QString& path);

// How a program that sent no final record ended, in the log pane's words:
// not started at all (with the system's reason), an exit code, or the
// signal that ended it.
struct ProgramEnd {
  bool started = true;
  QString start_error;
  bool exited = true;
  int code = 0;
  int signal = 0;
};
QString UnreportedEndText(const ProgramEnd& end);

// The log pane's outcome of an AT or dense run of reconstruction
// `recon_number` that the program refused before any work.
QString RefusedRunText(bool sparse, int recon_number);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_RUN_LOG_H_
