/*
 * Tests RunEngine and StageAfterSmallImageRule inside this process. The fixture gives each test
 * its own pair of status queues, a project file in a temporary folder, and fake stages that record
 * their calls. Each test runs the driver on the tokens from `Tokens`. It then checks the exit
 * code, which stages were called and in what order, the records drained from the receiving side of
 * the queues, and sometimes the captured stdout and stderr. Between cases, the queue is drained
 * and the call log cleared, so one case cannot leave anything behind for the next.
 */
#include "engine/run_driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "base/run_state.h"
#include "engine/engine_output_lines.h"
#include "engine/engine_tokens.h"
#include "engine/file_lock_seam.h"
#include "engine/project_folder_lock.h"
#include "sfm/run_parameters.h"
#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// Runs the driver in this process against fake stages that log their calls,
// with a sender on queues of this test alone.
class RunDriverTest : public TempFolderTest {
 protected:
  // The queue names carry the process id, so test processes running at the same time never share
  // queues. `application_` creates the queues and reads records as the receiving side, while
  // `sender_` opens the same names to send. ResetRunState clears the engine-wide state before each
  // test.
  void SetUp() override {
    TempFolderTest::SetUp();
    ResetRunState();
    StatusQueueNames names;
    const std::string prefix =
        "zephal-" + std::to_string(getpid()) + "-driver-";
    names.status = prefix + kStatusQueueName;
    names.stop = prefix + kStopQueueName;
    application_ = StatusQueues::Create(names);
    ASSERT_NE(application_, nullptr);
    sender_.Connect(StatusQueues::Open(names));

    // Every fake returns 1. The driver ignores stage results, so that value never affects the
    // outcome.
    stages_.extract = [this] { return Log("extract"); };
    stages_.match = [this](int use_kd_tree, int all_earlier_images) {
      return Log("match " + std::to_string(use_kd_tree) + " " +
                 std::to_string(all_earlier_images));
    };
    stages_.export_matches = [this] { return Log("export"); };
    stages_.load_previous_results = [this] { return Log("load"); };
    // This fake reports no models, so a finished run's final record is {2, 0 + 2} = {2, 2}.
    stages_.reconstruct_and_export = [this] {
      Log("map");
      return std::vector<int32_t>();
    };
  }

  // The run fills engine-wide state such as project_dir, camera_records and the run parameters.
  // Resetting it here stops one test's run from showing up in the next.
  void TearDown() override {
    ResetRunState();
    ResetRunParameters();
    TempFolderTest::TearDown();
  }

  int Log(const std::string& call) {
    calls_.push_back(call);
    return 1;
  }

  // The tokens of a run on an input file with one camera of the given size.
  std::vector<std::string> Tokens(int stage, int width = 4000,
                                  int height = 3000) {
    // The project file has one image of the given size. With the default 4000 x 3000 = 12,000,000
    // pixels, stages 2 and 3 stay above kSmallImageArea and keep cascade hashing.
    const std::string file = Write(
        "工程1.xml",
        "<ProjectChild version=\"1\"><Images><Image0 path=\"/p/a.jpg\" "
        "width=\"" +
            std::to_string(width) + "\" height=\"" + std::to_string(height) +
            "\" prior_focal=\"0\" user_focal=\"0\" group=\"\" camera=\"\"/>"
            "</Images><Cameras/></ProjectChild>");
    // EngineTokens builds a full 35-token command line for the file. Only the stage token is
    // replaced.
    std::vector<std::string> tokens = EngineTokens(file);
    tokens[kEngineStageToken] = std::to_string(stage);
    return tokens;
  }

  int Run(const std::vector<std::string>& tokens,
          const std::string& queue_error = "") {
    return RunEngine(tokens, stages_, &sender_, queue_error);
  }

