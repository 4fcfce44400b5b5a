#ifndef ZEPHAL_GUI_CORE_RUN_LOG_H_
#define ZEPHAL_GUI_CORE_RUN_LOG_H_

// The console output of a run, kept in a log file beside the results of its
// reconstruction, and what the log pane says of a run's end.

#include <QString>
#include <QStringList>

namespace zephal {

// "AT<r>.log" or "MVS<r>.log": the output of the latest AT or dense run of
// reconstruction r, in the project folder.
QString RunLogFileName(int recon_number, bool sparse);
QString RunLogFilePath(const QString& project_folder, int recon_number,
                       bool sparse);

// The lines of a run's output that tell why it failed: the last `max_lines`
// lines that report an error (a line starting with "error" or "fatal" in
// any case, a failed check, an error or fatal line of the engine's logging,
// an uncaught exception); without any, the last `max_lines` lines that are
// not blank. Lines come trimmed, in their order.
QStringList FailureLinesOfOutput(const QString& output, int max_lines);

// FailureLinesOfOutput of the end (the last 64 KiB) of a log file; none
// when it cannot be read.
QStringList FailureLinesOfLogFile(const QString& path, int max_lines);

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

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_RUN_LOG_H_
