#ifndef ZEPHAL_ENGINE_STICKY_FOLDER_SEAM_H_
#define ZEPHAL_ENGINE_STICKY_FOLDER_SEAM_H_

// The kernel's protection of files in sticky folders (fs.protected_regular),
// which a test machine may have switched off. A test program that uses
// ScopedProtectedRegularFiles links sticky_folder_seam.cc (from
// zephal_lock_test_seams) and takes open from it instead of the C library,
// and while a ScopedProtectedRegularFiles lives every open of the program
// (the code under test's too) refuses as the kernel does with the
// protection on: an open with O_CREAT of an existing regular file in a
// sticky folder that everyone may write fails with EACCES unless the file
// belongs to the opening user or to the folder's owner. For tests only.
//
// util's system call seam (util/system_call_seam.h) defines open too, for
// the tests of the saves: a program that took both would have two
// definitions of it, and the linker refuses it, so that no test runs under
// two seams at once.

namespace zephal {

class ScopedProtectedRegularFiles {
 public:
  ScopedProtectedRegularFiles();
  ~ScopedProtectedRegularFiles();
  ScopedProtectedRegularFiles(const ScopedProtectedRegularFiles&) = delete;
  ScopedProtectedRegularFiles& operator=(const ScopedProtectedRegularFiles&) =
      delete;

 private:
  bool previous_;
};

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_STICKY_FOLDER_SEAM_H_
