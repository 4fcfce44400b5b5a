#include "engine/project_folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/file_lock_seam.h"
#include "engine/sticky_folder_seam.h"
#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using Result = ProjectFolderLock::Result;

class ProjectFolderLockTest : public TempFolderTest {};

TEST_F(ProjectFolderLockTest, OneHolderAtATimeAndTheFileStays) {
  const std::string folder = folder_.string() + "/";
  std::unique_ptr<ProjectFolderLock> first;
  std::string reason;
  ASSERT_EQ(ProjectFolderLock::TryAcquire(folder, &first, &reason),
            Result::kLocked)
      << reason;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ProjectFolderLock::LockFilePath(folder),
            Path(kProjectLockFileName));
  EXPECT_EQ(ProjectFolderLock::LockFilePath(folder_.string()),
            Path(kProjectLockFileName));

  // flock locks belong to the open file, so a second open in this process
  // stands in for another engine.
  std::unique_ptr<ProjectFolderLock> second;
  EXPECT_EQ(ProjectFolderLock::TryAcquire(folder_.string(), &second, &reason),
            Result::kHeldElsewhere);
  EXPECT_EQ(second, nullptr);

  first.reset();
  EXPECT_TRUE(boost::filesystem::exists(Path(kProjectLockFileName)));
  EXPECT_EQ(ProjectFolderLock::TryAcquire(folder, &second, &reason),
            Result::kLocked)
      << "a lock file left behind does not hold the folder";
}

TEST_F(ProjectFolderLockTest, ALockFileThatCannotBeOpenedIsReported) {
  // A missing folder, and a link at the lock file's name (never followed
  // out of the folder).
  boost::filesystem::create_directories(folder_ / "linked");
  boost::filesystem::create_symlink(folder_ / "elsewhere",
                                    folder_ / "linked" / kProjectLockFileName);
  for (const std::string& folder :
       {Path("missing") + "/", Path("linked") + "/"}) {
    std::unique_ptr<ProjectFolderLock> lock;
    std::string reason;
    EXPECT_EQ(ProjectFolderLock::TryAcquire(folder, &lock, &reason),
              Result::kNoLockFile)
        << folder;
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(lock, nullptr);
  }
  EXPECT_FALSE(boost::filesystem::exists(folder_ / "elsewhere"));
}

TEST_F(ProjectFolderLockTest, FileSystemsDecideBetweenALockAndAWarning) {
  struct Case {
    FileLocksLike file_system;
    Result first;  // The second open is held off when the first locked.
    std::string reason;
  };
  const Case kCases[] = {
      {FileLocksLike::kLocalDisk, Result::kLocked, ""},
      {FileLocksLike::kNfs, Result::kLocked, ""},
      {FileLocksLike::kNone, Result::kNoLocking,
       "cannot lock \"" + Path(kProjectLockFileName) +
           "\": No locks available"},
  };
  for (const Case& c : kCases) {
    const ScopedFileLocksLike file_system(c.file_system);
    std::unique_ptr<ProjectFolderLock> first;
    std::unique_ptr<ProjectFolderLock> second;
    std::string reason;
    EXPECT_EQ(ProjectFolderLock::TryAcquire(folder_.string(), &first, &reason),
              c.first)
        << static_cast<int>(c.file_system) << ": " << reason;
    EXPECT_EQ(first != nullptr, c.first == Result::kLocked);
    if (c.first == Result::kLocked) {
      EXPECT_EQ(
          ProjectFolderLock::TryAcquire(folder_.string(), &second, &reason),
          Result::kHeldElsewhere);
    } else {
      EXPECT_EQ(reason, c.reason);
    }
  }
}

TEST_F(ProjectFolderLockTest, AProbeTellsWhetherAnEngineHoldsTheFolder) {
  using Holding = ProjectFolderLock::Holding;
  struct Case {
    const char* what;
    FileLocksLike file_system;
    bool lock_file;  // made before the probe
    bool held;       // by an engine's lock
    Holding holding;
  };
  const Case kCases[] = {
      {"no engine ever ran", FileLocksLike::kLocalDisk, false, false,
       Holding::kFree},
      {"an engine ran and ended", FileLocksLike::kLocalDisk, true, false,
       Holding::kFree},
      {"an engine runs", FileLocksLike::kLocalDisk, true, true, Holding::kHeld},
      {"an engine runs, NFS", FileLocksLike::kNfs, true, true, Holding::kHeld},
      {"no locks", FileLocksLike::kNone, true, false, Holding::kUnknown},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    boost::filesystem::remove(Path(kProjectLockFileName));
    std::unique_ptr<ProjectFolderLock> engine;
    std::string reason;
    if (c.lock_file) {
      ASSERT_EQ(
          ProjectFolderLock::TryAcquire(folder_.string(), &engine, &reason),
          Result::kLocked);
      if (!c.held) engine.reset();
    }
    const ScopedFileLocksLike file_system(c.file_system);
    reason.clear();
    EXPECT_EQ(ProjectFolderLock::Probe(folder_.string(), &reason), c.holding);
    EXPECT_EQ(reason.empty(), c.holding != Holding::kUnknown) << reason;
    EXPECT_EQ(boost::filesystem::exists(Path(kProjectLockFileName)),
              c.lock_file);
    engine.reset();
    if (c.file_system == FileLocksLike::kNone) continue;
    // The probe keeps no lock: an engine takes the folder after it.
    std::unique_ptr<ProjectFolderLock> next;
    EXPECT_EQ(ProjectFolderLock::TryAcquire(folder_.string(), &next, &reason),
              Result::kLocked);
  }
}

