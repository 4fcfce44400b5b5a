#ifndef ZEPHAL_GUI_CORE_FILE_PROBLEMS_H_
#define ZEPHAL_GUI_CORE_FILE_PROBLEMS_H_

// What the application tells the user when it cannot write its files: a
// save that failed, a project folder that takes no files before a run, a
// run log that cannot be made, a reconstruction whose files stay. Each
// names the file or folder (in the system's separators) and the system's
// reason.

#include <QString>
#include <vector>

#include "gui/core/file_state.h"

namespace zephal {

// What a failed save or read stopped, said after it as a sentence of its
// own.
extern const char kRunNotStartedSentence[];
extern const char kProjectNotCreatedSentence[];
// What an engine input file that cannot be read leaves of the photo table.
extern const char kPhotoSetNotReadSentence[];
// What a Config.txt that cannot be read leaves of the window's settings.
extern const char kConfigNotReadSentence[];

// A save of the project file, an engine input file, Config.txt or a
// bounding-box file failed. `old_file`: what became of the file that was
// there (nothing is said when there was none); `consequence`: what the
// failure stopped, or empty.
QString SaveFailedText(const QString& path, const QString& reason,
                       OldFileAfterSave old_file = OldFileAfterSave::kKept,
                       const QString& consequence = QString());

// `path` was saved in place, which is not atomic, because its folder takes
// no new file (`reason`). Only a save finds that refusal, so the line
// follows the first save in place of the file, once per file: the user
// then knows what a failure midway through a later save would do.
QString SavedInPlaceText(const QString& path, const QString& reason);

// A file the application needs to read cannot be read; `consequence` as
// above.
QString ReadFailedText(const QString& path, const QString& reason,
                       const QString& consequence = QString());

// The window read `path` again, before an action or to show it, and found
// that another program or window had changed it since the window last
// read it: the window now shows what it holds.
QString FileChangedSinceReadText(const QString& path);

// A run cannot start: its results could not be written into the project
// folder, for the system's `reason` (errno `error`). The advice follows the
// kind of failure: free space for a full disk or quota, the file-size limit
// for a write beyond it, a writable folder for a refusal; none for others.
QString ProjectFolderNotWritableText(const QString& folder,
                                     const QString& reason, int error);

// A run cannot start: its log file cannot be written, though the folder
// takes files. With `log_there` (a regular file is at `path`: an earlier
// run's log made read-only or immutable, say) the run's lines cannot be
// appended to it; otherwise the log cannot be made (a folder in its place,
// say).
QString RunLogNotWritableText(const QString& path, const QString& reason,
                              bool log_there);

// The end of a run whose outcome 工程.prj did not take could not be added
// to its log at `path` either: the next open reads the run from the files
// it left, as one that ended unseen.
QString RunEndNotRecordedText(const QString& path, const QString& reason);

// A file of a reconstruction's output that could not be removed.
struct FileLeft {
  QString path;
  QString reason;
};

// Reconstruction `number` is gone from 工程.prj, but the files of `left`
// could not be removed (the first ten named with their reasons, then how
// many more); `others_removed`: some of its other files are gone.
QString ReconFilesLeftText(int number, const std::vector<FileLeft>& left,
                           bool others_removed);

// The consequence of a project file that could not be saved without
// reconstruction `number`: it stays, and so do its files.
QString ReconNotDeletedSentence(int number);

// The deletion of reconstruction `number` could not be added to its log at
// `path` (ReconDeletedLine) for `reason`.
QString ReconDeletionNotRecordedText(int number, const QString& path,
                                     const QString& reason);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_FILE_PROBLEMS_H_
