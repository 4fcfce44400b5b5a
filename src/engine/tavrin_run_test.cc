// tavrin-run, the engine's terminal front: its records, exit code, lock
// file and Ctrl+C (these tests leave the queue lock to tavrin-run).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "engine/child_process.h"
#include "engine/tavrin_test_fixture.h"
#include "util/other_user_test_helpers.h"

namespace zephal {
namespace {

using tavrin_test::Outcome;
using tavrin_test::OutputIntoPipe;
using tavrin_test::PipeReader;
using tavrin_test::ScopedEnvironmentVariable;
using tavrin_test::TavrinTest;
using tavrin_test::UsePrivateQueueFolder;
namespace fs = boost::filesystem;

// tavrin-run on the status peer, its console (both streams) read through a
// FIFO.
struct ConsoleRun {
  std::unique_ptr<PipeReader> console;
  std::unique_ptr<ChildProcess> front_end;

  // The console's lines up to the first that holds `text`, or to its end.
  std::string ReadUntil(const std::string& text) {
    std::string output;
    std::string line;
    while (console->ReadLine(&line)) {
      output += line + "\n";
      if (line.find(text) != std::string::npos) break;
    }
    return output;
  }
  std::string ReadToEnd() {
    std::string output;
    std::string line;
    while (console->ReadLine(&line)) output += line + "\n";
    return output;
  }
};

// tavrin-run holds the queues' lock while it runs the engine.
class TavrinRunTest : public TavrinTest {
 protected:
  TavrinRunTest() : TavrinTest(/*lock_queues=*/false) {}

