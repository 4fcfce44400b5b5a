// The engine through its program: command line, exit code, and every status
// record on the fixed queues (these tests hold the queue lock).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "engine/engine_run.h"
#include "engine/engine_tokens.h"
#include "engine/tavrin_test_fixture.h"
#include "testing/synthetic_photos.h"
#include "util/fifo_test_helpers.h"
#include "util/other_user_test_helpers.h"
#include "util/random_seed.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

using tavrin_test::Contents;
using tavrin_test::ExpectEndedBeforeFeaturesDone;
using tavrin_test::ExpectFailedRun;
using tavrin_test::ExpectRefusedRun;
using tavrin_test::kReloadStage;
using tavrin_test::Outcome;
using tavrin_test::TavrinTest;
using tavrin_test::Values;
namespace fs = boost::filesystem;

TEST_F(TavrinTest, CommandLineAndInputFailuresEndWithoutARecord) {
  // Each input file of its own folder.
  const auto Folder = [this](const char* name) {
    fs::create_directories(folder_ / name);
    return folder_ / name;
  };
  std::vector<std::string> one_short = Tokens(DefaultInputFile(), 2);
  one_short.pop_back();
  // Reading a FIFO would wait for a writer that never comes.
  const fs::path fifo = Folder("fifo") / "工程1.xml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A name the result files could not hold, refused before the run's work
  // instead of after it.
  const std::string trailing_blank = (folder_ / "photo03.jpg ").string();
  struct Case {
    const char* what;
    std::vector<std::string> tokens;
    int exit_code;
    std::string message_part;
  };
  const Case kCases[] = {
      {"no tokens", {"App.exe"}, 1, "Usage:"},
      {"34 tokens", one_short, 1, "Usage:"},
      {"no folder part", Tokens("工程1.xml", 2), 2, "no folder part"},
      {"missing file", Tokens((folder_ / "工程9.xml").string(), 2), 3,
       "工程9.xml"},
      {"unreadable file",
       Tokens(InputFile(Image(0, "5组", 10, 10), Camera(4, 10, 10)), 2), 3,
       "<Camera5>"},
      // A focal length that would reach the estimators.
      {"negative prior focal length",
       Tokens(InputFileIn(
                  Folder("focal1"),
                  PhotoElement(0, "/p/a.jpg", 4000, 3000, "-600.00", ""), ""),
              2),
       3,
       "<Image0> (line 3, /p/a.jpg): attribute \"prior_focal\" = "
       "\"-600.00\""},
      {"negative user focal length",
       Tokens(InputFileIn(Folder("focal2"), Image(0, "1组", 4000, 3000),
                          "<Camera1 width=\"4000\" height=\"3000\" "
                          "prior_focal=\"0.00\" user_focal=\"-600\"/>\n"),
              2),
       3, "<Camera1> (line 6): attribute \"user_focal\" = \"-600\""},
      {"negative camera number",
       Tokens(InputFileIn(Folder("camera"), Image(0, "", 4000, 3000),
                          "<Camera-1 width=\"4000\" height=\"3000\" "
                          "prior_focal=\"0.00\" user_focal=\"0.00\"/>\n"),
              2),
       3, "<Camera-1> (line 6): camera number -1 is outside 0 to 59999"},
      {"a FIFO as the input file", Tokens(fifo.string(), 2), 3,
       "the input file \"" + fifo.string() + "\" is a FIFO (named pipe)"},
      {"a photograph's name ending in a blank",
       Tokens(InputFileIn(
                  Folder("blank"),
                  PhotoElement(0, trailing_blank, 4000, 3000, "600", ""), ""),
              2),
       3,
       "<Image0> (line 3): the path \"" + trailing_blank +
           "\" ends in a blank"},
      {"a size beyond int",
       Tokens(InputFileIn(Folder("size"), "",
                          "<Camera1 width=\"99999999999\" height=\"3000\" "
                          "prior_focal=\"0.00\" user_focal=\"0.00\"/>\n"),
              2),
       3,
       "<Camera1> (line 5): attribute \"width\" = \"99999999999\" is out of "
       "range"},
      {"a focal length with letters after it",
       Tokens(InputFileIn(Folder("letters"), "",
                          "<Camera1 width=\"4000\" height=\"3000\" "
                          "prior_focal=\"0.00\" user_focal=\"600abc\"/>\n"),
              2),
       3,
       "<Camera1> (line 5): attribute \"user_focal\" = \"600abc\" is not a "
       "number"},
  };
  for (const Case& c : kCases) {
    const Outcome outcome = RunTavrin(c.tokens);
    EXPECT_TRUE(outcome.status.exited) << c.what;
    EXPECT_EQ(outcome.status.code, c.exit_code) << c.what;
    EXPECT_TRUE(outcome.records.empty()) << c.what;
    EXPECT_NE(outcome.output.find(c.message_part), std::string::npos)
        << c.what << ":\n"
        << outcome.output;
  }
}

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

