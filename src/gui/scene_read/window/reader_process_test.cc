// One reading process as the window watches it: stopped for the memory it
// takes and for the processor time it spends without progress, never for
// the time by the clock; and ending with the window.

#include "gui/scene_read/window/reader_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <osgDB/WriteFile>
#include <string>
#include <thread>
#include <utility>

#include "gui/scene_read/shared/reader_test_helpers.h"
#include "gui/scene_read/shared/sanitized_build.h"
#include "gui/scene_read/window/handover.h"
#include "gui/scene_read/window/reader_pool.h"
#include "gui/scene_read/window/reader_process_test_helpers.h"
#include "gui/scene_read/window/sound_products.h"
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

  // The stand-in reading program, started; null, with the failure added,
  // when it cannot start.
  static std::unique_ptr<SceneReaderProcess> StartStandIn() {
    std::string error;
    std::unique_ptr<SceneReaderProcess> process =
        SceneReaderProcess::Start(ZEPHAL_FAKE_SCENE_READER, &error);
    if (process == nullptr) ADD_FAILURE() << error;
    return process;
  }

  // The read of the file at `path` by `process` within `limits`.
  static SceneReaderOutcome Read(SceneReaderProcess* process,
                                 const std::string& path,
                                 const SceneReaderLimits& limits) {
    return ReadWithin(process, path, limits);
  }

  // A program of the test's own for the pool, which keeps processes by
  // program for as long as the test program runs: the stand-in reading
  // program, run through a script at `name`.
  std::string PoolProgram(const std::string& name) {
    const std::string program = Path(name);
    {
      std::ofstream script(program);
      script << "#!/bin/sh\nexec '" << ZEPHAL_FAKE_SCENE_READER << "' \"$@\"\n";
    }
    EXPECT_EQ(chmod(program.c_str(), 0700), 0);
    return program;
  }

  // The read of a scene of one triangle at `name` by `process`, and the
  // stand-in's process that read it (0 when none did).
  std::pair<SceneReaderOutcome, pid_t> ReadScene(SceneReaderProcess* process,
                                                 const std::string& name) {
    SceneReaderLimits limits;
    limits.memory = 64 * kMegabyte;
    limits.stall_cpu_ms = 3000;
    const std::string path = Scene(name);
    const SceneReaderOutcome outcome = Read(process, path, limits);
    return {outcome, outcome.kind == SceneReaderOutcome::Kind::kAnswered
                         ? StandInReaderOf(path)
                         : 0};
  }
};

// Kills the process `pid`, a child of this one, from outside, as a user or
// the kernel's out-of-memory killer does, and waits for its end, that of
// every thread of it (it is left for its owner to reap); false when it has
// not ended within a minute.
bool KillFromOutside(pid_t pid) {
  if (pid <= 0 || kill(pid, SIGKILL) != 0) return false;
  for (int look = 0; look < 6000; ++look) {
    siginfo_t ended = {};
    if (waitid(P_PID, static_cast<id_t>(pid), &ended,
               WEXITED | WNOHANG | WNOWAIT) != 0) {
      return false;
    }
    if (ended.si_pid == pid) return true;
    usleep(10000);
  }
  return false;
}

