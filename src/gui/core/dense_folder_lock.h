#ifndef ZEPHAL_GUI_CORE_DENSE_FOLDER_LOCK_H_
#define ZEPHAL_GUI_CORE_DENSE_FOLDER_LOCK_H_

// The project folder's lock for a dense run. The engine locks its project
// folder itself; the outside dense program does not, so the window takes the
// lock for it and hands the locked descriptor to the program, which holds
// the lock for its whole run, also when the window is gone. A window that
// opens the project meanwhile then sees that a run goes on instead of
// failing it, and no engine starts on the folder under the dense program.

#include <QString>

#include "engine/project_folder_lock.h"

namespace zephal {

// What the window does with the lock's answer (ProjectFolderLock::Result
// of TryAcquire).
struct DenseRunLockDecision {
  // Whether the dense run starts.
  bool start = true;
  // A message for the user: in a box and the log pane when the run does not
  // start, in the log pane alone when it does; empty for none.
  QString text;
};

// For a dense run of reconstruction `recon_number` in `folder`; `reason` is
// the lock's. Another engine or dense run on the folder refuses the run, as
// a lock file that cannot be made does (the engine refuses then too); a
// file system without locks lets it run unprotected, as the engine does,
// and says so.
DenseRunLockDecision DecideDenseRunLock(ProjectFolderLock::Result result,
                                        const QString& folder, int recon_number,
                                        const QString& reason);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_DENSE_FOLDER_LOCK_H_
