#include "engine/shared_lock_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "engine/sticky_folder_seam.h"
#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// A folder like /tmp: sticky, and everyone may make files in it.
class SharedLockFileTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_EQ(chmod(folder_.c_str(), 01777), 0);
  }

  // A file of the test's user that nobody else may open.
  std::string MakePrivateFile(const std::string& name) {
    const std::string path = Write(name, "private");
    chmod(path.c_str(), 0600);
    return path;
  }
};

mode_t ModeOf(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_F(SharedLockFileTest, EveryUserMayOpenItButLinksAreLeftAlone) {
  struct Case {
    const char* what;
    // Puts something at `lock`; `target` is a private file.
    std::function<void(const std::string& lock, const std::string& target)>
        arrange;
    bool opens;  // For reading and writing, with mode 0666.
  };
  const Case kCases[] = {
      {"missing: made", [](const std::string&, const std::string&) {}, true},
      {"one left under a strict umask",
       [](const std::string& lock, const std::string&) {
         close(open(lock.c_str(), O_CREAT | O_WRONLY, 0600));
       },
       true},
      {"a symbolic link to a private file",
       [](const std::string& lock, const std::string& target) {
         symlink(target.c_str(), lock.c_str());
       },
       false},
      {"a dangling symbolic link",
       [](const std::string& lock, const std::string& target) {
         symlink((target + "-missing").c_str(), lock.c_str());
       },
       false},
  };
  const mode_t old_umask = umask(077);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string lock = Path("lock");
    const std::string target = MakePrivateFile("private");
    c.arrange(lock, target);
    const int descriptor = OpenSharedLockFile(lock);
    const int error = errno;
    EXPECT_EQ(descriptor >= 0, c.opens) << std::strerror(error);
    if (c.opens) {
      EXPECT_EQ(fcntl(descriptor, F_GETFL) & O_ACCMODE, O_RDWR);
      EXPECT_EQ(ModeOf(lock), 0666u);
      close(descriptor);
    } else {
      EXPECT_EQ(error, ELOOP);
    }
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_FALSE(boost::filesystem::exists(target + "-missing"));
    unlink(lock.c_str());
    unlink(target.c_str());
  }
  umask(old_umask);
}

TEST_F(SharedLockFileTest, AnotherUsersFileOpensWhereTheKernelProtectsIt) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "another user's lock file needs the tests to run as root";
  }
  // Left by a process of a third user under a strict umask, and one that
  // user made read-only for others before every user could write it. (The
  // kernel exempts the folder owner's files, so neither is the test's.)
  const OtherUserRun maker =
      RunAsUserIn(folder_.string(), kThirdUserId, kThirdUserId, [] {
        umask(077);
        close(OpenSharedLockFile("lock"));
        close(open("old", O_CREAT | O_WRONLY, 0644));
        chmod("old", 0644);
        return "";
      });
  if (!maker.ran) {
    GTEST_SKIP() << maker.output;
  }
  const OtherUserRun run = RunAsOrdinaryUserIn(folder_.string(), [] {
    const ScopedProtectedRegularFiles kernel_protection;
    std::string found;
    for (const auto& expected :
         {std::make_pair("lock", O_RDWR), std::make_pair("old", O_RDONLY)}) {
      const int descriptor = OpenSharedLockFile(expected.first);
      if (descriptor < 0) {
        found +=
            std::string(expected.first) + ": " + std::strerror(errno) + "; ";
      } else if ((fcntl(descriptor, F_GETFL) & O_ACCMODE) != expected.second) {
        found += std::string(expected.first) + ": opened for another use; ";
      }
    }
    return found;
  });
  if (!run.ran) {
    GTEST_SKIP() << run.output;
  }
  EXPECT_TRUE(run.passed) << run.output;
  EXPECT_EQ(ModeOf(Path("old")), 0644u) << "another user's file keeps its mode";
}

TEST_F(SharedLockFileTest, WhatIsInTheWayNamesItsKindAndOwner) {
  EXPECT_EQ(DescribeForeignFile(Path("missing")), "");
  EXPECT_EQ(DescribeForeignFile(MakePrivateFile("own")), "");
  symlink("own", Path("link").c_str());
  EXPECT_EQ(
      DescribeForeignFile(Path("link")).rfind("a symbolic link of user ", 0),
      0u)
      << DescribeForeignFile(Path("link"));
  if (geteuid() != 0) return;
  std::string reason;
  ASSERT_TRUE(GiveToOrdinaryUser(Path("own"), &reason)) << reason;
  EXPECT_EQ(DescribeForeignFile(Path("own")),
            "a file of user nobody (uid 65534) with mode 0600");
}

}  // namespace
}  // namespace zephal
