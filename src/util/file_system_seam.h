#ifndef ZEPHAL_UTIL_FILE_SYSTEM_SEAM_H_
#define ZEPHAL_UTIL_FILE_SYSTEM_SEAM_H_

// File systems and system states a test machine does not have: one that
// cannot flush a folder to the disk, or fails doing it, one that refuses a
// change of permissions (vfat), one that cannot reserve room for a file, a
// process out of descriptors when it opens a folder, a close interrupted by a
// signal, a random source that repeats itself. A test program that links
// file_system_seam.cc takes fsync, fchmod, fallocate, close, getrandom and the
// opening of folders from it instead of the C library; while a
// ScopedFileSystemSeam lives they fail as chosen, for every caller linked
// into the program. For tests only.

namespace zephal {

class ScopedFileSystemSeam {
 public:
  // The system's own calls, and no folder synced yet.
  ScopedFileSystemSeam();
  // The system's own calls again.
  ~ScopedFileSystemSeam();
  ScopedFileSystemSeam(const ScopedFileSystemSeam&) = delete;
  ScopedFileSystemSeam& operator=(const ScopedFileSystemSeam&) = delete;

  // Every fsync of a folder fails with `error` (0: the system's own).
  void FailFolderSyncs(int error);
  // Every fchmod fails with `error` (0: the system's own).
  void FailPermissionChanges(int error);
  // Every open of a folder (O_DIRECTORY) fails with `error`.
  void FailFolderOpens(int error);
  // Every fallocate fails with `error`, reserving nothing.
  void FailReservations(int error);
  // Every close of a regular file closes it and then reports `error`, as
  // Linux does for a close interrupted by a signal (EINTR).
  void ReportErrorAfterClosingFiles(int error);
  // Every getrandom gives zero bytes, the same each time.
  void RepeatRandomBytes(bool repeat);

  // The fsync calls on folders so far, failed ones too.
  int folder_syncs() const;
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_FILE_SYSTEM_SEAM_H_
