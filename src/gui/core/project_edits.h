#ifndef ZEPHAL_GUI_CORE_PROJECT_EDITS_H_
#define ZEPHAL_GUI_CORE_PROJECT_EDITS_H_

// The changes the window makes to the reconstructions of 工程.prj, each made
// on the tree the file holds at the moment of the change
// (gui/core/file_edit.h): a reconstruction is known by its number, so that a
// change made in a window that shows an older picture of the project keeps
// the reconstructions that others added, ran or deleted since. A change of
// a reconstruction that is gone from the file does not apply; `why` then
// says so, naming the file at `path`.

#include <QString>
#include <vector>

#include "gui/core/project_file.h"
#include "gui/core/step_items.h"

namespace zephal {

// The entry of reconstruction `number`; null when the tree has none.
const ProjectTreeEntry* FindRecon(const std::vector<ProjectTreeEntry>& tree,
                                  int number);

// Whether two lists of steps hold the same values, as 工程.prj keeps them.
bool SameSteps(const std::vector<StepItem>& a, const std::vector<StepItem>& b);

// Why a change of reconstruction `number` does not apply: the project file
// at `path` no longer holds it.
QString ReconGoneText(int number, const QString& path);

// Whether reconstruction `number` of `tree` still has the steps `decided`,
// those an action on it was decided on; false with why otherwise: it is
// gone (ReconGoneText), or `changed` when its steps are others now (another
// window started, ended or deleted a run of it since).
bool ReconAsDecided(const std::vector<ProjectTreeEntry>& tree, int number,
                    const std::vector<StepItem>& decided, const QString& path,
                    const QString& changed, QString* why);

// Gives reconstruction `number` the steps `steps`; false when the tree
// holds no such reconstruction.
bool SetReconSteps(int number, const std::vector<StepItem>& steps,
                   const QString& path, std::vector<ProjectTreeEntry>* tree,
                   QString* why);

// Removes reconstruction `number`; false when the tree holds none.
bool RemoveRecon(int number, const QString& path,
                 std::vector<ProjectTreeEntry>* tree, QString* why);

// Adds a reconstruction with `steps` and returns its number: the one after
// the last reconstruction of the tree, or the first number after it that
// the tree does not hold and whose files are not in `project_folder`
// (FreeReconNumber), as a new reconstruction among the leftovers of another
// would take them for its own.
int AddNewRecon(const QString& project_folder,
                const std::vector<StepItem>& steps,
                std::vector<ProjectTreeEntry>* tree);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_PROJECT_EDITS_H_
