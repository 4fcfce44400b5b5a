#include "engine/shared_lock_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "engine/file_lock_seam.h"
#include "engine/project_folder_lock.h"
#include "engine/status_protocol.h"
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

// What a third user put at a lock file's name, as that user would have.
using Plant = std::function<void(const std::string& path)>;

void GiveToThirdUser(const std::string& path) {
  ASSERT_EQ(lchown(path.c_str(), kThirdUserId, kThirdUserId), 0) << path;
}

// What the queues' lock adds where its folder offers no locks.
constexpr char kQueueFolderWithoutLocks[] =
    "; the folder of the status queues (/dev/shm/) takes no locks, so runs "
    "could not take turns on them: it should be the system's shared memory "
    "(tmpfs)";

// What each lock says of its file, "<verb> "<lock file>": <tail>".
struct Expected {
  const char* verb;  // "cannot open the lock file", ...
  const char* tail;  // after the quoted path and ": "
  ProjectFolderLock::Result result;
  bool probe_names_it;             // Else the probe finds the folder free.
  const char* queues_advice = "";  // What the queues' lock adds.
};

// Empty when the status queues' lock of `names` (unless `names` is null)
// and the project folder's lock of the working folder (and the probe of
// the folder) refuse the calling process as `expected` says, else what
// they said.
std::string CompareWithEachLock(const StatusQueueNames* names,
                                const Expected& expected) {
  const std::string project_file = ProjectFolderLock::LockFilePath(".");
  auto text = [&expected](const std::string& path) {
    return std::string(expected.verb) + " \"" + path + "\": " + expected.tail;
  };
  std::string found;
  std::string error;
  if (names == nullptr) {
  } else if (StatusQueuesLock::TryAcquire(*names, &error) != nullptr) {
    found += "queues locked; ";
  } else if (error != text(StatusQueuesLock::LockFilePath(*names)) +
                          expected.queues_advice) {
    found += "queues: " + error + "; ";
  }
  std::unique_ptr<ProjectFolderLock> lock;
  std::string reason;
  const ProjectFolderLock::Result result =
      ProjectFolderLock::TryAcquire(".", &lock, &reason);
  if (result != expected.result || reason != text(project_file)) {
    found += "folder: " + std::to_string(static_cast<int>(result)) + " " +
             reason + "; ";
  }
  reason.clear();
  const ProjectFolderLock::Holding holding =
      ProjectFolderLock::Probe(".", &reason);
  const std::string probe_text =
      expected.probe_names_it ? text(project_file) : "";
  if (holding != (expected.probe_names_it
                      ? ProjectFolderLock::Holding::kUnknown
                      : ProjectFolderLock::Holding::kFree) ||
      reason != probe_text) {
    found +=
        "probe: " + std::to_string(static_cast<int>(holding)) + " " + reason;
  }
  return found;
}

TEST_F(SharedLockFileTest, BothLocksNameWhatIsInTheWayOfTheirFile) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "another user's files need the tests to run as root";
  }
  using Result = ProjectFolderLock::Result;
  struct Case {
    const char* what;
    Plant plant;
    mode_t folder_mode;
    FileLocksLike file_system;
    Expected expected;
  };
  // A lock file a third user made read-only for others.
  const Plant kReadOnlyForOthers = [](const std::string& path) {
    close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    GiveToThirdUser(path);
  };
  const Case kCases[] = {
      {"a symbolic link to the user's private file",
       [](const std::string& path) {
         ASSERT_EQ(symlink("private", path.c_str()), 0);
         GiveToThirdUser(path);
       },
       01777,
       FileLocksLike::kLocalDisk,
       {"cannot open the lock file",
        "Too many levels of symbolic links; it is a symbolic link of uid "
        "4321: its owner or root can remove it",
        Result::kNoLockFile, true}},
      {"a folder",
       [](const std::string& path) {
         ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
         ASSERT_EQ(chmod(path.c_str(), 0755), 0);
         GiveToThirdUser(path);
       },
       01777,
       FileLocksLike::kLocalDisk,
       {"cannot open the lock file",
        "it is a folder of uid 4321 with mode 0755, not a file: its owner or "
        "root can remove it",
        Result::kNoLockFile, true}},
      {"a FIFO that everyone may open",
       [](const std::string& path) {
         ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
         ASSERT_EQ(chmod(path.c_str(), 0666), 0);
         GiveToThirdUser(path);
       },
       01777,
       FileLocksLike::kLocalDisk,
       {"cannot open the lock file",
        "it is a FIFO (named pipe) of uid 4321 with mode 0666, not a file: "
        "its owner or root can remove it",
        Result::kNoLockFile, true}},
      {"a file of mode 0600",
       [](const std::string& path) {
         close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
         ASSERT_EQ(chmod(path.c_str(), 0600), 0);
         GiveToThirdUser(path);
       },
       01777,
       FileLocksLike::kLocalDisk,
       {"cannot open the lock file",
        "Permission denied; it is a file of uid 4321 with mode 0600: its "
        "owner or root can remove it",
        Result::kNoLockFile, true}},
      // Read-only locks on a local disk, not on NFS; for a look, reading
      // is enough.
      {"a file of mode 0644, on NFS",
       kReadOnlyForOthers,
       01777,
       FileLocksLike::kNfs,
       {"cannot lock",
        "Bad file descriptor; it is a file of uid 4321 with mode 0644: its "
        "owner or root can remove it",
        Result::kNoLocking, false}},
      // Removing the file would not help.
      {"a file of mode 0644, where there are no locks",
       kReadOnlyForOthers,
       01777,
       FileLocksLike::kNone,
       {"cannot lock", "No locks available", Result::kNoLocking, true,
        kQueueFolderWithoutLocks}},
      {"a file of mode 0644, where locks are an invalid argument",
       kReadOnlyForOthers,
       01777,
       FileLocksLike::kNoneSayingInvalid,
       {"cannot lock", "Invalid argument", Result::kNoLocking, true,
        kQueueFolderWithoutLocks}},
      {"nothing, in a folder the user may not write",
       [](const std::string&) {},
       0755,
       FileLocksLike::kLocalDisk,
       {"cannot make the lock file", "Permission denied", Result::kNoLockFile,
        false}},
  };
  int number = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The project folder; the queues' lock file lies beside the queues, in
    // a sticky folder that everyone may write, so only such a folder shows
    // both locks.
    const std::string folder = Path("case" + std::to_string(++number));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
    const std::string private_file = folder + "/private";
    close(open(private_file.c_str(), O_CREAT | O_WRONLY, 0600));
    std::string reason;
    ASSERT_TRUE(GiveToOrdinaryUser(private_file, &reason)) << reason;
    StatusQueueNames names;
    names.status = "zephal-" + std::to_string(getpid()) + "-in-the-way-" +
                   std::to_string(number);
    const bool queues_too = c.folder_mode == 01777;
    const std::string queue_file = StatusQueuesLock::LockFilePath(names);
    if (queues_too) c.plant(queue_file);
    c.plant(ProjectFolderLock::LockFilePath(folder));
    const FileLocksLike file_system = c.file_system;
    const Expected expected = c.expected;
    const OtherUserRun run = RunAsOrdinaryUserIn(folder, [&] {
      const ScopedFileLocksLike locks(file_system);
      return CompareWithEachLock(queues_too ? &names : nullptr, expected);
    });
    boost::filesystem::remove_all(queue_file);
    if (!run.ran) {
      GTEST_SKIP() << run.output;
    }
    EXPECT_TRUE(run.passed) << run.output;
    EXPECT_EQ(ModeOf(private_file), 0600u);
  }
}

}  // namespace
}  // namespace zephal