  // Reads until TryReceiveStatus returns anything other than 1. Tests also call it just to empty
  // the queue between cases.
  std::vector<StatusMessage> Records() {
    std::vector<StatusMessage> records;
    StatusMessage record;
    while (application_->TryReceiveStatus(&record) == 1) {
      records.push_back(record);
    }
    return records;
  }

  static std::vector<int32_t> Values(const StatusMessage& record) {
    // Only the first `count` entries of `values` belong to the record.
    return std::vector<int32_t>(record.values, record.values + record.count);
  }

  std::unique_ptr<StatusQueues> application_;
  StatusSender sender_;
  EngineStages stages_;
  std::vector<std::string> calls_;
};

TEST_F(RunDriverTest, StagesRunInTheirOrderAndCode14FollowsAllButAReload) {
  struct Case {
    int stage;
    std::vector<std::string> calls;
    bool features_done;
  };
  // Stages 0 to 3 map to the match arguments as (kd-tree, every earlier image): for example, 1
  // gives "match 1 0" and 3 gives "match 0 0". Stages -1, 4 and 9 only load previous results and
  // map. Of those three, only -1 still sends the features-done record.
  const Case kCases[] = {
      {0, {"extract", "match 1 1", "export", "map"}, true},
      {1, {"extract", "match 1 0", "export", "map"}, true},
      {2, {"extract", "match 0 1", "export", "map"}, true},
      {3, {"extract", "match 0 0", "export", "map"}, true},
      {-1, {"load", "map"}, true},
      {4, {"load", "map"}, false},
      {9, {"load", "map"}, false},
  };
  for (const Case& c : kCases) {
    calls_.clear();
    EXPECT_EQ(Run(Tokens(c.stage)), 0) << c.stage;
    EXPECT_EQ(calls_, c.calls) << c.stage;
    const std::vector<StatusMessage> records = Records();
    // Runs with features_done send two records, the features-done record and then the final one.
    // The other runs send only the final record.
    ASSERT_EQ(records.size(), c.features_done ? 2u : 1u) << c.stage;
    if (c.features_done) {
      EXPECT_EQ(records[0].code, kStatusFeaturesDone);
      EXPECT_EQ(Values(records[0]), std::vector<int32_t>({1, 0}));
    }
    EXPECT_EQ(records.back().code, kStatusSparseFinished);
    EXPECT_EQ(Values(records.back()), std::vector<int32_t>({2, 2}));
  }
}

// The fake reports five models, but the final record keeps only four counts. Its second value is 4
// + 2 = 6, giving {2, 6, 80, 30, 7, 3}.
TEST_F(RunDriverTest, FinalRecordCarriesTheRegisteredImagesOfUpToFourModels) {
  stages_.reconstruct_and_export = [] {
    return std::vector<int32_t>({80, 30, 7, 3, 2});
  };
  EXPECT_EQ(Run(Tokens(kStageReuseMatches)), 0);
  const std::vector<StatusMessage> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Values(records[0]), std::vector<int32_t>({2, 6, 80, 30, 7, 3}));
}

// A VornException counts as the stop request and gives exit code 1 with kResultCancelled. Any
// other exception gives 2 with kResultFailed, and that includes a thrown int, which has no
// std::exception base.
TEST_F(RunDriverTest, AStopRequestCancelsAndAnyOtherExceptionFails) {
  struct Case {
    std::function<void()> throw_it;
    int exit_code;
    int32_t result;
  };
  const Case kCases[] = {
      {[] { throw VornException(); }, 1, kResultCancelled},
      {[] { throw std::out_of_range("invalid vector<T> subscript"); }, 2,
       kResultFailed},
      {[] { throw 7; }, 2, kResultFailed},
  };
  for (const Case& c : kCases) {
    calls_.clear();
    // The lambda captures the current case by reference. This is sound because it is only called
    // by the Run inside the same iteration.
    stages_.match = [&](int, int) -> int {
      c.throw_it();
      return 0;
    };
    EXPECT_EQ(Run(Tokens(kStageFlannExhaustive)), c.exit_code);
    EXPECT_EQ(calls_, std::vector<std::string>({"extract"}))
        << "nothing runs after the exception";
    const std::vector<StatusMessage> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].code, kStatusSparseFinished);
    EXPECT_EQ(Values(records[0]), std::vector<int32_t>({c.result, 0}));
  }
}

