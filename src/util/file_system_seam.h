#ifndef ZEPHAL_UTIL_FILE_SYSTEM_SEAM_H_
#define ZEPHAL_UTIL_FILE_SYSTEM_SEAM_H_

// File systems a test machine does not have: one that cannot flush a folder
// to the disk, or fails doing it, and one that refuses a change of
// permissions (vfat). A test program that links file_system_seam.cc takes
// fsync and fchmod from it instead of the C library; while a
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

  // The fsync calls on folders so far, failed ones too.
  int folder_syncs() const;
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_FILE_SYSTEM_SEAM_H_