TEST_F(TavrinTest, LogMessagesGoToStandardErrorAndNoFileIsLeft) {
  // A seed that is not one makes the matching stage log a warning; the
  // logging library would put its files into the temporary folder.
  const fs::path temporary = folder_ / "tmp";
  fs::create_directories(temporary);
  ScopedEnvironmentVariable seed(kRandomSeedVariable, "not-a-seed");
  ScopedEnvironmentVariable tmpdir("TMPDIR", temporary.string());
  const Outcome outcome = RunTavrin(Tokens(DefaultInputFile(), 2));
  EXPECT_EQ(outcome.status.code, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("\"not-a-seed\" is not a seed"),
            std::string::npos)
      << outcome.output;
  // The logging library's files are named after the program, with ".log."
  // and the severity (other libraries may leave files of their own there).
  for (const fs::directory_entry& entry : fs::directory_iterator(temporary)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".log."), std::string::npos) << name;
    EXPECT_EQ(name.find("App.exe"), std::string::npos) << name;
  }
}

TEST_F(TavrinTest, AProjectFolderThatTakesNoFilesEndsTheRunBeforeItsWork) {
  // A folder of its own, so that the console file can go beside it.
  const fs::path project = folder_ / "project";
  fs::create_directories(project);
  const std::vector<std::string> tokens = Tokens(
      InputFileIn(project, Image(0, "", 4000, 3000) + Image(1, "", 4000, 3000),
                  ""),
      2);
  Outcome outcome;
  std::string reason;
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(project.c_str(), 0555), 0);
    outcome = RunTavrin(tokens);
    chmod(project.c_str(), 0755);
    reason = "Permission denied";
  } else {
    // Permission bits do not stop root.
    if (!CanMakeMountNamespaces()) {
      GTEST_SKIP() << "running as root without the right to make a mount "
                      "namespace: no way to make a folder read-only for root";
    }
    outcome =
        Run(kUnshareProgram,
            ReadOnlyMountArguments(
                project.string(), ZEPHAL_TAVRIN,
                std::vector<std::string>(tokens.begin() + 1, tokens.end())));
    reason = "Read-only file system";
  }
  ExpectRefusedRun(outcome, "cannot create files in the project folder \"" +
                                project.string() + "/\" (" + reason + ")");
  EXPECT_EQ(outcome.output.find("Processing file"), std::string::npos);
}

