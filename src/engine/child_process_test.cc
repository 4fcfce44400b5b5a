/*
 * Runs real programs (printf, sh, sleep, head) through ChildProcess in a temporary folder and
 * checks what the child actually got or did. The checks cover its argument bytes, environment,
 * output files and their offsets, exit status, signal handling, process group and inherited locks.
 * An output path that is a FIFO, a folder or another user's link must stop the start with an exact
 * message. Some cases fork an intermediate parent or run as an ordinary user, since closed
 * standard streams and foreign links cannot be arranged in the test process itself.
 */
#include "engine/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "util/fifo_test_helpers.h"
#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

class ChildProcessTest : public TempFolderTest {
 protected:
  // Whether another open of the file "lock" finds it locked.
  bool LockHeldElsewhere() {
    // A fresh open is an open file description of its own, so its flock conflicts with an
    // exclusive lock held through any other one, even in this process. Only that conflict reports
    // EWOULDBLOCK, and closing drops any shared lock it did get.
    const int other = open(Path("lock").c_str(), O_RDONLY | O_CLOEXEC);
    const int result = flock(other, LOCK_SH | LOCK_NB);
    const int error = errno;
    close(other);
    return result != 0 && error == EWOULDBLOCK;
  }
};

TEST_F(ChildProcessTest, ArgumentsArriveByteForByteWithoutAShell) {
  // Blanks, quotes, a dollar sign, a glob and an empty string are each things a shell would change
  // or drop.
  const std::vector<std::string> kArguments = {
      "/work/工程 1/\"quoted\" name.xml", "a b", "$HOME", "'single'", "", "*"};
  // printf reuses its format for every argument, so each comes back on its own line ending in '|',
  // and the empty one as a bare '|'.
  std::vector<std::string> argv = {"printf", "%s|\\n"};
  argv.insert(argv.end(), kArguments.begin(), kArguments.end());
  SpawnOptions options;
  options.stdout_path = Path("out.txt");
  std::string error;
  auto child = ChildProcess::Spawn("/usr/bin/printf", argv, options, &error);
  ASSERT_NE(child, nullptr) << error;
  ASSERT_TRUE(child->Wait(-1));
  EXPECT_EQ(child->exit_status().code, 0);
  std::string expected;
  for (const std::string& argument : kArguments) {
    expected += argument + "|\n";
  }
  EXPECT_EQ(Contents(Path("out.txt")), expected);
}

TEST_F(ChildProcessTest, TheChildsEnvironmentTakesItsChanges) {
  // One variable in place of the parent's of its name, one new; the rest
  // as the parent's.
  setenv("ZEPHAL_CHANGED", "parent's", 1);
  setenv("ZEPHAL_KEPT", "parent's", 1);
  SpawnOptions options;
  options.stdout_path = Path("out.txt");
  options.environment = {"ZEPHAL_CHANGED=child's", "ZEPHAL_NEW=new"};
  auto child = ChildProcess::Spawn(
      "/bin/sh",
      {"sh", "-c",
       "env | grep '^ZEPHAL_CHANGED\\|^ZEPHAL_KEPT\\|^ZEPHAL_NEW' | sort"},
      options);
  // The child's environment was built at the spawn, so unsetting here, before it runs env, does
  // not change what it sees.
  unsetenv("ZEPHAL_CHANGED");
  unsetenv("ZEPHAL_KEPT");
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->Wait(-1));
  EXPECT_EQ(Contents(Path("out.txt")),
            "ZEPHAL_CHANGED=child's\nZEPHAL_KEPT=parent's\nZEPHAL_NEW=new\n");
}

TEST_F(ChildProcessTest, OneFileForBothOutputsKeepsEveryLine) {
  SpawnOptions options;
  options.stdout_path = Path("console.txt");
  options.stderr_path = options.stdout_path;
  auto child = ChildProcess::Spawn(
      "/bin/sh", {"sh", "-c", "echo first; echo second >&2; echo third"},
      options);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->Wait(-1));
  // 'second' between the other two shows both streams writing through one shared offset.
  EXPECT_EQ(Contents(Path("console.txt")), "first\nsecond\nthird\n");
}

