#ifndef ZEPHAL_ENGINE_TAVRIN_TEST_FIXTURE_H_
#define ZEPHAL_ENGINE_TAVRIN_TEST_FIXTURE_H_

// The fixture of the tests that run the engine program: a project folder
// whose name holds Chinese characters, blanks and quotes, input files, the
// engine's tokens, and a run on the fixed queues with every status record it
// sent. Header only: for the tests of the engine program.

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_run.h"
#include "engine/engine_tokens.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace tavrin_test {

// Reuses the earlier run's features and matches: no code 14.
constexpr int kReloadStage = 4;

struct Outcome {
  ExitStatus status;
  std::vector<StatusMessage> records;
  std::string output;  // Standard output and error.
};

inline std::string Contents(const boost::filesystem::path& path) {
  std::ifstream file(path.string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

inline std::vector<int32_t> Values(const StatusMessage& record) {
  return std::vector<int32_t>(record.values, record.values + record.count);
}

// A run that ended before its features were done: its last record is the
// final {result, 0}, and none says the features are done.
inline void ExpectEndedBeforeFeaturesDone(const Outcome& outcome,
                                          int32_t result) {
  ASSERT_FALSE(outcome.records.empty());
  EXPECT_EQ(outcome.records.back().code, kStatusSparseFinished);
  EXPECT_EQ(Values(outcome.records.back()), std::vector<int32_t>({result, 0}));
  for (const StatusMessage& record : outcome.records) {
    EXPECT_NE(record.code, kStatusFeaturesDone);
  }
}

// A run that failed as a failed write ends it: exit code 2, the final record
// {0, 0} after no "features done", and `message` on the console.
inline void ExpectFailedRun(const Outcome& outcome,
                            const std::string& message) {
  EXPECT_TRUE(outcome.status.exited);
  EXPECT_EQ(outcome.status.code, 2) << outcome.output;
  ExpectEndedBeforeFeaturesDone(outcome, kResultFailed);
  EXPECT_NE(outcome.output.find(message), std::string::npos) << outcome.output;
}

// A run refused before its work: exit code 3, the final record {0, 0} as its
// only record, and `message` on the console.
inline void ExpectRefusedRun(const Outcome& outcome,
                             const std::string& message) {
  EXPECT_TRUE(outcome.status.exited);
  EXPECT_EQ(outcome.status.code, 3) << outcome.output;
  ASSERT_EQ(outcome.records.size(), 1u) << outcome.output;
  EXPECT_EQ(outcome.records[0].code, kStatusSparseFinished);
  EXPECT_EQ(Values(outcome.records[0]),
            std::vector<int32_t>({kResultFailed, 0}));
  EXPECT_NE(outcome.output.find(message), std::string::npos) << outcome.output;
}

// A project folder whose name holds Chinese characters, blanks and quotes.
// Sets an environment variable for the programs the test starts, and puts
// the old value back.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(const char* name, const std::string& value)
      : name_(name) {
    const char* old_value = std::getenv(name);
    had_value_ = old_value != nullptr;
    if (had_value_) old_value_ = old_value;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironmentVariable() {
    if (had_value_) {
      setenv(name_, old_value_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_value_ = false;
  std::string old_value_;
};

// Reads lines from a pipe, blocking until each arrives.
class PipeReader {
 public:
  explicit PipeReader(int descriptor) : descriptor_(descriptor) {}
  ~PipeReader() { close(descriptor_); }

  // False at the end of the stream. Until a writer has opened the pipe a
  // read would find its end, so each read waits for data or the end first.
  bool ReadLine(std::string* line) {
    line->clear();
    char c;
    while (true) {
      pollfd ready = {descriptor_, POLLIN, 0};
      if (poll(&ready, 1, -1) < 0 && errno == EINTR) continue;
      const ssize_t count = read(descriptor_, &c, 1);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return !line->empty();
      if (c == '\n') return true;
      line->push_back(c);
    }
  }

 private:
  int descriptor_;
};

// Gives this test program, and every program it starts, a /dev/shm of its
// own: a mount namespace of its own with a fresh tmpfs there. A test may
// then put what it likes at the machine's fixed names of the status queues
// and their lock, and kill a run that uses them, without meeting a run of
// the machine or leaving anything behind. For the rest of the program's
// life (each test runs in a program of its own under CTest). False with
// the system's reason where the test may not (not root).
inline bool UsePrivateQueueFolder(std::string* reason) {
  static bool done = false;
  if (done) return true;
  if (unshare(CLONE_NEWNS) != 0 ||
      mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") !=
          0) {
    *reason =
        std::string("no /dev/shm of the test's own: ") + std::strerror(errno);
    return false;
  }
  done = true;
  return true;
}

// The argument vector of /bin/sh that runs `program` with `arguments` (its
// argv from argv[1] on) with its standard output into the FIFO `pipe`: a
// program started with ChildProcess writes only into regular files, so the
// shell opens the FIFO for it.
inline std::vector<std::string> OutputIntoPipe(
    const boost::filesystem::path& pipe, const std::string& program,
    const std::vector<std::string>& arguments, bool with_errors = false) {
  std::vector<std::string> shell = {
      "sh", "-c",
      with_errors ? "exec \"$@\" >\"$0\" 2>&1" : "exec \"$@\" >\"$0\"",
      pipe.string(), program};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  return shell;
}

class TavrinTest : public ::testing::Test {
 protected:
  // The fixed queue names are one per machine, while the CTest resource
  // lock only orders the tests of one CTest run: the queues' lock keeps
  // test runs of other build folders (and tavrin-run) out as well. Held from
  // before SetUp to after TearDown. Tests of tavrin-run, which takes the
  // lock itself, go without.
  explicit TavrinTest(bool lock_queues = true)
      : lock_(lock_queues ? StatusQueuesLock::Acquire() : nullptr) {}

  std::unique_ptr<StatusQueuesLock> lock_;

  void SetUp() override {
    folder_ = boost::filesystem::temp_directory_path() /
              boost::filesystem::unique_path("zephal-%%%%%%") /
              "工程 \"一\" 'b' & c";
    boost::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    boost::filesystem::remove_all(folder_.parent_path());
  }

  std::string InputFile(const std::string& images, const std::string& cameras) {
    return InputFileIn(folder_, images, cameras);
  }

  // 工程1.xml in `folder`, where a run then writes its files.
  static std::string InputFileIn(const boost::filesystem::path& folder,
                                 const std::string& images,
                                 const std::string& cameras) {
    const boost::filesystem::path path = folder / "工程1.xml";
    std::ofstream(path.string(), std::ios::binary)
        << "<ProjectChild version=\"1\">\n<Images>\n"
        << images << "</Images>\n<Cameras>\n"
        << cameras << "</Cameras>\n</ProjectChild>\n";
    return path.string();
  }

  static std::string Image(int index, const std::string& group, int width,
                           int height) {
    return "<Image" + std::to_string(index) + " path=\"/p/" +
           std::to_string(index) + ".jpg\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) +
           "\" prior_focal=\"0.00\" user_focal=\"0.00\" group=\"" + group +
           "\" camera=\"\"/>\n";
  }

  // A photograph at `path` (any characters), focal length as text.
  static std::string PhotoElement(int index, const std::string& path, int width,
                                  int height, const std::string& prior_focal,
                                  const std::string& group) {
    std::string escaped;
    for (const char c : path) {
      switch (c) {
        case '&':
          escaped += "&amp;";
          break;
        case '"':
          escaped += "&quot;";
          break;
        case '\'':
          escaped += "&apos;";
          break;
        default:
          escaped += c;
      }
    }
    return "<Image" + std::to_string(index) + " path=\"" + escaped +
           "\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" prior_focal=\"" + prior_focal +
           "\" user_focal=\"0.00\" group=\"" + group + "\" camera=\"\"/>\n";
  }

  static std::string Camera(int id, int width, int height) {
    return "<Camera" + std::to_string(id) + " width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\" prior_focal=\"0.00\" user_focal=\"0.00\"/>\n";
  }

  // An input file of two photographs of 4000 x 3000, each its own camera.
  std::string DefaultInputFile() {
    return InputFile(Image(0, "", 4000, 3000) + Image(1, "", 4000, 3000), "");
  }

  // Runs a program with the arguments on fresh queues; `before_start` may
  // fill them first.
  Outcome Run(const std::string& program, std::vector<std::string> arguments,
              const std::function<void(StatusQueues*)>& before_start = {},
              const StatusQueueNames& queue_names = StatusQueueNames()) {
    EngineRunOptions options;
    options.queue_names = queue_names;
    options.program = program;
    options.arguments = std::move(arguments);
    options.spawn.stdout_path = (folder_ / "console.txt").string();
    options.spawn.stderr_path = options.spawn.stdout_path;
    std::string error;
    std::unique_ptr<EngineRun> run = EngineRun::Prepare(options, &error);
    Outcome outcome;
    EXPECT_NE(run, nullptr) << error;
    if (run == nullptr) return outcome;
    if (before_start) before_start(&run->queues());
    bool started = false;
    const auto start = [&] {
      started = run->Start(&error);
      EXPECT_TRUE(started) << error;
    };
    // The child inherits the limit, which the test holds only while it
    // starts the child.
    if (file_size_limit_ == RLIM_INFINITY) {
      start();
    } else {
      WithFileSizeLimitForPrograms(file_size_limit_, start);
    }
    // Following a run that never started would end the test program.
    if (!started) return outcome;
    outcome.status = run->FollowAndCollect(&outcome.records);
    outcome.output = Contents(folder_ / "console.txt");
    return outcome;
  }

  Outcome RunTavrin(std::vector<std::string> tokens) {
    return Run(ZEPHAL_TAVRIN, std::move(tokens));
  }

  std::vector<std::string> Tokens(const std::string& input_file, int stage) {
    std::vector<std::string> tokens = EngineTokens(input_file);
    tokens[kEngineStageToken] = std::to_string(stage);
    return tokens;
  }

  boost::filesystem::path folder_;
  // The largest file the next runs may write, in bytes (a stand-in for a
  // full disk).
  rlim_t file_size_limit_ = RLIM_INFINITY;
};

}  // namespace tavrin_test
}  // namespace zephal

#endif  // ZEPHAL_ENGINE_TAVRIN_TEST_FIXTURE_H_