TEST_F(TavrinTest, AResultNameThatCannotTakeAFileRefusesTheRunBeforeWork) {
  // A project folder everyone may write (mode 1777), where another user may
  // plant anything at a result's name: a FIFO would hold the engine in its
  // open at the end of its work for good, a folder, a link the engine does
  // not follow or a file of another user that it does not write would fail
  // the run only then (or, written, leave its result to that user). A
  // FIFO's guard opens its other end after a while, so that an engine that
  // waits there ends, and the test fails, rather than hanging.
  enum class Planted { kFifo, kFolder, kLink, kFile };
  struct Case {
    const char* what;
    Planted planted;
    const char* name;
    int stage;
    mode_t file_mode;
  };
  const Case kCases[] = {
      {"a FIFO", Planted::kFifo, "AABB1.txt", kReloadStage, 0},
      {"a folder", Planted::kFolder, "kpd1.txt", 2, 0},
      {"another user's link", Planted::kLink, "AABB1.txt", kReloadStage, 0},
      {"another user's file everyone may write", Planted::kFile, "AABB1.txt",
       kReloadStage, 0666},
      {"another user's features", Planted::kFile, "kp1.txt", 2, 0644},
      {"another user's model", Planted::kFile, "Points3D1_0.txt", kReloadStage,
       0644},
  };
  const std::string planted_box = "0 0 0 9 9 9\n";
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const bool others =
        c.planted == Planted::kLink || c.planted == Planted::kFile;
    if (others && geteuid() != 0) continue;  // Needs a file of another user.
    const fs::path project = folder_ / ("case" + std::to_string(index++));
    fs::create_directories(project);
    ASSERT_EQ(chmod(project.c_str(), 01777), 0);
    const fs::path path = project / c.name;
    const fs::path secret = folder_ / "secret";
    std::unique_ptr<PlantedFifo> fifo;
    std::string reason;
    switch (c.planted) {
      case Planted::kFifo:
        fifo = std::make_unique<PlantedFifo>(path.string(), 60);
        ASSERT_TRUE(fifo->made());
        reason = "it is a FIFO (named pipe), not a file";
        break;
      case Planted::kFolder:
        fs::create_directories(path);
        reason = "it is a folder, not a file";
        break;
      case Planted::kLink: {
        std::ofstream(secret.string()) << "private";
        std::string why;
        ASSERT_TRUE(PlantLinkOfThirdUser(secret.string(), path.string(), &why))
            << why;
        reason = PlantedLinkRefusal(path.string());
        break;
      }
      case Planted::kFile:
        std::ofstream(path.string()) << planted_box;
        ASSERT_EQ(chown(path.c_str(), kThirdUserId, kThirdUserId), 0);
        ASSERT_EQ(chmod(path.c_str(), c.file_mode), 0);
        reason = "Permission denied (" + path.string() + " is a file of " +
                 UserAsNamed(kThirdUserId) +
                 " in a folder everyone may write, where only its owner or "
                 "the folder's owner may write it)";
        break;
    }
    const Outcome outcome = RunTavrin(
        Tokens(InputFileIn(project, Image(0, "", 4000, 3000), ""), c.stage));
    ExpectRefusedRun(outcome, "Error: the result file \"" + path.string() +
                                  "\" cannot be written: " + reason +
                                  "; the run would fail at its end.");
    EXPECT_EQ(outcome.output.find("Input file:"), std::string::npos)
        << "no work before the refusal";
    if (fifo != nullptr) {
      EXPECT_FALSE(fifo->guard_opened());
    }
    if (c.planted == Planted::kLink) {
      EXPECT_EQ(Contents(secret), "private");
    }
    if (c.planted == Planted::kFile) {
      EXPECT_EQ(Contents(path), planted_box);
    }
  }
}

TEST_F(TavrinTest, MissingQueuesEndTheEngineWithExitCode3) {
  RemoveStatusQueues();
  const fs::path console = folder_ / "console.txt";
  SpawnOptions options;
  options.stderr_path = console.string();
  std::unique_ptr<ChildProcess> engine = ChildProcess::Spawn(
      ZEPHAL_TAVRIN, Tokens(DefaultInputFile(), 2), options);
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(engine->Wait(-1));
  EXPECT_TRUE(engine->exit_status().exited) << "no abort before main";
  EXPECT_EQ(engine->exit_status().code, 3);
  EXPECT_NE(Contents(console).find("Main_Receive"), std::string::npos)
      << Contents(console);
}