  // tavrin-run on the status peer, which runs until it is asked to stop,
  // with `temporary` (a folder of the test) as its $TMPDIR; its console
  // comes through the FIFO `name`.
  ConsoleRun StartOnPeer(const std::string& name,
                         const std::string& temporary) {
    ConsoleRun run;
    const fs::path pipe = folder_ / name;
    fs::create_directories(folder_ / temporary);
    if (mkfifo(pipe.c_str(), 0600) != 0) return run;
    // Opened for reading first (without waiting for a writer), so the
    // child's opening for writing does not wait either.
    const int descriptor =
        open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return run;
    run.console = std::make_unique<PipeReader>(descriptor);
    run.front_end = ChildProcess::Spawn(
        "/bin/sh", OutputIntoPipe(pipe, "/usr/bin/env",
                                  {"TMPDIR=" + (folder_ / temporary).string(),
                                   ZEPHAL_TAVRIN_RUN, "--engine",
                                   ZEPHAL_STATUS_PEER, DefaultInputFile()},
                                  /*with_errors=*/true));
    // Blocking reads from now on.
    fcntl(descriptor, F_SETFL, 0);
    return run;
  }
};

TEST_F(TavrinRunTest, ShowsTheRecordsAndReturnsTheEnginesExitCode) {
  const std::string input_file = DefaultInputFile();
  // tavrin-run makes the engine's queues itself; the test follows it on
  // queues of its own that nobody writes to.
  StatusQueueNames unused;
  unused.status = "zephal-tavrin-run-test-" + unused.status;
  unused.stop = "zephal-tavrin-run-test-" + unused.stop;
  const Outcome finished =
      Run(ZEPHAL_TAVRIN_RUN,
          {"tavrin-run", "--engine", ZEPHAL_TAVRIN, "--set", "2=3", input_file},
          {}, unused);
  EXPECT_EQ(finished.status.code, 0) << finished.output;
  EXPECT_NE(finished.output.find("Stage 3:"), std::string::npos)
      << finished.output;
  EXPECT_NE(finished.output.find("Features and matches done"),
            std::string::npos)
      << finished.output;
  EXPECT_NE(finished.output.find("] 100%  Finished without a model"),
            std::string::npos)
      << finished.output;

  const Outcome missing = Run(ZEPHAL_TAVRIN_RUN,
                              {"tavrin-run", "--engine", ZEPHAL_TAVRIN,
                               (folder_ / "工程2.xml").string()},
                              {}, unused);
  EXPECT_EQ(missing.status.code, 3) << missing.output;
}

TEST_F(TavrinRunTest, NamesWhatIsInThePlaceOfTheQueuesLockFile) {
  std::string reason;
  if (!UsePrivateQueueFolder(&reason)) GTEST_SKIP() << reason;
  // A FIFO that its owner left beside the queues: neither waited for nor
  // locked, whatever the temporary folder.
  const std::string lock_file =
      StatusQueuesLock::LockFilePath(StatusQueueNames());
  ASSERT_EQ(mkfifo(lock_file.c_str(), 0644), 0);
  ASSERT_EQ(chmod(lock_file.c_str(), 0644), 0);
  const ScopedEnvironmentVariable tmpdir("TMPDIR", folder_.string());
  StatusQueueNames unused;
  unused.status = "zephal-tavrin-run-test-" + unused.status;
  unused.stop = "zephal-tavrin-run-test-" + unused.stop;
  const Outcome refused =
      Run(ZEPHAL_TAVRIN_RUN,
          {"tavrin-run", "--engine", ZEPHAL_TAVRIN, DefaultInputFile()}, {},
          unused);
  EXPECT_EQ(refused.status.code, 3) << refused.output;
  EXPECT_EQ(refused.output,
            "tavrin-run: cannot open the lock file \"" + lock_file +
                "\": it is a FIFO (named pipe) of " + UserAsNamed(geteuid()) +
                " with mode 0644, not a file: its owner or root can remove "
                "it\n");
  unlink(lock_file.c_str());
}

TEST_F(TavrinRunTest, RunsTakeTurnsWhateverTheirTemporaryFolders) {
  std::string reason;
  if (!UsePrivateQueueFolder(&reason)) GTEST_SKIP() << reason;
  struct Case {
    const char* what;
    bool kill_front_end;  // Else the first run goes on.
  };
  const Case kCases[] = {
      {"the first run goes on", false},
      {"the first tavrin-run was killed, its engine runs", true},
  };
  int number = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string n = std::to_string(++number);
    // Each run with a temporary folder of its own, as per-user ones give.
    ConsoleRun first = StartOnPeer("first" + n, "tmp-first" + n);
    ASSERT_NE(first.front_end, nullptr);
    const std::string started = first.ReadUntil("Feature extraction 1/2");
    ASSERT_NE(started.find("Feature extraction 1/2"), std::string::npos)
        << started;
    const std::string user = UserAsNamed(geteuid());
    const std::string process =
        "process " + std::to_string(first.front_end->Id());
    std::string holder = process + " (tavrin-run) of " + user;
    if (c.kill_front_end) {
      ASSERT_EQ(kill(first.front_end->Id(), SIGKILL), 0);
      ASSERT_TRUE(first.front_end->Wait(-1));
      holder = "a run of " + user + " whose " + process +
               " has ended; a program it started still runs";
    }
    ConsoleRun second = StartOnPeer("second" + n, "tmp-second" + n);
    ASSERT_NE(second.front_end, nullptr);
    std::string line;
    ASSERT_TRUE(second.console->ReadLine(&line));
    EXPECT_EQ(line, "tavrin-run: another run is using the status queues (" +
                        holder + "); waiting for it to end");
    // The first run ends: asked at its terminal, or its engine asked on the
    // queues that nobody follows any more.
    if (c.kill_front_end) {
      const std::unique_ptr<StatusQueues> queues = StatusQueues::Open();
      ASSERT_NE(queues, nullptr);
      ASSERT_EQ(queues->TrySendStop(), 1);
    } else {
      ASSERT_EQ(kill(first.front_end->Id(), SIGINT), 0);
      ASSERT_TRUE(first.front_end->Wait(-1));
    }
    first.ReadToEnd();
    // Then the second goes on, on queues of its own.
    const std::string output = second.ReadUntil("Feature extraction 1/2");
    EXPECT_NE(output.find("Feature extraction 1/2"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("left over"), std::string::npos) << output;
    ASSERT_EQ(kill(second.front_end->Id(), SIGINT), 0);
    second.ReadToEnd();
    ASSERT_TRUE(second.front_end->Wait(-1));
    EXPECT_EQ(second.front_end->exit_status().code, 1);
  }
}

TEST_F(TavrinRunTest, TurnsCtrlCIntoTheStopRequest) {
  // The status peer stands in for an engine that runs until it is asked to
  // stop. tavrin-run's output comes through a pipe, so the test sees the
  // peer's first record before it interrupts: by then the handler is set.
  ConsoleRun run = StartOnPeer("console", "tmp");
  ASSERT_NE(run.front_end, nullptr);
  std::string output = run.ReadUntil("Feature extraction 1/2");
  ASSERT_NE(output.find("Feature extraction 1/2"), std::string::npos) << output;
  ASSERT_EQ(kill(run.front_end->Id(), SIGINT), 0);
  output += run.ReadToEnd();
  ASSERT_TRUE(run.front_end->Wait(-1));
  EXPECT_TRUE(run.front_end->exit_status().exited);
  EXPECT_EQ(run.front_end->exit_status().code, 1) << output;
  EXPECT_NE(output.find("] 100%  Cancelled"), std::string::npos) << output;
}

}  // namespace
}  // namespace zephal
