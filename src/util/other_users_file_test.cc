// Another user's file at a file's name in a shared folder: no writer
// (util/file_opening.h, util/file_writing.h) writes it where the kernel's
// fs.protected_regular would refuse it, whatever the machine's setting.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "util/file_opening.h"
#include "util/file_writing.h"
#include "util/other_user_test_helpers.h"
#include "util/other_users_file_test_cases.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using OtherUsersFileTest = TempFolderTest;

// Writes "new" into `path` through an opener; empty when written, else the
// reason.
std::string WriteThrough(int (*open_file)(const std::string&, std::string*),
                         const std::string& path) {
  std::string reason;
  const int descriptor = open_file(path, &reason);
  if (descriptor < 0) return reason.empty() ? "no reason" : reason;
  const bool written = write(descriptor, "new", 3) == 3;
  close(descriptor);
  return written ? "" : std::strerror(errno);
}

struct Writer {
  const char* what;
  std::function<std::string(const std::string&)> write;
  const char* written;  // What the file holds after it.
};

// Every writer: the openers to write and to append, and the save.
std::vector<Writer> Writers() {
  return {
      {"write",
       [](const std::string& path) {
         return WriteThrough(OpenFileToWrite, path);
       },
       "new"},
      {"append",
       [](const std::string& path) {
         return WriteThrough(OpenFileToAppend, path);
       },
       "oldnew"},
      {"save",
       [](const std::string& path) {
         try {
           ReplaceFileContents(path, "new");
         } catch (const FileWriteError& e) {
           return e.reason();
         }
         return std::string();
       },
       "new"},
  };
}

TEST_F(OtherUsersFileTest, IsWrittenByNoWriterWhereTheKernelsRuleRefusesIt) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a file of another user";
  }
  int index = 0;
  for (const Writer& writer : Writers()) {
    for (const OtherUsersFileCase& c : kOtherUsersFileCases) {
      SCOPED_TRACE(std::string(writer.what) + ", " + c.what);
      const std::string folder = Path("case" + std::to_string(index++));
      std::string reason;
      ASSERT_TRUE(MakeOtherUsersFileCase(c, folder, "AABB1.txt", &reason))
          << reason;
      struct stat old_status;
      ASSERT_EQ(stat((folder + "/AABB1.txt").c_str(), &old_status), 0);
      const std::string refusal = OtherUsersFileRefusal(c, "AABB1.txt");
      const OtherUserRun run = RunAsOrdinaryUserIn(folder, [&] {
        const std::string error = writer.write("AABB1.txt");
        return error == refusal ? std::string() : "\"" + error + "\"";
      });
      if (!run.ran) GTEST_SKIP() << run.output;
      EXPECT_TRUE(run.passed) << run.output;
      const std::string file = folder + "/AABB1.txt";
      EXPECT_EQ(Contents(file), refusal.empty() ? writer.written : "old");
      EXPECT_EQ(FileNamesIn(folder), std::vector<std::string>({"AABB1.txt"}));
      if (!refusal.empty()) {
        struct stat status;
        ASSERT_EQ(stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_ino, old_status.st_ino) << "not replaced";
        EXPECT_EQ(status.st_uid, old_status.st_uid);
      }
    }
  }
}

TEST_F(OtherUsersFileTest, IsNotWrittenByRootEither) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a file of another user";
  }
  // The kernel's rule binds root as well, whom the file's mode does not
  // stop and whose save may rename over any file; root's file stands for
  // the folder owner's.
  int index = 0;
  for (const Writer& writer : Writers()) {
    SCOPED_TRACE(writer.what);
    const std::string folder = Path("root" + std::to_string(index++));
    const OtherUsersFileCase c = {"", 01777, FileOwner::kAnotherUser, 0644,
                                  WriteAnswer::kRefusedByTheRule};
    std::string reason;
    ASSERT_TRUE(MakeOtherUsersFileCase(c, folder, "AABB1.txt", &reason))
        << reason;
    const std::string file = folder + "/AABB1.txt";
    struct stat old_status;
    ASSERT_EQ(stat(file.c_str(), &old_status), 0);
    EXPECT_EQ(writer.write(file), OtherUsersFileRefusal(c, file));
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_ino, old_status.st_ino) << "not replaced";
    EXPECT_EQ(Contents(file), "old");
    EXPECT_EQ(FileNamesIn(folder), std::vector<std::string>({"AABB1.txt"}));
  }
}

}  // namespace
}  // namespace zephal