TEST_F(SceneReaderProcessTest, AReaderIsStoppedForWhatItDoesNeverForTheClock) {
  using Kind = SceneReaderOutcome::Kind;
  struct Case {
    const char* name;
    Kind kind;
    int64_t code;  // of an answer or an exit
  };
  const Case kCases[] = {
      // It takes memory without end, reading nothing.
      {"grow-scene.osgb", Kind::kRunaway, 0},
      // It takes memory past its allowance while it reads the file: a
      // reader with more to hold than the file's kind is known for.
      {"growreading-scene.osgb", Kind::kAnswered, 0},
      // It takes as much while it only reads on in what the system tells
      // of it and writes on in files of its own (one open for reading too),
      // each held open across the window's looks: no read of its files.
      {"grownoting-scene.osgb", Kind::kRunaway, 0},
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
    const std::unique_ptr<SceneReaderProcess> process = StartStandIn();
    ASSERT_NE(process, nullptr);
    // Less than the process's own limit on its data, which backs the
    // window's watch up; with what the sanitizers add, as a read's budget.
    SceneReaderLimits limits;
    limits.memory = 16 * kMegabyte + kSanitizerReadMemory;
    // ThreadSanitizer's free of each block given back resets the block's
    // shadow, which costs the stand-in that took 96 MB more processor time
    // without progress, as it gives them back, than a sound read may spend
    // here in any other build: under it, the bound of a read that goes on
    // is ten times as long.
    limits.stall_cpu_ms = kThreadSanitizedBuild ? 3000 : 300;
    limits.memory_cap = 4096 * kMegabyte;
    const SceneReaderOutcome outcome =
        Read(process.get(), Scene(c.name), limits);
    EXPECT_EQ(outcome.kind, c.kind)
        << "longest without progress: " << outcome.longest_quiet_cpu_ms
        << " ms of its processor time";
    EXPECT_EQ(outcome.code, c.code);
    if (c.kind == Kind::kRunaway) {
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
  // Four times the machine's memory asked for and never used, in pieces
  // the kernel grants: the window's watch, which sees only memory used,
  // would not see it; the process's own limit on its data does.
  const std::unique_ptr<SceneReaderProcess> process = StartStandIn();
  ASSERT_NE(process, nullptr);
  SceneReaderLimits limits;
  limits.memory = 64 * kMegabyte;
  limits.stall_cpu_ms = 300;
  limits.memory_cap = 4096 * kMegabyte;
  const SceneReaderOutcome outcome =
      Read(process.get(), Scene("reserve-scene.osgb"), limits);
  ASSERT_EQ(outcome.kind, SceneReaderOutcome::Kind::kEnded);
  EXPECT_TRUE(outcome.status.exited);
  EXPECT_EQ(outcome.status.code, kSceneReaderOverMemoryExitCode);
}

TEST_F(SceneReaderProcessTest, AReadIsBoundByWhatTheShareLeavesIt) {
  // A reader that takes 96 MB while it reads its file, which no allowance
  // stops, within a share of 128 MB (more under the sanitizers, whose
  // shadow the process holds too), and beside another read that leaves it
  // 32 MB of it; and one that asks for 512 MB without using it, which the
  // window's watch would not see: its limit on its data follows the share
  // too.
  using Kind = SceneReaderOutcome::Kind;
  constexpr int64_t kShare = 128 * kMegabyte *
                             (kThreadSanitizedBuild ? 8
                              : kSanitizedBuild     ? 3
                                                    : 1);
  SceneReadShare share([] { return MachineMemory{2 * kShare, -1}; });
  struct Case {
    const char* name;
    int64_t others_hold;
    Kind kind;
    int64_t code;
  };
  const Case kCases[] = {
      {"growreading-scene.osgb", 0, Kind::kAnswered, 0},
      {"growreading-scene.osgb", kShare - 32 * kMegabyte, Kind::kPastShare, 0},
      {"reserve512-scene.osgb", 0,
       kSanitizedBuild ? Kind::kAnswered : Kind::kEnded,
       kSanitizedBuild ? 0 : kSceneReaderOverMemoryExitCode},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " beside " +
                 std::to_string(c.others_hold));
    const std::unique_ptr<SceneReaderProcess> process = StartStandIn();
    ASSERT_NE(process, nullptr);
    const std::unique_ptr<SceneReadShare::Part> other = share.Begin();
    other->Hold(c.others_hold);
    const std::unique_ptr<SceneReadShare::Part> part = share.Begin();
    SceneReaderLimits limits;
    limits.memory = 16 * kMegabyte + kSanitizerReadMemory;
    limits.stall_cpu_ms = 3000;
    limits.share = part.get();
    const std::string scene = Scene(c.name);
    const SceneReaderOutcome outcome = Read(process.get(), scene, limits);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.kind == Kind::kEnded ? outcome.status.code : outcome.code,
              c.code);
    if (c.kind == Kind::kPastShare) {
      EXPECT_LE(outcome.memory_taken, 48 * kMegabyte);
      EXPECT_EQ(outcome.memory_left, kShare);
      // Gone, and what it held given back, before the read is over: until
      // then the other reads count it as on its way back.
      const pid_t reader = StandInReaderOf(scene);
      ASSERT_NE(reader, 0);
      EXPECT_NE(kill(reader, 0), 0);
    }
  }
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
  // In the middle of a read that waits ten minutes: the window closes its
  // end of the socket, as when its process ends; and the thread of the
  // window that started the reader ends. The reader ends well before its
  // wait would.
  for (const bool thread_ends : {false, true}) {
    SCOPED_TRACE(thread_ends ? "the thread ends" : "the socket closes");
    const std::string waiting =
        Scene("wait600000-" + std::string(thread_ends ? "a" : "b") + ".osgb");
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
    ASSERT_TRUE(reader->Wait(60000));
    EXPECT_EQ(reader->exit_status().exited, !thread_ends);
    EXPECT_EQ(reader->exit_status().signal, thread_ends ? SIGKILL : 0);
    if (thread_ends) close(window_end);
  }
}

