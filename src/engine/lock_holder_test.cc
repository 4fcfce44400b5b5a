/*
 * Tests for FindLockHolder, run against either a hand-written locks table or the system's own
 * table while real flocks are held. The fixture opens an empty file "lock" as descriptor_, the
 * file whose holder is looked up. Place gives the "<major>:<minor>:<inode>" text that a table line
 * must carry to match that file. Forked children and pipes keep a holder alive, end it, or leave
 * it a zombie at the moment of the lookup, so the running, shown and program fields can be
 * checked.
 */
#include "engine/lock_holder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdio>
#include <string>

#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class LockHolderTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    descriptor_ = open(Write("lock", "").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor_, 0);
  }
  void TearDown() override {
    close(descriptor_);
    TempFolderTest::TearDown();
  }

  // Where the table names the lock file: "<major>:<minor>:<inode>", and
  // another file of the same file system.
  std::string Place(bool other_file = false) const {
    struct stat file;
    fstat(descriptor_, &file);
    char place[64];
    // The parser reads the device numbers with %x, so the zero padding is only the table's own
    // layout. Adding 1 to the inode names a different file on the same device, and it does not
    // matter whether that file exists, because only the numbers are compared.
    std::snprintf(
        place, sizeof(place), "%02x:%02x:%llu", major(file.st_dev),
        minor(file.st_dev),
        static_cast<unsigned long long>(file.st_ino) + (other_file ? 1 : 0));
    return place;
  }

  int descriptor_ = -1;
};