TEST_F(ChildProcessTest, OutputIsAppendedOrReplacesTheFile) {
  for (const bool append : {true, false}) {
    Write("console.txt", "earlier run\n");
    SpawnOptions options;
    options.stdout_path = Path("console.txt");
    options.stderr_path = options.stdout_path;
    options.append_output = append;
    auto child = ChildProcess::Spawn(
        "/bin/sh", {"sh", "-c", "echo out; echo err >&2"}, options);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(child->Wait(-1));
    EXPECT_EQ(Contents(Path("console.txt")),
              std::string(append ? "earlier run\n" : "") + "out\nerr\n");
  }
}

TEST_F(ChildProcessTest, AnOutputFileThatIsNoFileStopsTheStartAtOnce) {
  // Without a reader, the open of a FIFO for writing would wait, and the
  // start with it; the guard ends such a wait.
  PlantedFifo fifo(Path("MVS1.log"));
  ASSERT_TRUE(fifo.made());
  boost::filesystem::create_directories(folder_ / "AT1.log");
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case kCases[] = {
      {"MVS1.log", "it is a FIFO (named pipe), not a file"},
      {"AT1.log", "it is a folder, not a file"},
  };
  for (const bool append : {true, false}) {
    for (const Case& c : kCases) {
      SpawnOptions options;
      options.stdout_path = Path(c.name);
      options.stderr_path = options.stdout_path;
      // Both modes are tried, since appending and truncating open the file through different
      // calls.
      options.append_output = append;
      std::string error;
      EXPECT_EQ(ChildProcess::Spawn("/bin/sh", {"sh", "-c", "echo ran"},
                                    options, &error),
                nullptr);
      EXPECT_EQ(error, "cannot start \"/bin/sh\": could not write " +
                           Path(c.name) + ": " + c.reason);
    }
  }
  // Checked once after all four attempts: an open that waited for a reader would have left the
  // guard opened.
  EXPECT_FALSE(fifo.guard_opened()) << "the start waited for the FIFO";
}

TEST_F(ChildProcessTest, AnotherUsersLinkAtTheLogsNameIsNotFollowed) {
  // Only root can give a link to a third user; the spawn itself then runs as an ordinary user.
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a link of another user";
  }
  // A project folder everyone may write, and a third user's link at the
  // log's name to a private file of the user who starts the program.
  const std::string secret = Write("secret", "private\n");
  std::string reason;
  ASSERT_TRUE(MakePrivateFileOfOrdinaryUser(secret, &reason)) << reason;
  boost::filesystem::create_directories(folder_ / "project");
  // Mode 01777 makes the folder writable by everyone, with the sticky bit, as a shared project
  // folder may be.
  ASSERT_EQ(chmod(Path("project").c_str(), 01777), 0);
  ASSERT_TRUE(
      PlantLinkOfThirdUser("../secret", Path("project/AT1.log"), &reason))
      << reason;
  const OtherUserRun run = RunAsOrdinaryUserIn(folder_.string(), [] {
    SpawnOptions options;
    options.stdout_path = "project/AT1.log";
    options.append_output = true;
    std::string error;
    if (ChildProcess::Spawn("/bin/sh", {"sh", "-c", "echo planted"}, options,
                            &error) != nullptr) {
      return std::string("started");
    }
    return error == "cannot start \"/bin/sh\": could not write "
                    "project/AT1.log: " +
                        PlantedLinkRefusal("project/AT1.log")
               ? std::string()
               : error;
  });
  if (!run.ran) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
  // The private file still holds its old line, so nothing was written through the link.
  EXPECT_EQ(Contents(secret), "private\n");
}

TEST_F(ChildProcessTest, ExitCodesComeBack) {
  for (const int code : {0, 1, 2, 3}) {
    auto child = ChildProcess::Spawn(
        "/bin/sh", {"sh", "-c", "exit " + std::to_string(code)});
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(child->Wait(-1));
    EXPECT_TRUE(child->exit_status().exited);
    EXPECT_EQ(child->exit_status().code, code);
    EXPECT_EQ(child->exit_status().ShellCode(), code);
    EXPECT_TRUE(child->Poll()) << "an ended child stays ended";
  }
}

