/*
 * Turns a file mode into the kind wording that messages use, and a user id into its account name
 * from the password database. A user id that has no entry there becomes a bare number.
 */
#include "util/entry_description.h"

#include <pwd.h>
#include <sys/stat.h>

#include <vector>

namespace zephal {

std::string KindOfEntry(mode_t mode) {
  if (S_ISREG(mode)) return "a file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "an entry of another kind";
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  // A failed lookup and a missing entry both give an empty name, and UserNamed then falls back to
  // "uid N".
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return "";
  }
  return found->pw_name;
}

std::string UserNamed(uid_t uid) {
  const std::string number = "uid " + std::to_string(uid);
  const std::string name = UserName(uid);
  return name.empty() ? number : "user " + name + " (" + number + ")";
}

}  // namespace zephal
