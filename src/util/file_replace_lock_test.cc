// What an edit of a file relies on: its lock, held from its read to its
// replace, and the check that the file still holds what it read.

#include "util/file_replace_lock.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/fifo_test_helpers.h"
#include "util/file_writing.h"
#include "util/system_call_seam.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class FileReplaceLockTest : public TempFolderTest {
 protected:
  // Whether another open of the file at `path` could take its lock now.
  static bool LockFree(const std::string& path) {
    std::string reason;
    const int descriptor = OpenFileToRead(path, &reason);
    if (descriptor < 0) return false;
    const bool free = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    close(descriptor);
    return free;
  }

  std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (boost::filesystem::directory_iterator it(folder_), end; it != end;
         ++it) {
      names.push_back(it->path().filename().string());
    }
    return names;
  }
};

TEST_F(FileReplaceLockTest, TwoEditsOfOneFileFollowEachOther) {
  using Result = FileReplaceLock::Result;
  const std::string path = Write("工程.prj", "old");
  std::unique_ptr<FileReplaceLock> first;
  std::string reason;
  ASSERT_EQ(FileReplaceLock::Take(path, 0, &first, &reason), Result::kLocked);
  EXPECT_FALSE(LockFree(path));
  std::unique_ptr<FileReplaceLock> second;
  EXPECT_EQ(FileReplaceLock::Take(path, 0, &second, &reason),
            Result::kHeldElsewhere);
  EXPECT_EQ(reason, "another program keeps it locked (flock)");
  EXPECT_EQ(second, nullptr);
  first.reset();
  EXPECT_EQ(FileReplaceLock::Take(path, 0, &second, &reason), Result::kLocked);
  second.reset();
  EXPECT_TRUE(LockFree(path));

  // Nothing to lock: no file, and what is no file is not opened.
  EXPECT_EQ(FileReplaceLock::Take(Path("none"), 0, &second, &reason),
            Result::kNoFile);
  PlantedFifo fifo(Path("fifo"));
  ASSERT_TRUE(fifo.made());
  EXPECT_EQ(FileReplaceLock::Take(Path("fifo"), 0, &second, &reason),
            Result::kNotLocked);
  EXPECT_EQ(reason, "it is a FIFO (named pipe), not a file");
  EXPECT_FALSE(fifo.guard_opened());
}

TEST_F(FileReplaceLockTest, EditorsPastAReadersLockStillFollowEachOther) {
  using Result = FileReplaceLock::Result;
  const std::string path = Write("工程.xml", "old");
  std::string reason;
  const int reader = OpenFileToRead(path, &reason);
  ASSERT_GE(reader, 0) << reason;
  ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
  // Neither gets the file's lock; the first holds the folder's.
  std::unique_ptr<FileReplaceLock> first;
  EXPECT_EQ(FileReplaceLock::Take(path, 0, &first, &reason),
            Result::kHeldElsewhere);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->holds_file());
  std::unique_ptr<FileReplaceLock> second;
  EXPECT_EQ(FileReplaceLock::Take(path, 0, &second, &reason),
            Result::kHeldElsewhere);
  EXPECT_EQ(second, nullptr);
  first.reset();
  EXPECT_EQ(FileReplaceLock::Take(path, 0, &second, &reason),
            Result::kHeldElsewhere);
  EXPECT_NE(second, nullptr);
  close(reader);
}

TEST_F(FileReplaceLockTest, AWaiterLocksTheFileThatReplacedTheOneItWaitedFor) {
  const std::string path = Write("工程.prj", "old");
  ScopedSystemCallSeam seam;
  // The holder before renames its new file over the path as the waiter
  // takes the lock of the file it opened.
  seam.BeforeNextLock([&] { ReplaceFileContents(path, "new"); });
  std::unique_ptr<FileReplaceLock> lock;
  std::string reason;
  ASSERT_EQ(FileReplaceLock::Take(path, 0, &lock, &reason),
            FileReplaceLock::Result::kLocked);
  // Another edit of the file now at the path waits.
  EXPECT_FALSE(LockFree(path));
  EXPECT_EQ(Contents(path), "new");
}