TEST_F(TavrinTest, AFullStatusQueueMakesTheFinalSendFailWithExitCode3) {
  EngineRunOptions options;
  options.program = ZEPHAL_TAVRIN;
  options.arguments = Tokens(DefaultInputFile(), kReloadStage);
  options.spawn.stdout_path = (folder_ / "console.txt").string();
  std::unique_ptr<EngineRun> run = EngineRun::Prepare(options);
  ASSERT_NE(run, nullptr);
  for (size_t i = 0; i < kStatusQueueCapacity; ++i) {
    ASSERT_EQ(run->queues().TrySendStatus(StatusMessage()), 1);
  }
  ASSERT_TRUE(run->Start());
  // Nobody drains the queue while the engine runs.
  ASSERT_TRUE(run->process().Wait(-1));
  EXPECT_EQ(run->process().exit_status().code, 3);
  EXPECT_EQ(run->queues().NumWaitingStatus(), kStatusQueueCapacity);
}

TEST_F(TavrinTest, Code14FollowsStages0To3AndANegativeReloadOnly) {
  const std::string input_file = DefaultInputFile();
  for (const int stage : {0, 1, 2, 3, -1, 4, 5}) {
    const Outcome outcome = RunTavrin(Tokens(input_file, stage));
    EXPECT_EQ(outcome.status.code, 0) << stage << "\n" << outcome.output;
    // Progress records get through the throttle only on a slow run, so
    // only the others are counted.
    std::vector<StatusMessage> records;
    std::copy_if(outcome.records.begin(), outcome.records.end(),
                 std::back_inserter(records), [](const StatusMessage& record) {
                   return record.code > kStatusMapProgress;
                 });
    const bool features_done = stage <= 3;
    ASSERT_EQ(records.size(), features_done ? 2u : 1u) << stage;
    if (features_done) {
      EXPECT_EQ(records[0].code, kStatusFeaturesDone);
      EXPECT_EQ(Values(records[0]), std::vector<int32_t>({1, 0}));
    }
    EXPECT_EQ(records.back().code, kStatusSparseFinished);
    EXPECT_EQ(Values(records.back()), std::vector<int32_t>({2, 2}))
        << "a run without a model";
  }
}

TEST_F(TavrinTest, TheCameraModelTokenSetsTheModelOfEveryCamera) {
  const std::pair<const char*, const char*> kCases[] = {
      {"r1", "SIMPLE_RADIAL"},  {"r2", "RADIAL"},
      {"r3", "RADIAL3"},        {"fxfy", "MYRADIAL"},
      {"R2", "RADIAL_FISHEYE"}, {"r22", "RADIAL_FISHEYE"},
      {"", "RADIAL_FISHEYE"},
  };
  const std::string input_file =
      InputFile(Image(0, "1组", 4000, 3000) + Image(1, "", 4000, 3000),
                Camera(1, 4000, 3000));
  for (const auto& c : kCases) {
    std::vector<std::string> tokens = Tokens(input_file, kReloadStage);
    tokens[kEngineCameraModelToken] = c.first;
    const Outcome outcome = RunTavrin(tokens);
    EXPECT_EQ(outcome.status.code, 0);
    const std::string model = std::string(": ") + c.second + " 4000 x 3000";
    EXPECT_NE(outcome.output.find("  Camera 1" + model), std::string::npos)
        << c.first << "\n"
        << outcome.output;
    EXPECT_NE(outcome.output.find("  Camera 60000" + model), std::string::npos)
        << c.first << "\n"
        << outcome.output;
  }
}

TEST_F(TavrinTest, GroupTextsChooseTheSharedOrAnOwnCamera) {
  const std::string input_file =
      InputFile(Image(0, "3 name", 4000, 3000) +
                    Image(1, "未分组", 4000, 3000) + Image(2, "", 4000, 3000) +
                    Image(3, "12", 4000, 3000) + Image(4, "x7", 4000, 3000),
                Camera(3, 4000, 3000));
  const Outcome outcome = RunTavrin(Tokens(input_file, kReloadStage));
  EXPECT_EQ(outcome.status.code, 0);
  const int kCameras[] = {3, 60000, 60001, 60002, 60003};
  for (int i = 0; i < 5; ++i) {
    const std::string line = "  Photograph " + std::to_string(i) + ": camera " +
                             std::to_string(kCameras[i]) + ",";
    EXPECT_NE(outcome.output.find(line), std::string::npos) << line << "\n"
                                                            << outcome.output;
  }
  EXPECT_NE(outcome.output.find("Camera 60003: RADIAL 4000 x 3000, focal "
                                "length 4800, no prior"),
            std::string::npos)
      << outcome.output;
}

