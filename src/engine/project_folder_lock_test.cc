#include "engine/project_folder_lock.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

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

}  // namespace
}  // namespace zephal
