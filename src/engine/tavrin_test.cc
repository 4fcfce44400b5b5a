// The engine through its program: command line, exit code, and every status
// record on the fixed queues (these tests hold the queue lock).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "engine/engine_run.h"
#include "engine/engine_tokens.h"
#include "engine/tavrin_test_fixture.h"
#include "util/fifo_test_helpers.h"
#include "util/other_user_test_helpers.h"
#include "util/random_seed.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

using tavrin_test::Contents;
using tavrin_test::ExpectRefusedRun;
using tavrin_test::kReloadStage;
using tavrin_test::Outcome;
using tavrin_test::OutputIntoPipe;
using tavrin_test::PipeReader;
using tavrin_test::ScopedEnvironmentVariable;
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