TEST_F(ChildProcessTest, ARunningChildIsPolledWaitedForAndKilled) {
  // The child waits for ever, so the short waits see it running.
  auto child = ChildProcess::Spawn("/bin/sleep", {"sleep", "100000"});
  ASSERT_NE(child, nullptr);
  EXPECT_FALSE(child->Poll());
  // A zero timeout only polls, while twenty milliseconds goes through the deadline loop and still
  // times out.
  EXPECT_FALSE(child->Wait(0));
  EXPECT_FALSE(child->Wait(20));
  EXPECT_FALSE(child->HasEnded());
  EXPECT_TRUE(child->Kill());
  ASSERT_TRUE(child->Wait(-1));
  EXPECT_FALSE(child->exit_status().exited);
  EXPECT_EQ(child->exit_status().signal, SIGKILL);
  EXPECT_EQ(child->exit_status().ShellCode(), 128 + SIGKILL);
  EXPECT_FALSE(child->Kill()) << "nothing left to kill";
}

TEST_F(ChildProcessTest, AChildMeetsAFileSizeLimitAsFromAShell) {
  // The parent ignores SIGXFSZ, as the desktop application does; a child
  // that does not ignore it itself still ends at the limit, instead of
  // writing on with failed writes it may never check.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  SpawnOptions options;
  options.stdout_path = Path("out.bin");
  std::unique_ptr<ChildProcess> child;
  // An ignored signal stays ignored across exec, so only the spawn's reset of SIGXFSZ to its
  // default lets head be ended by it once its 4096 bytes pass the limit of 1000.
  WithFileSizeLimitForPrograms(1000, [&] {
    child = ChildProcess::Spawn("/usr/bin/head",
                                {"head", "-c", "4096", "/dev/zero"}, options);
  });
  // Restored only after the start, because the child's signal handling was settled at the spawn.
  std::signal(SIGXFSZ, old_handler);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->Wait(-1));
  EXPECT_FALSE(child->exit_status().exited);
  EXPECT_EQ(child->exit_status().signal, SIGXFSZ);
}

TEST_F(ChildProcessTest, AMissingProgramIsAnErrorNamingIt) {
  std::string error;
  const std::string program = Path("no such program");
  EXPECT_EQ(ChildProcess::Spawn(program, {"x"}, SpawnOptions(), &error),
            nullptr);
  EXPECT_NE(error.find(program), std::string::npos) << error;
}

TEST_F(ChildProcessTest, AnOwnProcessGroupKeepsTheParentsSignalsAway) {
  SpawnOptions options;
  options.own_process_group = true;
  options.stdout_path = Path("group.txt");
  // Field 5 of /proc/<pid>/stat is the process group. $$ is the shell's own id, which is the
  // child's id since sh is spawned directly, and a group made with id 0 takes the child's id.
  auto child = ChildProcess::Spawn(
      "/bin/sh", {"sh", "-c", "cut -d' ' -f5 /proc/$$/stat"}, options);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->Wait(-1));
  EXPECT_EQ(std::stoi(Contents(Path("group.txt"))), child->Id());
}

