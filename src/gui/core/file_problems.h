#ifndef ZEPHAL_GUI_CORE_FILE_PROBLEMS_H_
#define ZEPHAL_GUI_CORE_FILE_PROBLEMS_H_

// What the application tells the user when it cannot write its files: a
// save that failed, a project folder that takes no files before a run, a
// run log that cannot be made. Each names the file or folder (in the
// system's separators) and the system's reason.

#include <QString>

namespace zephal {

// A save of the project file, an engine input file, Config.txt or a
// bounding-box file failed; the old file stays as it was.
QString SaveFailedText(const QString& path, const QString& reason);

// A file the application needs to read cannot be read.
QString ReadFailedText(const QString& path, const QString& reason);

// A run cannot start: its results could not be written into the project
// folder.
QString ProjectFolderNotWritableText(const QString& folder,
                                     const QString& reason);

// A run cannot start: its log file cannot be made, though the folder
// takes files (the log file alone is read-only, say).
QString RunLogNotCreatableText(const QString& path, const QString& reason);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_FILE_PROBLEMS_H_
