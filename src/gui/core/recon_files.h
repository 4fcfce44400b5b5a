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
  // A log of its runs, which outlives the reconstruction.
  bool run_log = false;
};

// What the runs of reconstruction `number` write, in the order of removal:
// per model 0 to 3 its result files and dense output, then the files of the
// reconstruction itself, its engine input file among them, and last the
// logs of its runs (which the removal keeps).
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

// Removes ReconOutputs(number) from `project_folder`, all but the logs of
// its runs: they stay as the record of the runs and of the number, which
// FreeReconNumber then never gives out again. What is missing is skipped.
// Entries of another kind than the run writes stay and are named in the result
// ("Is a directory" for a folder where a file belongs, "Not a directory" for a
// file where an undistortion folder belongs), as is whatever else cannot be
// removed. The subfolders of an undistortion folder stay on purpose, and with
// them that folder, unnamed.
ReconRemoval RemoveReconOutputs(const QString& project_folder, int number);

// Whether anything lies in `project_folder` under a name of
// ReconOutputs(number).
bool ReconOutputsPresent(const QString& project_folder, int number);

// The first number from `first` on whose outputs are none in
// `project_folder`: a new reconstruction of a number with files left would
// take them for its own, or fail on them.
int FreeReconNumber(const QString& project_folder, int first);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_RECON_FILES_H_
