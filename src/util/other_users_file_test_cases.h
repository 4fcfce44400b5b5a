#ifndef ZEPHAL_UTIL_OTHER_USERS_FILE_TEST_CASES_H_
#define ZEPHAL_UTIL_OTHER_USERS_FILE_TEST_CASES_H_

// The cases of an existing file that a writer meets at its file's name, as
// the kernel answers them where fs.protected_regular is 1: by the folder's
// mode, the file's owner and the file's mode. Shared by the tests of every
// writer (the openers, the save, the engine's check of its result names).
// Header only: for tests.
//
// The folder is root's, the writer is OrdinaryUserId() in a child process
// (RunAsOrdinaryUserIn), and "another user" is kThirdUserId, neither of
// them; the tests run as root to make such files.

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "util/other_user_test_helpers.h"

namespace zephal {

enum class FileOwner { kWriter, kFolderOwner, kAnotherUser };

// How the kernel answers the writer.
enum class WriteAnswer {
  kWritten,
  // The rule of sticky folders that everyone may write: "Permission denied
  // (<file> is a file of ... where only its owner or the folder's owner may
  // write it)".
  kRefusedByTheRule,
  // The file's own permission: "Permission denied".
  kRefusedByItsMode,
};

struct OtherUsersFileCase {
  const char* what;
  mode_t folder_mode;
  FileOwner owner;
  mode_t file_mode;
  WriteAnswer answer;
};

// Every folder mode with every owner of a file everyone may write, and
// files of other users that the writer may not write. At level 2 the
// kernel would refuse the other user's file in the folder of mode 1775 too.
inline const OtherUsersFileCase kOtherUsersFileCases[] = {
    {"sticky, everyone writes; the writer's file", 01777, FileOwner::kWriter,
     0666, WriteAnswer::kWritten},
    {"sticky, everyone writes; the folder owner's file", 01777,
     FileOwner::kFolderOwner, 0666, WriteAnswer::kWritten},
    {"sticky, everyone writes; another user's file", 01777,
     FileOwner::kAnotherUser, 0666, WriteAnswer::kRefusedByTheRule},
    {"sticky, its group writes; the writer's file", 01775, FileOwner::kWriter,
     0666, WriteAnswer::kWritten},
    {"sticky, its group writes; the folder owner's file", 01775,
     FileOwner::kFolderOwner, 0666, WriteAnswer::kWritten},
    {"sticky, its group writes; another user's file", 01775,
     FileOwner::kAnotherUser, 0666, WriteAnswer::kWritten},
    {"everyone writes; the writer's file", 0777, FileOwner::kWriter, 0666,
     WriteAnswer::kWritten},
    {"everyone writes; the folder owner's file", 0777, FileOwner::kFolderOwner,
     0666, WriteAnswer::kWritten},
    {"everyone writes; another user's file", 0777, FileOwner::kAnotherUser,
     0666, WriteAnswer::kWritten},
    {"its owner writes; the writer's file", 0755, FileOwner::kWriter, 0666,
     WriteAnswer::kWritten},
    {"its owner writes; the folder owner's file", 0755, FileOwner::kFolderOwner,
     0666, WriteAnswer::kWritten},
    {"its owner writes; another user's file", 0755, FileOwner::kAnotherUser,
     0666, WriteAnswer::kWritten},
    {"sticky, everyone writes; another user's file of mode 0644", 01777,
     FileOwner::kAnotherUser, 0644, WriteAnswer::kRefusedByTheRule},
    {"everyone writes; another user's file of mode 0644", 0777,
     FileOwner::kAnotherUser, 0644, WriteAnswer::kRefusedByItsMode},
    {"its owner writes; the folder owner's file of mode 0644", 0755,
     FileOwner::kFolderOwner, 0644, WriteAnswer::kRefusedByItsMode},
};

// Makes `folder` (root's, of the case's folder mode) with the file `name`
// in it holding "old", of the case's owner and mode. False with the
// system's reason.
inline bool MakeOtherUsersFileCase(const OtherUsersFileCase& c,
                                   const std::string& folder,
                                   const std::string& name,
                                   std::string* reason) {
  boost::filesystem::create_directories(folder);
  const std::string file = folder + "/" + name;
  std::ofstream(file) << "old";
  const uid_t owner = c.owner == FileOwner::kWriter        ? OrdinaryUserId()
                      : c.owner == FileOwner::kAnotherUser ? kThirdUserId
                                                           : geteuid();
  if (chown(file.c_str(), owner, owner) != 0 ||
      chmod(file.c_str(), c.file_mode) != 0 ||
      chmod(folder.c_str(), c.folder_mode) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

// What a writer of `shown` (the file as the writer names it) says for the
// case: empty when it writes.
inline std::string OtherUsersFileRefusal(const OtherUsersFileCase& c,
                                         const std::string& shown) {
  switch (c.answer) {
    case WriteAnswer::kWritten:
      return "";
    case WriteAnswer::kRefusedByTheRule:
      return "Permission denied (" + shown + " is a file of " +
             UserAsNamed(kThirdUserId) +
             " in a folder everyone may write, where only its owner or the "
             "folder's owner may write it)";
    case WriteAnswer::kRefusedByItsMode:
      return "Permission denied";
  }
  return "";
}

}  // namespace zephal

#endif  // ZEPHAL_UTIL_OTHER_USERS_FILE_TEST_CASES_H_