TEST_F(TavrinTest, SmallPhotographsTurnCascadeHashingIntoTheKdTree) {
  struct Case {
    int width2;
    int height2;
    int stage;
    const char* stage_line;
  };
  const Case kCases[] = {
      // Mean 1497600: stays.
      {1920, 1080, 2,
       "Stage 2: feature extraction, cascade-hashing matching "
       "with every earlier image"},
      // Mean 614400: kd-tree instead.
      {640, 480, 2,
       "Stage 0 (asked 2; small photographs): feature "
       "extraction, kd-tree matching with every earlier image"},
      {640, 480, 3, "Stage 1 (asked 3; small photographs)"},
      {640, 480, 4, "Stage 4: features and matches of the earlier run"},
  };
  for (const Case& c : kCases) {
    const std::string input_file = InputFile(
        Image(0, "", 1280, 720) + Image(1, "", c.width2, c.height2), "");
    const Outcome outcome = RunTavrin(Tokens(input_file, c.stage));
    EXPECT_EQ(outcome.status.code, 0);
    EXPECT_NE(outcome.output.find(c.stage_line), std::string::npos)
        << c.stage_line << "\n"
        << outcome.output;
  }
}

TEST_F(TavrinTest, RunsInAProjectFolderWithChineseBlanksAndQuotes) {
  const std::string input_file = DefaultInputFile();
  const Outcome outcome = RunTavrin(Tokens(input_file, 2));
  EXPECT_EQ(outcome.status.code, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("Project folder: " + folder_.string() + "/\n"),
            std::string::npos)
      << outcome.output;
  for (const char* stage :
       {"Processing file [2/2]", "Start Matching2", "Loading matches..."}) {
    EXPECT_NE(outcome.output.find(stage), std::string::npos) << stage;
  }
  ASSERT_FALSE(outcome.records.empty());
  EXPECT_EQ(outcome.records.back().code, kStatusSparseFinished);
}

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

// Two rendered photographs, each listed twice, in one shared camera.
class TavrinExtractionTest : public TavrinTest {
 protected:
  void SetUp() override {
    TavrinTest::SetUp();
    testing::SyntheticPhotoSetOptions set_options;
    set_options.num_views = 2;
    set_options.width = 330;
    set_options.height = 250;
    set_options.focal_length = 300;
    const testing::SyntheticPhotoSet set =
        testing::MakeSyntheticPhotoSet(set_options);
    std::string images;
    for (int i = 0; i < 4; ++i) {
      const std::string path =
          (folder_ / ("photo" + std::to_string(i % 2) + ".jpg")).string();
      if (i < 2) {
        ASSERT_TRUE(testing::WriteSyntheticPhoto(
            testing::RenderSyntheticPhoto(set.scene, set.views[i]), path, 300));
      }
      // The folder's name holds quotes and an ampersand.
      images += PhotoElement(i, path, 330, 250, "300", "1组");
    }
    input_file_ = InputFile(images, Camera(1, 330, 250));
  }

  // Stage 0 with a cap of 200 features; `stop_values` go on the stop queue
  // before the engine starts. With `full_disk`, the engine finds a full
  // file system of its own at that folder.
  Outcome RunStageZero(const std::vector<int32_t>& stop_values,
                       const std::string& full_disk = "") {
    std::vector<std::string> tokens = Tokens(input_file_, 0);
    tokens[11] = "200";
    const auto fill_queue = [&](StatusQueues* queues) {
      for (const int32_t value : stop_values) {
        EXPECT_EQ(queues->TrySendStop(value), 1);
      }
    };
    if (full_disk.empty()) return Run(ZEPHAL_TAVRIN, tokens, fill_queue);
    return Run(kUnshareProgram,
               FullDiskMountArguments(
                   full_disk, ZEPHAL_TAVRIN,
                   std::vector<std::string>(tokens.begin() + 1, tokens.end())),
               fill_queue);
  }