TEST_F(SceneReaderProcessTest, AReadIsHeldUpByNoNoteTheWindowHasNotTaken) {
  // A scene of 1641 files (a root naming 40 files, each naming 40), read
  // while the window takes none of the notes that tell it of each file,
  // more than its end of the socket holds: the hand-over is written all the
  // same. The notes then come, with every file's bytes, the answer last.
  boost::filesystem::create_directories(Path("nested"));
  const std::string scene = WriteSceneOfNestedFiles(Path("nested"), 40);
  ASSERT_FALSE(scene.empty());
  int64_t file_bytes = 0;
  for (const auto& file :
       boost::filesystem::directory_iterator(Path("nested"))) {
    if (file.path().string() != scene) {
      file_bytes += static_cast<int64_t>(boost::filesystem::file_size(file));
    }
  }
  int window_end = -1;
  const std::unique_ptr<ChildProcess> reader = StartReader(&window_end);
  ASSERT_NE(reader, nullptr);
  SceneReadRequest request;
  std::string reason;
  request.file = scene;
  request.file_descriptor = OpenFileToRead(scene, &reason);
  request.handover_descriptor = MakeSceneHandoverFile();
  ASSERT_GE(request.file_descriptor, 0) << reason;
  ASSERT_TRUE(SendSceneReadRequest(window_end, request));
  // A minute, against a hang.
  const auto sealed = [&] {
    const int seals = fcntl(request.handover_descriptor, F_GET_SEALS);
    return seals >= 0 && (seals & kSceneHandoverSeals) == kSceneHandoverSeals;
  };
  for (int look = 0; look < 6000 && !sealed(); ++look) usleep(10000);
  EXPECT_TRUE(sealed());
  SceneReaderNote note;
  int64_t bytes = 0;
  while (ReceiveSceneReaderNote(window_end, &note) ==
             SceneMessageOutcome::kReceived &&
         note.kind != SceneReaderNote::kAnswer) {
    bytes += note.bytes;
  }
  EXPECT_EQ(note.kind, SceneReaderNote::kAnswer);
  EXPECT_EQ(note.code, 0);
  EXPECT_EQ(bytes, file_bytes);
  close(request.file_descriptor);
  close(request.handover_descriptor);
  close(window_end);
  EXPECT_TRUE(reader->Wait(60000));
}