TEST_F(LockHolderTest, TheTableNamesTheProcessThatHoldsTheFile) {
  struct Case {
    const char* what;
    std::string table;
    pid_t process;
  };
  const std::string other = Place(/*other_file=*/true);
  const std::string lock = Place();
  // The last case's process "-1" passes the place check, but strtol gives -1, which maps to 0. In
  // the third case the search stops at process 4242, so the waiter line after it is never read.
  const Case kCases[] = {
      {"no lock on the file",
       "1: FLOCK  ADVISORY  WRITE 11 " + other + " 0 EOF\n", 0},
      {"a waiter holds nothing",
       "1: FLOCK  ADVISORY  WRITE 11 " + other + " 0 EOF\n" +
           "1: -> FLOCK  ADVISORY  WRITE 12 " + lock + " 0 EOF\n",
       0},
      {"the holder after another file's lock",
       "1: POSIX  ADVISORY  WRITE 11 " + other + " 0 EOF\n" +
           "2: FLOCK  ADVISORY  WRITE 4242 " + lock + " 0 EOF\n" +
           "2: -> FLOCK  ADVISORY  WRITE 12 " + lock + " 0 EOF\n",
       4242},
      {"a lock of no process the table can name",
       "1: OFDLCK ADVISORY  WRITE -1 " + lock + " 0 EOF\n", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string table = Write("locks", c.table);
    EXPECT_EQ(FindLockHolder(descriptor_, table).process, c.process);
  }
  EXPECT_EQ(FindLockHolder(descriptor_, Path("missing")).process, 0)
      << "a table that cannot be read names nobody";
}

TEST_F(LockHolderTest, ARunningHolderIsNamedWithItsProgramAndUser) {
  // A second open of the same path is a separate open file, so this process takes the flock there.
  // The lookup runs before close(holder) because closing that only descriptor lets the lock go.
  const int holder = open(Path("lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const LockHolder found = FindLockHolder(descriptor_);
  close(holder);
  EXPECT_EQ(found.process, getpid());
  EXPECT_TRUE(found.running);
  EXPECT_TRUE(found.shown);
  EXPECT_EQ(found.program, OwnProgramName());
  EXPECT_EQ(found.user, geteuid());
}

TEST_F(LockHolderTest, AHolderTheSystemDoesNotShowIsNoneThatEnded) {
  // Under /proc mounted with hidepid, another user's process has no entry
  // there: a holder without one runs unshown, unless it has ended. Here no
  // process is shown at all (an empty folder in place of /proc).
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  struct Case {
    const char* what;
    pid_t process;
    bool running;
  };
  const Case kCases[] = {
      {"a holder that runs", getpid(), true},
      {"a holder that has ended", ended, false},
  };
  boost::filesystem::create_directories(Path("no-processes"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string table = Write("locks", "1: FLOCK  ADVISORY  WRITE " +
                                                 std::to_string(c.process) +
                                                 " " + Place() + " 0 EOF\n");
    const LockHolder found =
        FindLockHolder(descriptor_, table, Path("no-processes"));
    EXPECT_EQ(found.process, c.process);
    EXPECT_EQ(found.running, c.running);
    EXPECT_FALSE(found.shown);
    EXPECT_EQ(found.program, "");
  }
}

TEST_F(LockHolderTest, AProgramsNameReachesNoTerminalAsControlCharacters) {
  // Any user may name a process as they like.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(ready[0]);
    close(release[1]);
    prctl(PR_SET_NAME, "run\x1b[2J\n\x07x", 0, 0, 0);
    const int lock = open(Path("lock").c_str(), O_RDONLY | O_CLOEXEC);
    // The answer is sent through the pipe only once the lock is held. The parent reads it before
    // looking up and asserts on it only after waitpid, so the child is collected even when the
    // check fails.
    const char answer = lock >= 0 && flock(lock, LOCK_EX) == 0 ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    char byte;
    // The read ends with 0 once the parent closes release[1], which lets the child exit.
    while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char answer = 'n';
  EXPECT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  const LockHolder found = FindLockHolder(descriptor_);
  close(release[1]);
  waitpid(holder, nullptr, 0);
  ASSERT_EQ(answer, 'y');
  EXPECT_TRUE(found.running);
  EXPECT_EQ(found.program, "run?[2J??x");
}

TEST_F(LockHolderTest, AProcessThatHasEndedHoldsOnlyThroughItsProgram) {
  // The process that took the lock starts a program that inherits it and
  // ends, as a killed tavrin-run leaves its engine; its parent collects it
  // at once, or not yet.
  for (const bool collected : {true, false}) {
    SCOPED_TRACE(collected ? "collected" : "a zombie");
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    const pid_t driver = fork();
    ASSERT_GE(driver, 0);
    if (driver == 0) {
      close(release[1]);
      const int lock = open(Path("lock").c_str(), O_RDONLY | O_CLOEXEC);
      if (lock < 0 || flock(lock, LOCK_EX) != 0) _exit(1);
      // The grandchild inherits the locked descriptor and keeps the flock after the driver exits.
      // The driver closed release[1] before the fork, so the grandchild sees end of file as soon
      // as the parent closes its own copy.
      if (fork() != 0) _exit(0);
      char byte;
      while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(release[0]);
    int status = 0;
    if (collected) {
      ASSERT_EQ(waitpid(driver, &status, 0), driver);
    } else {
      // Ended, not collected: the status waits for the parent.
      siginfo_t ended;
      // WNOWAIT leaves the driver a zombie: its status shows state Z, so StatusOf reports kEnded.
      // The collected driver instead has no entry, and kill fails.
      ASSERT_EQ(waitid(P_PID, driver, &ended, WEXITED | WNOWAIT), 0);
    }
    const int other = open(Path("lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "the program holds it";
    const LockHolder found = FindLockHolder(other);
    EXPECT_EQ(found.process, driver);
    EXPECT_FALSE(found.running);
    EXPECT_EQ(found.program, "");
    close(release[1]);
    // This blocks until the grandchild exits and its inherited descriptor closes.
    ASSERT_EQ(flock(other, LOCK_EX), 0) << "let go with the program's end";
    close(other);
    // Collects the zombie that WNOWAIT left behind.
    if (!collected) waitpid(driver, &status, 0);
  }
}

}  // namespace
}  // namespace zephal