  std::string input_file_;
};

TEST_F(TavrinExtractionTest, ARunWritesTheFeaturesOfEveryPhotograph) {
  const Outcome outcome = RunStageZero({});
  EXPECT_EQ(outcome.status.code, 0) << outcome.output;
  ASSERT_GE(outcome.records.size(), 2u);
  EXPECT_EQ(outcome.records.back().code, kStatusSparseFinished);
  // Features done comes once, after every extraction record and after
  // matching; matching and mapping send progress records when they run long
  // enough for the throttle to let one through (a slow machine or a
  // sanitizer build), matching's before features done.
  const auto features_done =
      std::find_if(outcome.records.begin(), outcome.records.end(),
                   [](const StatusMessage& record) {
                     return record.code == kStatusFeaturesDone;
                   });
  ASSERT_NE(features_done, outcome.records.end());
  const auto matching = std::find_if(
      outcome.records.begin(), features_done, [](const StatusMessage& record) {
        return record.code != kStatusExtractProgress;
      });
  for (auto record = matching; record != features_done; ++record) {
    EXPECT_EQ(record->code, kStatusMatchProgress);
  }
  for (auto record = features_done + 1; record + 1 < outcome.records.end();
       ++record) {
    EXPECT_TRUE(record->code == kStatusMatchProgress ||
                record->code == kStatusMapProgress)
        << record->code;
  }
  EXPECT_EQ(Contents(folder_ / "extractresult1.txt"), "4\r\n0 1 2 3 ");
  EXPECT_NE(outcome.output.find("Processing file [4/4]"), std::string::npos);
}

TEST_F(TavrinExtractionTest, AFullDiskDuringExtractionFailsTheRun) {
  // Room for the keypoints of four photographs, not for their descriptors.
  file_size_limit_ = 20000;
  const Outcome outcome = RunStageZero({});
  ExpectFailedRun(outcome, "Error: could not write " +
                               (folder_ / "kpd1.txt").string() +
                               ": File too large\nThe run failed.");
  EXPECT_EQ(outcome.output.find("Start Matching"), std::string::npos);
}

TEST_F(TavrinExtractionTest, AMatchFileThatCannotBeWrittenFailsTheRun) {
  if (!CanMakeMountNamespaces()) {
    GTEST_SKIP() << "no right to make a mount namespace: no way to make a "
                    "full disk";
  }
  // F1.txt leads to a file on a full disk.
  const fs::path disk = folder_.parent_path() / "disk";
  fs::create_directories(disk);
  fs::create_symlink(disk / "F1.txt", folder_ / "F1.txt");
  const Outcome outcome = RunStageZero({}, disk.string());
  ExpectFailedRun(outcome, "Error: could not write " +
                               (folder_ / "F1.txt").string() +
                               ": No space left on device");
  EXPECT_EQ(outcome.output.find("Loading matches"), std::string::npos)
      << "no mapping after the failure";
}

TEST_F(TavrinExtractionTest, SkippedPhotographsAreNamedWithTheirReason) {
  const std::string good = (folder_ / "photo0.jpg").string();
  const std::string missing = (folder_ / "deleted.jpg").string();
  const std::string cut = (folder_ / "cut.jpg").string();
  const std::string huge = (folder_ / "huge.bmp").string();
  // The first half of a photograph.
  const std::string photo = Contents(good);
  std::ofstream(cut, std::ios::binary) << photo.substr(0, photo.size() / 2);
  // The header of a 30000 x 30000 BMP without its pixels.
  std::string header(54, '\0');
  const auto put32 = [&header](size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) header[offset + i] = (value >> (8 * i)) & 0xFF;
  };
  header[0] = 'B';
  header[1] = 'M';
  put32(10, 54);
  put32(14, 40);
  put32(18, 30000);
  put32(22, 30000);
  header[26] = 1;
  header[28] = 24;
  std::ofstream(huge, std::ios::binary) << header;
  std::string images;
  int index = 0;
  for (const std::string& path : {good, missing, cut, huge}) {
    images += PhotoElement(index++, path, 330, 250, "300", "1组");
  }
  std::vector<std::string> tokens =
      Tokens(InputFile(images, Camera(1, 330, 250)), 0);
  tokens[11] = "200";
  const Outcome outcome = RunTavrin(tokens);
  EXPECT_EQ(outcome.status.code, 0) << outcome.output;
  const std::string kLines[] = {
      "  WARNING: Skipping photograph [2/4] " + missing +
          ": the file does not exist.",
      "  WARNING: Skipping photograph [3/4] " + cut +
          ": its data ends early (a cut-short file).",
      "  WARNING: Skipping photograph [4/4] " + huge +
          ": its 30000 x 30000 pixels exceed the limit of 250000000 pixels.",
      "Photographs used: 1 of the 4 listed; 3 gave no features",
  };
  for (const std::string& line : kLines) {
    EXPECT_NE(outcome.output.find(line), std::string::npos) << line << "\n"
                                                            << outcome.output;
  }
  EXPECT_EQ(Contents(folder_ / "extractresult1.txt"), "1\r\n0 ");
}