TEST_F(ChildProcessTest, AnInheritedLockIsHeldUntilTheChildEnds) {
  Write("lock", "");
  for (const bool inherited : {false, true}) {
    SCOPED_TRACE(inherited ? "inherited" : "closed on exec");
    const int descriptor = open(Path("lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(flock(descriptor, LOCK_EX | LOCK_NB), 0);
    SpawnOptions options;
    if (inherited) options.inherited_descriptors = {descriptor};
    auto child =
        ChildProcess::Spawn("/bin/sleep", {"sleep", "100000"}, options);
    ASSERT_NE(child, nullptr);
    // The parent lets go of its copy, as one that ends does.
    close(descriptor);
    // When inherited, the open file description lives on in the child and so does its lock. When
    // closed on exec, the parent's close dropped the last reference and freed it.
    EXPECT_EQ(LockHeldElsewhere(), inherited);
    child->Kill();
    ASSERT_TRUE(child->Wait(-1));
    // Ending the child drops the last reference, so the lock is free in both cases.
    EXPECT_FALSE(LockHeldElsewhere());
  }
}

TEST_F(ChildProcessTest, AParentWithoutStandardStreamsPassesOnLockAndOutput) {
  // A program started with a standard stream closed opens its next file
  // under that stream's number, the lock file or a log; the child's output,
  // put in the stream's place, must take over neither.
  Write("lock", "");
  struct Case {
    const char* what;
    std::vector<int> closed;
    bool lock;            // taken first and passed on
    bool separate_error;  // standard error to a file of its own
  };
  const Case kCases[] = {
      {"the lock under standard output", {1}, true, false},
      {"the lock under standard error", {2}, true, false},
      {"no standard stream at all", {0, 1, 2}, true, false},
      {"the two logs under standard input and output", {0, 1}, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // out.log starts with a line to append after, and err.log starts absent, so a write in the
    // wrong place shows in either.
    Write("out.log", "earlier\n");
    boost::filesystem::remove(Path("err.log"));
    // The child runs until `go` is closed; `ready` tells that its parent
    // has let go of its own copy of the lock.
    int go[2];
    int ready[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    // The intermediate parent closes its standard streams and does the spawn, leaving the test
    // process's own streams untouched.
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
      close(go[1]);
      close(ready[0]);
      for (const int stream : c.closed) close(stream);
      SpawnOptions options;
      options.stdout_path = Path("out.log");
      options.stderr_path = Path(c.separate_error ? "err.log" : "out.log");
      options.append_output = true;
      int lock = -1;
      if (c.lock) {
        lock = open(Path("lock").c_str(), O_RDWR | O_CLOEXEC);
        // The lock must land on the lowest closed stream's number, or the case would not test what
        // it names. Exit 10 reports that, as 11 and 12 report the later failures.
        if (lock != c.closed[0] || flock(lock, LOCK_EX | LOCK_NB) != 0) {
          _exit(10);
        }
        options.inherited_descriptors.push_back(lock);
      }
      // go[0] is passed on too, for the child's shell to read from as descriptor $1.
      options.inherited_descriptors.push_back(go[0]);
      std::unique_ptr<ChildProcess> child = ChildProcess::Spawn(
          "/bin/sh",
          {"sh", "-c", "echo out; echo err >&2; read line <&$1; exit 0", "sh",
           std::to_string(go[0])},
          options);
      if (child == nullptr) _exit(11);
      // The intermediate drops its own copies of the lock and go[0] before signalling, so from
      // then on only the child holds them.
      if (lock >= 0) close(lock);
      close(go[0]);
      if (write(ready[1], "r", 1) != 1) _exit(12);
      child->Wait(-1);
      // _exit leaves this forked copy's exit handlers unrun. The exit code passes on the child's,
      // so 0 means sh reached its exit 0.
      _exit(child->exit_status().ShellCode());
    }
    close(go[0]);
    // With the unused write end closed, the read below returns 0 instead of hanging if the
    // intermediate ends early.
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // Only the child holds the lock now.
    EXPECT_EQ(LockHeldElsewhere(), c.lock);
    // The intermediate closed its write end, so this is the last one: the child's read sees end of
    // file and the shell exits.
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(LockHeldElsewhere());
    if (c.separate_error) {
      EXPECT_EQ(Contents(Path("out.log")), "earlier\nout\n");
      EXPECT_EQ(Contents(Path("err.log")), "err\n");
    } else {
      EXPECT_EQ(Contents(Path("out.log")), "earlier\nout\nerr\n");
    }
  }
}

TEST_F(ChildProcessTest, DestroyingARunningChildEndsIt) {
  pid_t pid;
  {
    // Leaving the scope runs the destructor on a child that would otherwise run for ever.
    auto child = ChildProcess::Spawn("/bin/sleep", {"sleep", "100000"});
    ASSERT_NE(child, nullptr);
    pid = child->Id();
  }
  // Reaped by the destructor: the id no longer names our child.
  EXPECT_NE(kill(pid, 0), 0);
}

}  // namespace
}  // namespace zephal
