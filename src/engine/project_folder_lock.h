#ifndef ZEPHAL_ENGINE_PROJECT_FOLDER_LOCK_H_
#define ZEPHAL_ENGINE_PROJECT_FOLDER_LOCK_H_

// The engine's claim on its project folder for a whole run. Two engines on
// one folder write the same result files, and the folder keeps whichever
// wrote last while both report success; the lock lets the second refuse
// before any work.
//
// The claim is an advisory lock (flock) on the hidden file
// kProjectLockFileName in the folder. The kernel drops it when the process
// ends, however it ends (a crash, a kill -9), so a lock is never stale. The
// file itself stays after the run: removing it while another process may be
// opening it to lock would let two processes hold locks on two different
// files of the same name. The desktop application and the result readers
// look only for files of their own names, and the file is empty.
//
// The folder may be shared by several users, so the file is opened as a
// shared lock file (engine/shared_lock_file.h): never through a symbolic
// link, for writing where the user may (NFS locks only such a file), and
// with mode 0666 whatever the umask of the engine that made it, so that
// every user's engine can lock the folder. A lock file another user made
// read-only for others is opened read-only, which locks on a local disk but
// not on NFS (kNoLocking).
//
// Others may look whether an engine holds the folder (Probe): they take a
// shared lock for an instant and release it. An engine that starts in that
// instant waits for it (kProbeGraceMs) instead of taking the prober for
// another engine.

#include <memory>
#include <string>

namespace zephal {

constexpr char kProjectLockFileName[] = ".zephal-engine.lock";

class ProjectFolderLock {
 public:
  enum class Result {
    kLocked,         // The caller now holds the folder.
    kHeldElsewhere,  // Another process (another open of the file) holds it.
    kNoLockFile,     // The lock file cannot be opened or made.
    kNoLocking,      // The file system offers no locks.
  };

  // Takes the lock of `folder` (with or without its trailing '/') without
  // waiting. On kLocked `lock` holds it until destroyed; on kNoLockFile and
  // kNoLocking `reason` says what keeps the lock file from the caller
  // (DescribeLockFileFailure of engine/shared_lock_file.h), on
  // kHeldElsewhere it gives the system's reason.
  static Result TryAcquire(const std::string& folder,
                           std::unique_ptr<ProjectFolderLock>* lock,
                           std::string* reason);

  // The lock file of `folder`.
  static std::string LockFilePath(const std::string& folder);

  // Whether an engine holds `folder` now, without making the lock file or
  // keeping a lock: kFree also when the file is missing (an engine makes it
  // before it starts any work), kUnknown when the file cannot be opened for
  // reading (or something else is in its place) or the file system offers
  // no locks, with what keeps it from the caller in `reason`, as TryAcquire
  // gives it. A shared lock needs only reading, on NFS too.
  enum class Holding { kFree, kHeld, kUnknown };
  static Holding Probe(const std::string& folder, std::string* reason);

  // How long TryAcquire waits for a lock held elsewhere before it reports
  // kHeldElsewhere: long enough for a probe over NFS to release its lock.
  static constexpr int kProbeGraceMs = 500;

  // The open lock file that holds the lock. A child that inherits it
  // (SpawnOptions::inherited_descriptors) holds the lock with it: the lock
  // ends when the last copy is closed, not when this object goes.
  int descriptor() const { return descriptor_; }

  ~ProjectFolderLock();
  ProjectFolderLock(const ProjectFolderLock&) = delete;
  ProjectFolderLock& operator=(const ProjectFolderLock&) = delete;

 private:
  explicit ProjectFolderLock(int descriptor) : descriptor_(descriptor) {}

  int descriptor_;
};

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_PROJECT_FOLDER_LOCK_H_
