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
namespace fs = boost::filesystem;

// tavrin-run holds the queues' lock while it runs the engine.
class TavrinRunTest : public TavrinTest {
 protected:
  TavrinRunTest() : TavrinTest(/*lock_queues=*/false) {}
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
  // A FIFO that its owner left in the temporary folder: neither waited for
  // nor locked.
  const fs::path temporary = folder_ / "tmp";
  fs::create_directories(temporary);
  const std::string lock_file =
      (temporary / "zephal-status-queues.lock").string();
  ASSERT_EQ(mkfifo(lock_file.c_str(), 0644), 0);
  ASSERT_EQ(chmod(lock_file.c_str(), 0644), 0);
  const ScopedEnvironmentVariable tmpdir("TMPDIR", temporary.string());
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
}

TEST_F(TavrinRunTest, TurnsCtrlCIntoTheStopRequest) {
  // The status peer stands in for an engine that runs until it is asked to
  // stop. tavrin-run's output comes through a pipe, so the test sees the
  // peer's first record before it interrupts: by then the handler is set.
  const fs::path pipe = folder_ / "console";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opened for reading first (without waiting for a writer), so the child's
  // opening for writing does not wait either.
  const int descriptor = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  PipeReader console(descriptor);
  std::unique_ptr<ChildProcess> front_end = ChildProcess::Spawn(
      "/bin/sh",
      OutputIntoPipe(pipe, ZEPHAL_TAVRIN_RUN,
                     {"--engine", ZEPHAL_STATUS_PEER, DefaultInputFile()}));
  ASSERT_NE(front_end, nullptr);
  ASSERT_EQ(fcntl(descriptor, F_SETFL, 0), 0) << "blocking reads from now on";

  std::string output;
  std::string line;
  while (console.ReadLine(&line)) {
    output += line + "\n";
    if (line.find("Feature extraction 1/2") != std::string::npos) break;
  }
  ASSERT_NE(output.find("Feature extraction 1/2"), std::string::npos) << output;
  ASSERT_EQ(kill(front_end->Id(), SIGINT), 0);
  while (console.ReadLine(&line)) {
    output += line + "\n";
  }
  ASSERT_TRUE(front_end->Wait(-1));
  EXPECT_TRUE(front_end->exit_status().exited);
  EXPECT_EQ(front_end->exit_status().code, 1) << output;
  EXPECT_NE(output.find("] 100%  Cancelled"), std::string::npos) << output;
}

}  // namespace
}  // namespace zephal