// The engine's lines that its callers read back from a run's log, by kind.
std::set<EngineOutputLine> KindsOfOutput(const std::string& output) {
  // Lines of kind kOther are dropped and the rest are gathered as a set. The check therefore
  // ignores the order of lines and how often each appears.
  std::set<EngineOutputLine> kinds;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const EngineOutputLine kind = EngineOutputLineOf(line);
    if (kind != EngineOutputLine::kOther) kinds.insert(kind);
  }
  return kinds;
}

TEST_F(RunDriverTest, ItsCallersKnowTheLinesThatTellHowTheRunEnded) {
  using Line = EngineOutputLine;
  struct Case {
    const char* what;
    std::function<void()> throw_it;  // null: the run finishes
    bool held;                       // another engine holds the folder
    std::set<Line> kinds;
  };
  // A run refused because another engine holds the folder prints only an error line: no work-start
  // line and no run-failed line.
  const Case kCases[] = {
      {"finished", nullptr, false, {Line::kWorkStart, Line::kPhotographsUsed}},
      {"stopped",
       [] { throw VornException(); },
       false,
       {Line::kWorkStart, Line::kStop, Line::kPhotographsUsed}},
      {"failed",
       [] { throw std::runtime_error("could not write kp1.txt"); },
       false,
       {Line::kWorkStart, Line::kError, Line::kRunFailed}},
      {"refused before any work", nullptr, true, {Line::kError}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    stages_.match = [&](int, int) -> int {
      if (c.throw_it) c.throw_it();
      return 1;
    };
    // In the held case, the test's own lock stays alive through Run. It is released at the end of
    // the iteration.
    std::unique_ptr<ProjectFolderLock> other_engine;
    std::string reason;
    if (c.held) {
      ASSERT_EQ(ProjectFolderLock::TryAcquire(folder_.string(), &other_engine,
                                              &reason),
                ProjectFolderLock::Result::kLocked);
    }
    // Stdout and stderr are captured separately and joined afterwards. Lines may be written to
    // either stream.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Run(Tokens(kStageFlannExhaustive));
    const std::string output = testing::internal::GetCapturedStdout() +
                               testing::internal::GetCapturedStderr();
    EXPECT_EQ(KindsOfOutput(output), c.kinds) << output;
    // Drains this case's records so the next case starts with an empty queue.
    Records();
  }
}

TEST_F(RunDriverTest, AFinalRecordThatCannotBeQueuedEndsWithExitCode3) {
  // Filling the queue to kStatusQueueCapacity with ignored records leaves no room for the final
  // record, and that alone turns a finished run into exit code 3.
  for (size_t i = 0; i < kStatusQueueCapacity; ++i) {
    ASSERT_EQ(sender_.Send(kStatusIgnored, {}), 1);
  }
  EXPECT_EQ(Run(Tokens(kStageReuseMatches)), 3);
}

TEST_F(RunDriverTest, EarlyFailuresEndWithoutARecord) {
  // `no_folder` uses a bare file name with no folder part. `missing_file` points at a file that
  // was never written.
  std::vector<std::string> no_folder = Tokens(0);
  no_folder[1] = "工程1.xml";
  std::vector<std::string> missing_file = Tokens(0);
  missing_file[1] = Path("工程2.xml");
  std::vector<std::string> one_short = Tokens(0);
  one_short.pop_back();
  std::vector<std::string> one_over = Tokens(0);
  one_over.push_back("1");
  // The result files name the photographs by their paths, which lie in
  // the project folder as a rule.
  std::vector<std::string> folder_line_end = Tokens(0);
  // A line end inside the folder path is refused before anything is read. The expected message
  // shows it escaped as `\n`.
  folder_line_end[1] = Path("two\nlines/工程1.xml");
  struct Case {
    const char* what;
    std::vector<std::string> tokens;
    std::string queue_error;
    int exit_code;
    const char* message_part;
  };
  // None of these cases reaches a stage or sends a record, as the checks after each run confirm.
  const Case kCases[] = {
      {"no tokens", {}, "", 1, "Usage:"},
      {"program name only", {"Tavrin"}, "", 1, "Usage:"},
      {"34 tokens", one_short, "", 1, "Usage:"},
      {"36 tokens", one_over, "", 1, "Usage:"},
      {"no queues", Tokens(0), "cannot open the status queue", 3,
       "cannot open the status queue"},
      {"no folder", no_folder, "", 2, "has no folder part"},
      {"missing file", missing_file, "", 3, "工程2.xml"},
      {"folder with a line end", folder_line_end, "", 3,
       "two\\nlines/\" holds a line end"},
  };
  for (const Case& c : kCases) {
    calls_.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(c.tokens, c.queue_error), c.exit_code) << c.what;
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(c.message_part), std::string::npos)
        << c.what << ": " << message;
    EXPECT_TRUE(calls_.empty()) << c.what;
    EXPECT_TRUE(Records().empty()) << c.what;
  }
}

