// What an edit's put back puts at the name of its file carries the edit's
// locks until the put back is decided, as its new file does: another edit
// neither reads it nor saves on it meanwhile.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "util/file_replace_lock.h"
#include "util/file_writing.h"
#include "util/system_call_seam.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using Result = FileReplaceLock::Result;

FileReplaceLock::Waits NoWait() {
  FileReplaceLock::Waits waits;
  waits.reader_ms = 0;
  waits.editor_ms = 0;
  return waits;
}

class PutBackLockTest : public TempFolderTest {
 protected:
  // Renames `bytes` over the file, as a program that takes no lock saves.
  void SaveWithoutLock(const std::string& bytes) {
    Write(".theirs", bytes);
    EXPECT_EQ(std::rename(Path(".theirs").c_str(), Path("工程.xml").c_str()),
              0);
  }

  // A reader's lock of the whole file at `path`; -1 where not had.
  static int WholeFileReadLock(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock whole = {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    if (descriptor >= 0 && fcntl(descriptor, F_OFD_SETLK, &whole) != 0) {
      close(descriptor);
      return -1;
    }
    return descriptor;
  }
};

// The condition of an edit that read "old" and holds `lock`.
FileReplaceCondition EditOfOld(const FileReplaceLock* lock, std::string* kept) {
  FileReplaceCondition condition;
  condition.taken_out_as_read = [](const std::string& bytes) {
    return bytes == "old";
  };
  condition.lock_new_file = [lock](int folder, const std::string& name,
                                   std::string* why) {
    return lock->LockNewFile(folder, name, why);
  };
  condition.on_kept_aside = [kept](const std::string& path, int) {
    *kept = path;
  };
  return condition;
}

TEST_F(PutBackLockTest, WhatThePutBackPutsAtTheNameIsLockedUntilDecided) {
  // A program that takes no lock saves "theirs" just before the edit's
  // exchange, which takes it out, and "later" over the new file just before
  // the put back's first exchange, which puts "theirs" back and takes
  // "later" out; before the second, which puts "later" back, another edit
  // finds "theirs" at the name: it must neither read it nor save on it,
  // for the next exchange takes it out again and keeps it aside.
  struct Case {
    const char* what;
    bool past_a_reader;  // the edit holds the locks in the editors' lock's
                         // place, past a reader's lock of the whole file
  };
  const Case kCases[] = {
      {"the editors' lock", false},
      {"the locks in its place", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::string path = Write("工程.xml", "old");
    const int reader = c.past_a_reader ? WholeFileReadLock(path) : -1;
    std::unique_ptr<FileReplaceLock> lock;
    std::string reason;
    ASSERT_EQ(FileReplaceLock::Take(path, NoWait(), &lock, &reason),
              c.past_a_reader ? Result::kHeldElsewhere : Result::kLocked);
    std::string kept;
    const FileReplaceCondition condition = EditOfOld(lock.get(), &kept);
    ScopedSystemCallSeam seam;
    std::string between_rounds;
    Result other = Result::kLocked;
    std::unique_ptr<FileReplaceLock> other_lock;
    seam.BeforeNextRename([&] {
      SaveWithoutLock("theirs");
      seam.BeforeNextRename([&] {
        SaveWithoutLock("later");
        seam.BeforeNextRename([&] {
          between_rounds = Contents(path);
          other = FileReplaceLock::Take(path, NoWait(), &other_lock, &reason);
        });
      });
    });
    FileSaveReport report;
    EXPECT_THROW(ReplaceFileContents(path, "mine", &report, &condition),
                 FileWriteError);
    EXPECT_EQ(between_rounds, "theirs");
    EXPECT_EQ(other, Result::kHeldByEditor);
    EXPECT_EQ(other_lock, nullptr);
    EXPECT_TRUE(report.new_file_shown);
    EXPECT_EQ(Contents(path), "later");
    EXPECT_EQ(Contents(kept), "theirs");
    // Decided: the next edit reads what the path holds.
    other_lock.reset();
    lock.reset();
    if (reader >= 0) close(reader);
    EXPECT_EQ(FileReplaceLock::Take(path, NoWait(), &other_lock, &reason),
              Result::kLocked);
  }
}

TEST_F(PutBackLockTest, AFileWhoseLocksAnotherEditKeepsIsKeptNotPutBack) {
  // A program that takes no lock saves "theirs" just before the exchange,
  // and another edit locks it at once (its wait followed the file at the
  // name) and keeps it: the put back cannot give "theirs" the edit's locks,
  // so it is kept aside, named, and the new file stays at the name.
  const std::string path = Write("工程.xml", "old");
  std::unique_ptr<FileReplaceLock> lock, other_lock;
  std::string reason;
  ASSERT_EQ(FileReplaceLock::Take(path, NoWait(), &lock, &reason),
            Result::kLocked);
  std::string kept;
  int kept_error = 0;
  FileReplaceCondition condition = EditOfOld(lock.get(), &kept);
  condition.on_kept_aside = [&](const std::string& named, int error) {
    kept = named;
    kept_error = error;
  };
  ScopedSystemCallSeam seam;
  seam.BeforeNextRename([&] {
    SaveWithoutLock("theirs");
    EXPECT_EQ(FileReplaceLock::Take(path, NoWait(), &other_lock, &reason),
              Result::kLocked);
  });
  FileSaveReport report;
  std::string error;
  try {
    ReplaceFileContents(path, "mine", &report, &condition);
  } catch (const FileWriteError& e) {
    error = e.reason();
    EXPECT_TRUE(e.target_touched());
  }
  EXPECT_EQ(Contents(path), "mine");
  EXPECT_EQ(Contents(kept), "theirs");
  EXPECT_EQ(kept_error, EWOULDBLOCK);
  EXPECT_NE(error.find(kept), std::string::npos) << error;
  EXPECT_TRUE(report.new_file_shown);
}

TEST_F(PutBackLockTest, TheFileReadWrittenInPlaceGoesBackUnderItsLocks) {
  // A program that takes no lock writes the file the edit read in place,
  // just before the exchange, which takes it out: it goes back under the
  // locks the edit holds on it already, which no second lock of the edit's
  // may meet, and the new file is removed.
  const std::string path = Write("工程.xml", "old");
  std::unique_ptr<FileReplaceLock> lock;
  std::string reason;
  ASSERT_EQ(FileReplaceLock::Take(path, NoWait(), &lock, &reason),
            Result::kLocked);
  std::string kept;
  const FileReplaceCondition condition = EditOfOld(lock.get(), &kept);
  ScopedSystemCallSeam seam;
  seam.BeforeNextRename([&] { std::ofstream(path) << "theirs"; });
  FileSaveReport report;
  EXPECT_THROW(ReplaceFileContents(path, "mine", &report, &condition),
               FileWriteError);
  EXPECT_EQ(Contents(path), "theirs");
  EXPECT_EQ(kept, "");
  EXPECT_TRUE(report.new_file_shown);
  EXPECT_EQ(FileNamesIn(folder_), std::vector<std::string>{"工程.xml"});
}

}  // namespace
}  // namespace zephal
