// One reading process as the window watches it: stopped for the memory it
// takes and for the processor time it spends without progress, never for
// the time by the clock; and ending with the window.

#include "gui/scene_read/window/reader_process.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <osgDB/WriteFile>
#include <string>
#include <thread>

#include "gui/scene_read/shared/reader_test_helpers.h"
#include "gui/scene_read/shared/sanitized_build.h"
#include "gui/scene_read/window/handover.h"
#include "gui/scene_read/window/reader_pool.h"
#include "gui/scene_read/window/test_scenes.h"
#include "util/file_opening.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

constexpr int64_t kMegabyte = 1 << 20;

class SceneReaderProcessTest : public TempFolderTest {
 protected:
  // A scene of one triangle at `name` for the stand-in reading program
  // (gui/scene_read/reader/fake_reader_main.cc), whose name tells it how to
  // act; its path.
  std::string Scene(const std::string& name) {
    EXPECT_TRUE(osgDB::writeNodeFile(*Triangle(), Path(name)));
    return Path(name);
  }

  // The read of the file at `path` by `process` within `limits`.
  static SceneReaderOutcome Read(SceneReaderProcess* process,
                                 const std::string& path,
                                 const SceneReaderLimits& limits) {
    std::string reason;
    SceneReadRequest request;
    request.file = path;
    request.file_descriptor = OpenFileToRead(path, &reason);
    request.handover_descriptor = MakeSceneHandoverFile();
    EXPECT_GE(request.file_descriptor, 0) << reason;
    const SceneReaderOutcome outcome = process->Read(request, limits, nullptr);
    close(request.file_descriptor);
    close(request.handover_descriptor);
    return outcome;
  }
};

TEST_F(SceneReaderProcessTest, AReaderIsStoppedForWhatItDoesNeverForTheClock) {
  using Kind = SceneReaderOutcome::Kind;
  struct Case {
    const char* name;
    Kind kind;
    int64_t code;  // of an answer or an exit
  };
  const Case kCases[] = {
      // It takes memory without end.
      {"grow-scene.osgb", Kind::kTooMuchMemory, 0},
      // It spins, or reads the same bytes again and again.
      {"spin-scene.osgb", Kind::kNoProgress, 0},
      {"reread-scene.osgb", Kind::kNoProgress, 0},
      // It waits a second by the clock, or works without progress for
      // less than it may, and reads.
      {"wait1000-scene.osgb", Kind::kAnswered, 0},
      {"burn150-scene.osgb", Kind::kAnswered, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::unique_ptr<SceneReaderProcess> process =
        SceneReaderProcess::Start(ZEPHAL_FAKE_SCENE_READER, &error);
    ASSERT_NE(process, nullptr) << error;
    // Less than the process's own limit on its data, which backs the
    // window's watch up; with what the sanitizers add, as a read's budget.
    SceneReaderLimits limits;
    limits.memory = 16 * kMegabyte + kSanitizerReadMemory;
    limits.stall_cpu_ms = 300;
    const SceneReaderOutcome outcome =
        Read(process.get(), Scene(c.name), limits);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.code, c.code);
    if (c.kind == Kind::kTooMuchMemory) {
      EXPECT_EQ(outcome.memory_allowed, limits.memory);
    }
    if (c.kind == Kind::kNoProgress) {
      EXPECT_EQ(outcome.stall_cpu_ms, limits.stall_cpu_ms);
    }
  }
}

TEST_F(SceneReaderProcessTest, AReaderThatReservesPastItsLimitEndsAtOnce) {
  if (kSanitizedBuild) {
    GTEST_SKIP() << "the sanitizers reserve more than any limit allows";
  }
  // A gigabyte asked for at once and never used: the window's watch,
  // which sees only memory used, would not see it; the process's own limit
  // on its data does.
  std::string error;
  const std::unique_ptr<SceneReaderProcess> process =
      SceneReaderProcess::Start(ZEPHAL_FAKE_SCENE_READER, &error);
  ASSERT_NE(process, nullptr) << error;
  SceneReaderLimits limits;
  limits.memory = 64 * kMegabyte;
  limits.stall_cpu_ms = 300;
  const SceneReaderOutcome outcome =
      Read(process.get(), Scene("reserve-scene.osgb"), limits);
  ASSERT_EQ(outcome.kind, SceneReaderOutcome::Kind::kEnded);
  EXPECT_TRUE(outcome.status.exited);
  EXPECT_EQ(outcome.status.code, kSceneReaderOverMemoryExitCode);
}