// Both ways of failing to lock the folder end with exit code 3 and one {kResultFailed, 0} record,
// without calling any stage.
TEST_F(RunDriverTest,
       AProjectFolderHeldOrWithoutItsLockFileEndsBeforeAnyStage) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<ProjectFolderLock>()> arrange;
    std::string message_part;
  };
  const Case kCases[] = {
      // The test's own open of the lock file stands in for another engine.
      {"held by another engine",
       [this] {
         std::unique_ptr<ProjectFolderLock> lock;
         std::string reason;
         EXPECT_EQ(
             ProjectFolderLock::TryAcquire(folder_.string(), &lock, &reason),
             ProjectFolderLock::Result::kLocked);
         return lock;
       },
       "another engine is running on the project folder"},
      // What keeps the engine from the file, and who can clear it.
      {"a folder in place of the lock file",
       [this] {
         boost::filesystem::remove(Path(kProjectLockFileName));
         boost::filesystem::create_directories(Path(kProjectLockFileName));
         chmod(Path(kProjectLockFileName).c_str(), 0750);
         return nullptr;
       },
       "Error: cannot open the lock file \"" + Path(kProjectLockFileName) +
           "\": it is a folder of " + UserAsNamed(geteuid()) +
           " with mode 0750, not a "
           "file: its owner or root can remove it. The engine locks that "
           "file to keep a second engine off the project folder while it "
           "runs.\n"},
  };
  for (const Case& c : kCases) {
    calls_.clear();
    // The held lock, if any, lives until the end of the iteration, so it covers the whole run. The
    // folder case returns nullptr because it holds nothing.
    const std::unique_ptr<ProjectFolderLock> held = c.arrange();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(Tokens(kStageFlannExhaustive)), 3) << c.what;
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(c.message_part), std::string::npos)
        << c.what << ": " << message;
    EXPECT_TRUE(calls_.empty()) << c.what;
    const std::vector<StatusMessage> records = Records();
    ASSERT_EQ(records.size(), 1u) << c.what;
    EXPECT_EQ(records[0].code, kStatusSparseFinished);
    EXPECT_EQ(Values(records[0]), std::vector<int32_t>({kResultFailed, 0}));
  }
  // The lock goes with the run: the next one on the folder is not refused.
  boost::filesystem::remove(Path(kProjectLockFileName));
  EXPECT_EQ(Run(Tokens(kStageReuseMatches)), 0);
  EXPECT_EQ(Run(Tokens(kStageReuseMatches)), 0);
}