TEST_F(ProjectFolderLockTest, AnEngineStartingDuringAProbeWaitsForIt) {
  std::unique_ptr<ProjectFolderLock> made;
  std::string reason;
  ASSERT_EQ(ProjectFolderLock::TryAcquire(folder_.string(), &made, &reason),
            Result::kLocked);
  made.reset();
  // A prober's shared lock, let go only once the engine found it held:
  // the engine must try again rather than take the prober for an engine.
  int prober = open(Path(kProjectLockFileName).c_str(), O_RDONLY);
  ASSERT_GE(prober, 0);
  ASSERT_EQ(flock(prober, LOCK_SH), 0);
  int found_held = 0;
  const ScopedOnLockFoundHeld release([&] {
    ++found_held;
    if (prober >= 0) close(prober);
    prober = -1;
  });
  std::unique_ptr<ProjectFolderLock> engine;
  EXPECT_EQ(ProjectFolderLock::TryAcquire(folder_.string(), &engine, &reason),
            Result::kLocked)
      << reason;
  EXPECT_EQ(found_held, 1);
}

// Locks the working folder (of a child process of another user): empty
// when that gave `expected` (and `expected_reason`, when given), else what
// it gave.
std::string LockHere(Result expected, const std::string& expected_reason = "") {
  std::unique_ptr<ProjectFolderLock> lock;
  std::string reason;
  const Result result = ProjectFolderLock::TryAcquire(".", &lock, &reason);
  if (result == expected &&
      (expected_reason.empty() || reason == expected_reason)) {
    return "";
  }
  return "lock: " + std::to_string(static_cast<int>(result)) + " (" + reason +
         ")";
}

TEST_F(ProjectFolderLockTest, EveryUserCanLockWhateverTheMakersUmask) {
  // A lock file this engine makes under umask 077, and one that an earlier
  // engine left with mode 0600.
  const std::string left = Path("left");
  boost::filesystem::create_directories(left);
  const std::string left_file = ProjectFolderLock::LockFilePath(left);
  const int descriptor = open(left_file.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(descriptor, 0);
  close(descriptor);
  const mode_t old_umask = umask(077);
  for (const std::string& folder : {folder_.string(), left}) {
    std::unique_ptr<ProjectFolderLock> lock;
    std::string reason;
    EXPECT_EQ(ProjectFolderLock::TryAcquire(folder, &lock, &reason),
              Result::kLocked)
        << reason;
    struct stat status;
    ASSERT_EQ(stat(ProjectFolderLock::LockFilePath(folder).c_str(), &status),
              0);
    EXPECT_EQ(status.st_mode & 07777, 0666u) << folder;
  }
  umask(old_umask);

  if (geteuid() != 0) {
    GTEST_SKIP() << "another user's engine needs the tests to run as root";
  }
  // Even where locks need the file open for writing, and in a folder that
  // every user shares (mode 1777), where the kernel refuses an open with
  // O_CREAT of a third user's file (not of the folder owner's).
  ASSERT_EQ(chmod(folder_.c_str(), 01777), 0);
  ASSERT_EQ(
      chown(Path(kProjectLockFileName).c_str(), kThirdUserId, kThirdUserId), 0);
  const OtherUserRun run =
      RunAsUserIn(folder_.string(), kOtherUserId, kOtherGroupId, [] {
        const ScopedFileLocksLike nfs(FileLocksLike::kNfs);
        const ScopedProtectedRegularFiles kernel_protection;
        return LockHere(Result::kLocked);
      });
  if (!run.ran) {
    GTEST_SKIP() << run.output;
  }
  EXPECT_TRUE(run.passed) << run.output;
}

TEST_F(ProjectFolderLockTest, AHardLinkToAPrivateFileKeepsItPrivate) {
  // Another user links the engine user's private file into a project
  // folder under the lock file's name.
  boost::filesystem::create_directories(Path("home"));
  boost::filesystem::create_directories(Path("proj"));
  const std::string private_file = Write("home/private", "private");
  ASSERT_EQ(chmod(private_file.c_str(), 0600), 0);
  ASSERT_EQ(link(private_file.c_str(),
                 ProjectFolderLock::LockFilePath(Path("proj")).c_str()),
            0)
      << std::strerror(errno);
  std::unique_ptr<ProjectFolderLock> lock;
  std::string reason;
  ProjectFolderLock::TryAcquire(Path("proj"), &lock, &reason);
  struct stat status;
  ASSERT_EQ(stat(private_file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(ProjectFolderLockTest, AnotherUsersReadOnlyLockFileLocksOnALocalDisk) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "another user's lock file needs the tests to run as root";
  }
  const std::string file = Path(kProjectLockFileName);
  const int descriptor = open(file.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(descriptor, 0);
  close(descriptor);
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  // Read-only is all this user may open: enough for a local disk, not for
  // NFS, where the engine warns and goes on.
  const OtherUserRun run =
      RunAsUserIn(folder_.string(), kOtherUserId, kOtherGroupId, [] {
        const std::string local = LockHere(Result::kLocked);
        const ScopedFileLocksLike nfs(FileLocksLike::kNfs);
        return local + LockHere(Result::kNoLocking,
                                "cannot lock \"./.zephal-engine.lock\": Bad "
                                "file descriptor; it is a file of user root "
                                "(uid 0) with mode 0644: its owner or root "
                                "can remove it");
      });
  if (!run.ran) {
    GTEST_SKIP() << run.output;
  }
  EXPECT_TRUE(run.passed) << run.output;
}

}  // namespace
}  // namespace zephal