TEST_F(TavrinExtractionTest, AStopKeepsThePhotographsDoneSoFar) {
  // One stop poll per photograph during extraction: the test counts them.
  const ScopedEnvironmentVariable poll_per_photograph(
      "ZEPHAL_STOP_POLL_PER_PHOTOGRAPH", "1");
  struct Case {
    std::vector<std::string> photographs;
    std::vector<int32_t> stop_values;
    const char* extracted;
    // The photographs after the stop were not reached, which is no fault
    // of theirs.
    const char* summary;
  };
  const Case kCases[] = {
      // The second poll, before photograph 1, sees the stop.
      {{"photo0.jpg", "photo1.jpg", "photo0.jpg", "photo1.jpg"},
       {7, kStopRequest},
       "1\r\n0 ",
       "Photographs used: 1 of the 4 listed; 3 not reached (the run was "
       "stopped).\n"},
      {{"deleted.jpg", "photo0.jpg", "photo1.jpg", "photo0.jpg"},
       {0, 0, kStopRequest},
       "1\r\n1 ",
       "Photographs used: 1 of the 4 listed; 1 gave no features (see the "
       "warnings above); 2 not reached (the run was stopped).\n"},
  };
  for (const Case& c : kCases) {
    std::string images;
    for (size_t i = 0; i < c.photographs.size(); ++i) {
      images += PhotoElement(static_cast<int>(i),
                             (folder_ / c.photographs[i]).string(), 330, 250,
                             "300", "1组");
    }
    input_file_ = InputFile(images, Camera(1, 330, 250));
    const Outcome outcome = RunStageZero(c.stop_values);
    EXPECT_EQ(outcome.status.code, 1) << outcome.output;
    ExpectEndedBeforeFeaturesDone(outcome, kResultCancelled);
    EXPECT_EQ(Contents(folder_ / "extractresult1.txt"), c.extracted);
    EXPECT_NE(outcome.output.find(c.summary), std::string::npos)
        << outcome.output;
  }
}

TEST_F(TavrinExtractionTest, ARunMatchesThePhotographsAndWritesTheMatchFiles) {
  const Outcome outcome = RunStageZero({});
  EXPECT_EQ(outcome.status.code, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("Start Matching\nStart Matching2\n"),
            std::string::npos);
  // One console line "j#i#P#V#N#code" per stored pair.
  int num_pairs = 0;
  std::istringstream lines(outcome.output);
  const std::regex pair_line("[0-9]+#[0-9]+#[0-9]+#[0-9]+#[0-9]+#[0-9]+#?");
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, pair_line)) ++num_pairs;
  }
  EXPECT_GE(num_pairs, 4) << outcome.output;
  const std::string count = std::to_string(num_pairs) + "\r\n";
  EXPECT_EQ(Contents(folder_ / "MatchedResult1.txt").rfind(count, 0), 0u);
  EXPECT_EQ(Contents(folder_ / "F1.txt").rfind(count, 0), 0u);

  // A later run with the same number reloads both without a complaint.
  const Outcome reload = RunTavrin(Tokens(input_file_, kReloadStage));
  EXPECT_EQ(reload.status.code, 0) << reload.output;
  EXPECT_EQ(reload.output.find("WARNING: The"), std::string::npos)
      << reload.output;
}

