#ifndef ZEPHAL_GUI_CORE_RECON_FILES_H_
#define ZEPHAL_GUI_CORE_RECON_FILES_H_

// The output of a reconstruction in its project folder, and its removal.

#include <QString>
#include <vector>

#include "gui/core/file_problems.h"

namespace zephal {

struct ReconOutput {
  // Name inside the project folder.
  QString name;
  // A folder (removed with RemoveFolder) rather than a file.
  bool folder = false;
};

// What the runs of reconstruction `number` write, in the order of removal:
// per model 0 to 3 its result files and dense output, then the files of the
// reconstruction itself, its engine input file among them, and last the
// logs of its runs.
std::vector<ReconOutput> ReconOutputs(int number);

// Removes the plain files directly inside `path` (subfolders and their
// contents stay), then the folder itself and each parent folder that is
// then empty, up to the first that stays. True when the folder is gone or
// never existed; false for an empty path or when the folder stays. A
// symbolic link at `path` is removed itself, whatever it points to, and the
// files it points to stay.
bool RemoveFolder(const QString& path);

// What RemoveReconOutputs did.
struct ReconRemoval {
  // Entries that were there and are gone.
  int removed = 0;
  // Files (and undistortion folders) that stay, in the order of
  // ReconOutputs, with the system's reason.
  std::vector<FileLeft> left;
};

// Removes ReconOutputs(number) from `project_folder`. What is missing is
// skipped, and so are entries that are not the run's: a folder where a file
// belongs, a file where an undistortion folder belongs, and the subfolders
// of an undistortion folder (which then stays, and is not named either).
// Whatever else cannot be removed is named in the result.
ReconRemoval RemoveReconOutputs(const QString& project_folder, int number);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_RECON_FILES_H_
