#ifndef ZEPHAL_UTIL_SYSTEM_CALL_SEAM_H_
#define ZEPHAL_UTIL_SYSTEM_CALL_SEAM_H_

// The system calls of a save as a test machine cannot make them happen: a
// file system that cannot flush a folder to the disk, or fails doing it,
// one that refuses a change of permissions (vfat), one that cannot reserve
// room for a file or keeps part of a failed reservation (ext4), a folder
// that refuses new files even to root, a process out of descriptors when it
// opens a folder, a folder whose status cannot be read (over NFS, one that
// another client removed), a close interrupted by a signal, a random
// source that repeats itself, a link with an empty target, and another
// process that acts at a chosen step of a save, a file system that refuses
// the flags of renameat2 (NFS), and renames that fail from a chosen one
// on. A test program that links system_call_seam.cc takes open, openat,
// fstat, fsync, fchmod, fallocate, ftruncate, flock, close, getrandom,
// readlinkat, renameat, renameat2 and linkat from it instead of the C
// library; while a ScopedSystemCallSeam lives they act as chosen, for every
// caller linked into the program. For tests only.
//
// The engine's seams for the lock tests (engine/file_lock_seam.h,
// engine/sticky_folder_seam.h) define flock and open too: a program that
// took this seam and one of those would have two definitions of them, and
// the linker refuses it, so that no test runs under two seams at once.

#include <sys/types.h>

#include <functional>
#include <vector>

namespace zephal {

class ScopedSystemCallSeam {
 public:
  // The system's own calls, nothing recorded yet.
  ScopedSystemCallSeam();
  // The system's own calls again.
  ~ScopedSystemCallSeam();
  ScopedSystemCallSeam(const ScopedSystemCallSeam&) = delete;
  ScopedSystemCallSeam& operator=(const ScopedSystemCallSeam&) = delete;

  // Every fsync of a folder fails with `error` (0: the system's own).
  void FailFolderSyncs(int error);
  // Every fchmod fails with `error` (0: the system's own).
  void FailPermissionChanges(int error);
  // Every open of a folder for reading it (O_DIRECTORY without O_PATH)
  // fails with `error`.
  void FailFolderOpens(int error);
  // Every fstat of a folder fails with `error` (0: the system's own), as
  // over NFS for a folder that another client removed (ESTALE), or on a
  // FUSE file system whose daemon has gone (ENOTCONN).
  void FailFolderStatuses(int error);
  // Every open that would make a file (O_CREAT) fails with `error`, as in a
  // folder of mode 0555 for a user who is not root.
  void FailFileCreations(int error);
  // Every fallocate fails with `error`; when `lengthen_first`, the file is
  // first lengthened halfway to the length asked for, as ext4 keeps what a
  // failed reservation got.
  void FailReservations(int error, bool lengthen_first = false);
  // Every close of a regular file closes it and then reports `error`, as
  // Linux does for a close interrupted by a signal (EINTR).
  void ReportErrorAfterClosingFiles(int error);
  // Every getrandom gives zero bytes, the same each time.
  void RepeatRandomBytes(bool repeat);
  // Every readlinkat gives an empty target, as a link of a damaged or a
  // foreign file system may hold one (symlink(2) makes none).
  void EmptyLinkTargets(bool empty);
  // Every renameat2 with flags fails with `error` (0: the system's own), as
  // a file system that does not offer them (EINVAL).
  void RefuseRenameFlags(int error);
  // Of the renameat, renameat2 and linkat calls from now on (a call made
  // while an action below runs before it counts after the action), the
  // first `allowed` go to the system and every later one fails with
  // `error` (0: the system's own).
  void FailRenamesAfter(int allowed, int error);

  // `action` runs once, at the next open of an existing file for writing
  // (O_WRONLY or O_RDWR without O_CREAT), before the open.
  void BeforeNextOpenForWriting(std::function<void()> action);
  // `action` runs once, at the next ftruncate, before it.
  void BeforeNextCut(std::function<void()> action);
  // `action` runs once, at the next flock, before it.
  void BeforeNextLock(std::function<void()> action);
  // `action` runs once, at the next renameat, renameat2 or linkat, before
  // it.
  void BeforeNextRename(std::function<void()> action);

  // The fsync calls on folders so far, failed ones too.
  int folder_syncs() const;
  // The permissions (mode & 07777) of every file made with O_CREAT | O_EXCL
  // so far, as they were at once after the open made it.
  std::vector<mode_t> created_modes() const;
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_SYSTEM_CALL_SEAM_H_