// The reading program started with one end of a socket pair, the other
// end in `window_end`.
std::unique_ptr<ChildProcess> StartReader(int* window_end) {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  SpawnOptions spawn;
  spawn.inherited_descriptors = {ends[1]};
  std::unique_ptr<ChildProcess> reader =
      ChildProcess::Spawn(ZEPHAL_FAKE_SCENE_READER,
                          {ZEPHAL_FAKE_SCENE_READER, std::to_string(ends[1]),
                           std::to_string(getpid())},
                          spawn);
  close(ends[1]);
  *window_end = ends[0];
  return reader;
}

TEST_F(SceneReaderProcessTest, AReaderEndsWithTheWindow) {
  // In the middle of a read that waits a minute: the window closes its end
  // of the socket, as when its process ends; and the thread of the window
  // that started the reader ends.
  for (const bool thread_ends : {false, true}) {
    SCOPED_TRACE(thread_ends ? "the thread ends" : "the socket closes");
    const std::string waiting =
        Scene("wait60000-" + std::string(thread_ends ? "a" : "b") + ".osgb");
    int window_end = -1;
    std::unique_ptr<ChildProcess> reader;
    const auto start_and_read = [&] {
      reader = StartReader(&window_end);
      SceneReadRequest request;
      std::string reason;
      request.file = waiting;
      request.file_descriptor = OpenFileToRead(waiting, &reason);
      request.handover_descriptor = MakeSceneHandoverFile();
      EXPECT_TRUE(SendSceneReadRequest(window_end, request));
      close(request.file_descriptor);
      close(request.handover_descriptor);
      // It reads: its limits hold.
      EXPECT_NE(StandInReaderOf(waiting), 0);
    };
    if (thread_ends) {
      std::thread(start_and_read).join();
    } else {
      start_and_read();
      close(window_end);
    }
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->Wait(10000));
    EXPECT_EQ(reader->exit_status().exited, !thread_ends);
    EXPECT_EQ(reader->exit_status().signal, thread_ends ? SIGKILL : 0);
    if (thread_ends) close(window_end);
  }
}

TEST_F(SceneReaderProcessTest, APooledProcessOutlivesTheThreadThatTookIt) {
  // A pager's thread takes a process of a program the pool has none of
  // yet, reads with it and ends with its view; the process reads for
  // another thread then.
  const std::string program = Path("reader");
  {
    std::ofstream script(program);
    script << "#!/bin/sh\nexec '" << ZEPHAL_FAKE_SCENE_READER << "' \"$@\"\n";
  }
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  SceneReaderLimits limits;
  limits.memory = 64 * kMegabyte;
  limits.stall_cpu_ms = 3000;
  std::unique_ptr<SceneReaderProcess> process;
  std::string error;
  std::thread([&] {
    process =
        SceneReaderPool::Instance().Take(program, /*fresh=*/false, &error);
    if (process != nullptr) {
      EXPECT_EQ(Read(process.get(), Scene("first.osgb"), limits).kind,
                SceneReaderOutcome::Kind::kAnswered);
    }
  }).join();
  ASSERT_NE(process, nullptr) << error;
  const SceneReaderOutcome outcome =
      Read(process.get(), Scene("second.osgb"), limits);
  EXPECT_EQ(outcome.kind, SceneReaderOutcome::Kind::kAnswered);
  EXPECT_EQ(outcome.code, 0);
}

}  // namespace
}  // namespace zephal
