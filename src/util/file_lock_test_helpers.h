#ifndef ZEPHAL_UTIL_FILE_LOCK_TEST_HELPERS_H_
#define ZEPHAL_UTIL_FILE_LOCK_TEST_HELPERS_H_

// Locks another program holds on a file, and the two ways an edit holds
// the files it saves (file_replace_lock.h), for tests of editors. Header
// only: for tests.

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace zephal {

// A byte-range lock of `type` over `start`, `length` (0: to the end, for
// good), held by an open file description of `path` of its own; -1 when it
// cannot be had.
inline int RangeLock(const std::string& path, short type, off_t start,
                     off_t length) {
  const int descriptor =
      open(path.c_str(), (type == F_WRLCK ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  struct flock range = {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  if (descriptor >= 0 && fcntl(descriptor, F_OFD_SETLK, &range) != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

// A reader's lock of the whole file at `path`; -1 where not had.
inline int WholeFileReadLock(const std::string& path) {
  return RangeLock(path, F_RDLCK, 0, 0);
}

// How an edit holds a file: by the editors' lock, or, past a reader's lock
// of the whole file, by the locks in its place.
struct EditLockPath {
  const char* what;
  bool past_a_reader;
};
constexpr EditLockPath kEditLockPaths[] = {
    {"the editors' lock", false},
    {"the locks in its place", true},
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_FILE_LOCK_TEST_HELPERS_H_