TEST_F(FileReplaceLockTest, AWaiterFollowsEveryReplacementWithinOneWait) {
  using Result = FileReplaceLock::Result;
  struct Case {
    const char* what;
    int replacements;  // -1: without end
    int wait_ms;
    Result result;
  };
  const Case kCases[] = {
      {"replaced a dozen times", 12, 600000, Result::kLocked},
      {"replaced without end", -1, 0, Result::kHeldElsewhere},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("工程.prj", "0");
    ScopedSystemCallSeam seam;
    // Another editor renames its new file over the path each time the
    // waiter takes the lock of the file it opened.
    int made = 0;
    std::function<void()> replace = [&] {
      ReplaceFileContents(path, std::to_string(++made));
      if (c.replacements < 0 || made < c.replacements) {
        seam.BeforeNextLock(replace);
      }
    };
    seam.BeforeNextLock(replace);
    std::unique_ptr<FileReplaceLock> lock;
    std::string reason;
    EXPECT_EQ(FileReplaceLock::Take(path, c.wait_ms, &lock, &reason), c.result);
    if (c.result == Result::kLocked) {
      EXPECT_EQ(Contents(path), std::to_string(c.replacements));
      EXPECT_FALSE(LockFree(path));
    } else {
      EXPECT_FALSE(lock != nullptr && lock->holds_file());
      EXPECT_EQ(reason, "it kept being replaced while its lock was taken");
    }
  }
}

TEST_F(FileReplaceLockTest, ASaveInPlaceOfAnEditWithoutTheLockWaitsForNoOne) {
  const std::string path = Write("工程.xml", "old");
  // A reader's lock, kept for good.
  std::string reason;
  const int reader = OpenFileToRead(path, &reason);
  ASSERT_GE(reader, 0) << reason;
  ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
  ScopedSystemCallSeam seam;
  seam.FailFileCreations(EACCES);
  FileReplaceCondition condition;
  condition.still_as_read = [] { return true; };
  int lock_tries = 0;
  std::function<void()> count = [&] {
    ++lock_tries;
    seam.BeforeNextLock(count);
  };
  seam.BeforeNextLock(count);
  std::string error;
  try {
    ReplaceFileContents(path, "new", nullptr, &condition);
  } catch (const FileWriteError& e) {
    error = e.reason();
    EXPECT_FALSE(e.target_touched());
  }
  close(reader);
  EXPECT_EQ(lock_tries, 1);
  EXPECT_EQ(error,
            "another program keeps it locked (flock), and its folder takes no "
            "new file to put in its place: close the program that holds it "
            "open, or let the folder take new files");
  EXPECT_EQ(Contents(path), "old");
}

TEST_F(FileReplaceLockTest, AReplaceStopsWhereTheFileNoLongerHoldsWhatWasRead) {
  struct Case {
    const char* what;
    bool in_place;
    bool still_as_read;
  };
  const Case kCases[] = {
      {"renamed over, as read", false, true},
      {"renamed over, changed since", false, false},
      {"in place, as read", true, true},
      {"in place, changed since", true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("工程.xml", "old");
    // The edit's own lock: a save in place does not wait for it.
    std::unique_ptr<FileReplaceLock> lock;
    std::string reason;
    ASSERT_EQ(FileReplaceLock::Take(path, 0, &lock, &reason),
              FileReplaceLock::Result::kLocked);
    ScopedSystemCallSeam seam;
    if (c.in_place) seam.FailFileCreations(EACCES);
    std::vector<std::string> entries_at_check;
    FileReplaceCondition condition;
    condition.lock_held = true;
    condition.still_as_read = [&] {
      entries_at_check = FolderEntries();
      return c.still_as_read;
    };
    FileSaveReport report;
    bool touched = true;
    std::string error;
    try {
      ReplaceFileContents(path, "new bytes", &report, &condition);
    } catch (const FileWriteError& e) {
      error = e.reason();
      touched = e.target_touched();
    }
    EXPECT_EQ(report.in_place, c.in_place);
    if (c.still_as_read) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(Contents(path), "new bytes");
    } else {
      EXPECT_EQ(error, "it no longer holds what was read before the change");
      EXPECT_FALSE(touched);
      EXPECT_EQ(Contents(path), "old");
    }
    // Asked last: the new file beside the old one was written by then.
    EXPECT_EQ(entries_at_check.size(), c.in_place ? 1u : 2u);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"工程.xml"});
  }
}

}  // namespace
}  // namespace zephal