TEST_F(TavrinExtractionTest, AStopDuringMatchingEndsTheRunCancelled) {
  // One stop poll per photograph during extraction: the test counts them.
  const ScopedEnvironmentVariable poll_per_photograph(
      "ZEPHAL_STOP_POLL_PER_PHOTOGRAPH", "1");
  // Four polls of the extraction, then one per matched image: the second
  // image's poll sees the stop.
  const Outcome outcome = RunStageZero({0, 0, 0, 0, 0, kStopRequest});
  EXPECT_EQ(outcome.status.code, 1) << outcome.output;
  EXPECT_NE(outcome.output.find("Start Matching2"), std::string::npos);
  ExpectEndedBeforeFeaturesDone(outcome, kResultCancelled);
  EXPECT_FALSE(fs::exists(folder_ / "MatchedResult1.txt"));
  // Every photograph was reached before the stop.
  EXPECT_NE(outcome.output.find("Photographs used: 4 of the 4 listed.\n"),
            std::string::npos)
      << outcome.output;
}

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

// The argument vector of /bin/sh that runs `program` with `arguments` (its
// argv from argv[1] on) with its standard output into the FIFO `pipe`: a
// program started with ChildProcess writes only into regular files, so the
// shell opens the FIFO for it.
std::vector<std::string> OutputIntoPipe(
    const fs::path& pipe, const std::string& program,
    const std::vector<std::string>& arguments) {
  std::vector<std::string> shell = {"sh", "-c", "exec \"$@\" >\"$0\"",
                                    pipe.string(), program};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  return shell;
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

TEST_F(TavrinTest, ASecondEngineOnAProjectFolderRefusesAtOnce) {
  // The first engine writes its console into a pipe that the test stops
  // reading after the first line: its run summary, written once it holds
  // the folder, is far longer than the pipe holds, so it stays in the
  // middle of its run until it is killed.
  std::string images;
  for (int i = 0; i < 3000; ++i) images += Image(i, "1组", 4000, 3000);
  const std::vector<std::string> tokens =
      Tokens(InputFile(images, Camera(1, 4000, 3000)), kReloadStage);
  const fs::path pipe = folder_.parent_path() / "console";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int descriptor = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  PipeReader console(descriptor);
  EngineRunOptions options;
  options.program = "/bin/sh";
  options.arguments = OutputIntoPipe(
      pipe, ZEPHAL_TAVRIN,
      std::vector<std::string>(tokens.begin() + 1, tokens.end()));
  std::unique_ptr<EngineRun> first = EngineRun::Prepare(options);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->Start());
  ASSERT_EQ(fcntl(descriptor, F_SETFL, 0), 0) << "blocking reads from now on";
  std::string line;
  ASSERT_TRUE(console.ReadLine(&line));
  ASSERT_EQ(line.rfind("Input file: ", 0), 0u) << line;

  // The second, on queues of its own making (the first keeps the ones it
  // opened).
  const Outcome second = RunTavrin(tokens);
  ExpectRefusedRun(second,
                   "Error: another engine is running on the project folder \"" +
                       folder_.string() + "/\"");
  EXPECT_EQ(second.output.find("Input file:"), std::string::npos)
      << "no work before the refusal";
  EXPECT_FALSE(first->process().Poll()) << "the first is still running";

  // The kernel drops the lock of an engine that ends in any way; the lock
  // file it leaves behind holds nothing.
  ASSERT_TRUE(first->process().Kill());
  ASSERT_TRUE(first->process().Wait(-1));
  const Outcome third = RunTavrin(tokens);
  EXPECT_EQ(third.status.code, 0) << third.output;
  EXPECT_TRUE(fs::exists(folder_ / ".zephal-engine.lock"));
}

}  // namespace
}  // namespace zephal
