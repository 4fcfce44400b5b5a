#ifndef ZEPHAL_UTIL_DEVICE_NODE_TEST_HELPERS_H_
#define ZEPHAL_UTIL_DEVICE_NODE_TEST_HELPERS_H_

// A device of the test's own at a file's name. Header only: for tests.
//
// A test of what the writers do with a device never points them at one of
// the machine's (/dev/full, /dev/null): with the guard under test broken,
// and run as root, a save would rename a plain file over it. The test makes
// its own node in its own folder instead, a character device of major
// number 0, which no driver serves: an open of it fails (ENXIO), so that
// even a broken guard writes to no device, and a broken save replaces only
// the test's node. Its minor number is 1: 0/0 is how an overlay file
// system marks a removed file.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zephal {

// Makes the node at `path`; false with the reason where the system refuses
// it (a user who is not root, a container without CAP_MKNOD): the test then
// leaves its device cases out, and says so.
inline bool MakeDeviceNodeOfNoDevice(const std::string& path,
                                     std::string* reason) {
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(0, 1)) == 0) return true;
  *reason = "cannot make a device node of the test's own (" +
            std::string(std::strerror(errno)) + "): its cases are left out";
  return false;
}

}  // namespace zephal

#endif  // ZEPHAL_UTIL_DEVICE_NODE_TEST_HELPERS_H_