TEST_F(RunDriverTest, AFileSystemWithoutLocksOnlyCostsTheCheck) {
  // While `no_locks` lives, locking the lock file fails with "No locks available". The run only
  // warns about this and then goes through every stage.
  const ScopedFileLocksLike no_locks(FileLocksLike::kNone);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(Tokens(kStageFlannExhaustive)), 0);
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      message.find("WARNING: cannot lock \"" + Path(kProjectLockFileName) +
                   "\": No locks available. Another engine on the "
                   "project folder would go unnoticed.\n"),
      std::string::npos)
      << message;
  EXPECT_EQ(calls_, std::vector<std::string>(
                        {"extract", "match 1 1", "export", "map"}));
  const std::vector<StatusMessage> records = Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().code, kStatusSparseFinished);
  EXPECT_EQ(Values(records.back()), std::vector<int32_t>({2, 2}));
}

TEST_F(RunDriverTest, TheRunStateHoldsWhatTheCommandLineAndFileSay) {
  // Stage 4 skips feature extraction. The camera model and project number come from their own
  // tokens, and the paths come from the project file written by `Tokens`.
  std::vector<std::string> tokens = Tokens(kStageReuseMatches, 640, 480);
  tokens[kEngineCameraModelToken] = "fxfy";
  tokens[kEngineProjectNumberToken] = "5";
  ASSERT_EQ(Run(tokens), 0);
  EXPECT_EQ(project_xml_path, Path("工程1.xml"));
  EXPECT_EQ(project_dir, folder_.string() + "/");
  EXPECT_EQ(project_number, 5);
  ASSERT_EQ(camera_records.size(), 1u);
  EXPECT_EQ(camera_records.at(60000).ModelName(), "MYRADIAL");
  EXPECT_EQ(camera_records.at(60000).InitialFocalLength(), 768);
  ASSERT_EQ(photo_paths.size(), 1u);
  EXPECT_EQ(photo_records[0].camera_id, 60000);
}

// large has mean area (921,600 + 2,073,600) / 2 = 1,497,600, so stages 2 and 3 stay. small has
// mean (921,600 + 307,200) / 2 = 614,400, so 2 becomes 0 and 3 becomes 1. exact is exactly
// 921,600, which is not below the limit, so it stays. huge has a sum of 2^64 + 1, which must not
// wrap. none has no cameras, so it stays.
TEST(SmallImageRule, CascadeHashingGivesWayBelowTheMeanArea) {
  auto camera = [](size_t width, size_t height) {
    Camera c;
    c.SetWidth(width);
    c.SetHeight(height);
    return c;
  };
  const std::map<camera_t, Camera> large = {{1, camera(1280, 720)},
                                            {2, camera(1920, 1080)}};
  const std::map<camera_t, Camera> small = {{1, camera(1280, 720)},
                                            {2, camera(640, 480)}};
  const std::map<camera_t, Camera> exact = {{1, camera(1280, 720)}};
  // An area of 2^64: 64-bit arithmetic would see 0 and a small mean.
  const std::map<camera_t, Camera> huge = {
      {1, camera(size_t{1} << 32, size_t{1} << 32)}, {2, camera(1, 1)}};
  struct Case {
    const std::map<camera_t, Camera>* cameras;
    int stage;
    int result;
  };
  const std::map<camera_t, Camera> none;
  // Only stages 2 and 3 are ever changed. Stages 0, 4 and -1 come back unchanged even for small
  // images.
  const Case kCases[] = {
      {&large, 2, 2}, {&large, 3, 3}, {&small, 2, 0},   {&small, 3, 1},
      {&small, 4, 4}, {&small, 0, 0}, {&small, -1, -1}, {&exact, 2, 2},
      {&huge, 2, 2},  {&none, 2, 2},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(StageAfterSmallImageRule(c.stage, *c.cameras), c.result)
        << c.stage;
  }
}

}  // namespace
}  // namespace zephal