TEST_F(SceneReaderProcessTest, APooledProcessOutlivesTheThreadThatTookIt) {
  // A pager's thread takes a process of a program the pool has none of
  // yet, reads with it and ends with its view; the process reads for
  // another thread then.
  const std::string program = PoolProgram("reader");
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

TEST_F(SceneReaderProcessTest, AProcessThatEndedIdleIsNotTakenForARead) {
  // The only idle process of a program is killed from outside; the next
  // read gets a live one, and reads.
  SceneReaderPool& pool = SceneReaderPool::Instance();
  const std::string program = PoolProgram("reader");
  std::string error;
  std::unique_ptr<SceneReaderProcess> process =
      pool.Take(program, /*fresh=*/false, &error);
  ASSERT_NE(process, nullptr) << error;
  const auto [first, killed] = ReadScene(process.get(), "first.osgb");
  ASSERT_EQ(first.kind, SceneReaderOutcome::Kind::kAnswered);
  pool.GiveBack(program, std::move(process));
  ASSERT_TRUE(KillFromOutside(killed));

  process = pool.Take(program, /*fresh=*/false, &error);
  ASSERT_NE(process, nullptr) << error;
  const auto [second, reader] = ReadScene(process.get(), "second.osgb");
  EXPECT_EQ(second.kind, SceneReaderOutcome::Kind::kAnswered);
  EXPECT_EQ(second.status.signal, 0);
  EXPECT_NE(reader, killed);
}

TEST_F(SceneReaderProcessTest, AProcessThatEndedIsNotKeptIdle) {
  // Three processes read; the first is killed from outside before it is
  // given back. The two kept are the two live ones, which have read.
  SceneReaderPool& pool = SceneReaderPool::Instance();
  const std::string program = PoolProgram("reader");
  std::unique_ptr<SceneReaderProcess> processes[3];
  pid_t readers[3] = {};
  for (int k = 0; k < 3; ++k) {
    std::string error;
    processes[k] = pool.Take(program, /*fresh=*/false, &error);
    ASSERT_NE(processes[k], nullptr) << error;
    const auto [outcome, reader] =
        ReadScene(processes[k].get(), std::to_string(k) + ".osgb");
    ASSERT_EQ(outcome.kind, SceneReaderOutcome::Kind::kAnswered);
    readers[k] = reader;
  }
  ASSERT_TRUE(KillFromOutside(readers[0]));
  for (std::unique_ptr<SceneReaderProcess>& process : processes) {
    pool.GiveBack(program, std::move(process));
  }

  for (const char* name : {"again-a.osgb", "again-b.osgb"}) {
    SCOPED_TRACE(name);
    std::string error;
    const std::unique_ptr<SceneReaderProcess> process =
        pool.Take(program, /*fresh=*/false, &error);
    ASSERT_NE(process, nullptr) << error;
    EXPECT_EQ(process->answered(), 1);
    const auto [outcome, reader] = ReadScene(process.get(), name);
    EXPECT_EQ(outcome.kind, SceneReaderOutcome::Kind::kAnswered);
    EXPECT_TRUE(reader == readers[1] || reader == readers[2]) << reader;
  }
}

TEST_F(SceneReaderProcessTest, AReaderAnswersBeforeItLetsGoOfTheScene) {
  // The window judges a read until its answer: the release of what the
  // reader made (a product of many geodes sharing a geometry takes seconds
  // to free) is no part of it. The stand-in's scene is let go of only once
  // the test says so (".go"), then marked (".released").
  const std::string held = Scene("scene.osgb");
  ASSERT_EQ(rename(held.c_str(), Path("scene.heldosgb").c_str()), 0);
  const std::string scene = Path("scene.heldosgb");
  const std::unique_ptr<SceneReaderProcess> process = StartStandIn();
  ASSERT_NE(process, nullptr);
  SceneReaderLimits limits;
  limits.memory = 64 * kMegabyte;
  limits.stall_cpu_ms = 3000;
  const SceneReaderOutcome outcome = Read(process.get(), scene, limits);
  EXPECT_EQ(outcome.kind, SceneReaderOutcome::Kind::kAnswered);
  struct stat status;
  EXPECT_NE(stat((scene + ".released").c_str(), &status), 0)
      << "the scene was let go of before the answer";
  Write("scene.heldosgb.go", "");
  // And it lets go of it before it takes the next read.
  EXPECT_EQ(ReadScene(process.get(), "next.osgb").first.kind,
            SceneReaderOutcome::Kind::kAnswered);
  EXPECT_EQ(stat((scene + ".released").c_str(), &status), 0);
}

}  // namespace
}  // namespace zephal
