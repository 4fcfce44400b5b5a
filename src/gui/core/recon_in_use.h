#ifndef ZEPHAL_GUI_CORE_RECON_IN_USE_H_
#define ZEPHAL_GUI_CORE_RECON_IN_USE_H_

// A reconstruction whose run may still go on: a step of it is stored running
// (生成中) in 工程.prj as the file holds it at the moment of the action,
// whatever a window last read, or an engine holds the project folder.
// Deleted, its files would come back as the engine writes them, owned by no
// reconstruction; run again, the new run would append to the log that the
// engine still writes and be refused by the engine. So the window refuses
// both before it touches a file or starts a program. The folder's lock does
// not say which reconstruction its engine runs, and the steps of one whose
// start could not be saved say nothing of it: while an engine holds the
// folder, no reconstruction of it is deleted or run again. Where the lock
// cannot tell (a file system without locks, a lock file that cannot be
// opened), the engine runs unprotected too, and for a step stored running
// only the user can know: the window asks.

#include <QString>
#include <vector>

#include "engine/project_folder_lock.h"
#include "gui/core/step_items.h"

namespace zephal {

enum class ReconInUse {
  kNo,       // No engine holds the folder, and no step is stored running
             // where the lock cannot tell.
  kYes,      // An engine holds the folder.
  kUnknown,  // A step is stored running and the folder's lock cannot tell.
};

// The decision from the `steps` 工程.prj holds now and the folder lock's
// `holding`.
ReconInUse ReconInUseOf(const std::vector<StepItem>& steps,
                        ProjectFolderLock::Holding holding);

// What the user asked for on the reconstruction.
enum class ReconAction { kDelete, kRunAgain };

// Reconstruction `number` was left alone: an engine holds the folder (empty
// `reason`) or whether one does cannot be told (`reason`, the lock's).
// `stored_running`: a step of it is stored running; without, an engine holds
// the folder and may be using its files.
QString ReconInUseText(int number, ReconAction action, const QString& reason,
                       bool stored_running = true);

// The question when whether an engine holds the folder cannot be told
// (`reason`): whether to go on all the same.
QString ReconMaybeInUseQuestion(int number, ReconAction action,
                                const QString& reason);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_RECON_IN_USE_H_
