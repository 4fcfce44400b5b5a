#ifndef ZEPHAL_ENGINE_FILE_LOCK_SEAM_H_
#define ZEPHAL_ENGINE_FILE_LOCK_SEAM_H_

// The file systems whose locks a test machine does not have. A test program
// that uses ScopedFileLocksLike links file_lock_seam.cc (from
// zephal_lock_test_seams) and takes flock and fcntl from it instead of the C
// library, and every flock and fcntl of that program (the code under test's
// too) then acts as on the file system a test chooses. For tests only.
//
// util's system call seam (util/system_call_seam.h) defines flock too, for
// the tests of the saves: a program that took both would have two
// definitions of it, and the linker refuses it, so that no test runs under
// two seams at once.

#include <functional>

namespace zephal {

enum class FileLocksLike {
  kLocalDisk,  // The system's own flock.
  // Linux's NFS client: flock becomes a byte-range lock, and an exclusive
  // one on a file open only for reading fails with EBADF.
  kNfs,
  kNone,  // A file system without locks: every flock fails with ENOLCK.
  // One that answers EINVAL instead, as some file systems without locks do.
  kNoneSayingInvalid,
  // One whose flock works but that takes no lock of an open file
  // description: F_OFD_SETLK, F_OFD_SETLKW and F_OFD_GETLK fail with
  // EINVAL, as on a kernel older than them.
  kNoOpenFileDescriptionLocks,
};

// Until destroyed, every flock of the program acts as on `file_system`;
// then as before.
class ScopedFileLocksLike {
 public:
  explicit ScopedFileLocksLike(FileLocksLike file_system);
  ~ScopedFileLocksLike();
  ScopedFileLocksLike(const ScopedFileLocksLike&) = delete;
  ScopedFileLocksLike& operator=(const ScopedFileLocksLike&) = delete;

 private:
  FileLocksLike previous_;
};

// Until destroyed, `act` is called each time a flock of the program finds
// the lock held elsewhere (EWOULDBLOCK), on the caller's thread before that
// flock returns: a test arranges what another process does at that moment,
// whatever the machine's speed.
class ScopedOnLockFoundHeld {
 public:
  explicit ScopedOnLockFoundHeld(std::function<void()> act);
  ~ScopedOnLockFoundHeld();
  ScopedOnLockFoundHeld(const ScopedOnLockFoundHeld&) = delete;
  ScopedOnLockFoundHeld& operator=(const ScopedOnLockFoundHeld&) = delete;

 private:
  std::function<void()> act_;
};

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_FILE_LOCK_SEAM_H_
