// The engine's extraction and matching stages through its program: the
// feature and match files, a full disk, skipped photographs and a stop.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tavrin_test_fixture.h"
#include "testing/synthetic_photos.h"
#include "util/damaged_picture_test_helpers.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

using tavrin_test::Contents;
using tavrin_test::ExpectEndedBeforeFeaturesDone;
using tavrin_test::ExpectFailedRun;
using tavrin_test::kReloadStage;
using tavrin_test::Outcome;
using tavrin_test::ScopedEnvironmentVariable;
using tavrin_test::TavrinTest;
namespace fs = boost::filesystem;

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

  // Stage 0 with a cap of 200 features on the photographs at `paths`, all
  // of one camera.
  Outcome RunStageZeroOn(const std::vector<std::string>& paths) {
    std::string images;
    int index = 0;
    for (const std::string& path : paths) {
      images += PhotoElement(index++, path, 330, 250, "300", "1组");
    }
    std::vector<std::string> tokens =
        Tokens(InputFile(images, Camera(1, 330, 250)), 0);
    tokens[11] = "200";
    return RunTavrin(tokens);
  }

  std::string input_file_;
};

void ExpectInOutput(const Outcome& outcome,
                    const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    EXPECT_NE(outcome.output.find(text), std::string::npos) << text << "\n"
                                                            << outcome.output;
  }
}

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
  const Outcome outcome = RunStageZeroOn({good, missing, cut, huge});
  EXPECT_EQ(outcome.status.code, 0) << outcome.output;
  ExpectInOutput(outcome,
                 {
                     "  WARNING: Skipping photograph [2/4] " + missing +
                         ": the file does not exist.",
                     "  WARNING: Skipping photograph [3/4] " + cut +
                         ": its data ends early (a cut-short file).",
                     "  WARNING: Skipping photograph [4/4] " + huge +
                         ": its 30000 x 30000 pixels exceed the limit of "
                         "250000000 pixels.",
                     "Photographs used: 1 of the 4 listed; 3 gave no features",
                 });
  EXPECT_EQ(Contents(folder_ / "extractresult1.txt"), "1\r\n0 ");
}

// Named as photographs: pictures that FreeImage's own PNM decoder would
// decode far outside its rows, which ended the whole run by a signal.
TEST_F(TavrinExtractionTest, PicturesWithHeadersThatOverflowAreSkipped) {
  const std::string first = (folder_ / "photo0.jpg").string();
  const std::string second = (folder_ / "photo1.jpg").string();
  const std::string raw = (folder_ / "photo02.jpg").string();
  const std::string plain = (folder_ / "photo03.jpg").string();
  std::ofstream(raw, std::ios::binary) << PnmWithOverflowingWidth('4');
  std::ofstream(plain, std::ios::binary) << PnmWithOverflowingWidth('1');
  const Outcome outcome = RunStageZeroOn({first, raw, second, plain});
  EXPECT_TRUE(outcome.status.exited) << outcome.output;
  EXPECT_EQ(outcome.status.code, 0) << outcome.output;
  const std::string kReason =
      ": its PNM header is damaged (its width is too large).";
  ExpectInOutput(outcome,
                 {
                     "  WARNING: Skipping photograph [2/4] " + raw + kReason,
                     "  WARNING: Skipping photograph [4/4] " + plain + kReason,
                     "Photographs used: 2 of the 4 listed; 2 gave no features",
                     "Start Matching",
                 });
  EXPECT_EQ(Contents(folder_ / "extractresult1.txt"), "2\r\n0 2 ");
  // The desktop sees the features done and the run's end.
  EXPECT_NE(std::find_if(outcome.records.begin(), outcome.records.end(),
                         [](const StatusMessage& record) {
                           return record.code == kStatusFeaturesDone;
                         }),
            outcome.records.end());
  ASSERT_FALSE(outcome.records.empty());
  EXPECT_EQ(outcome.records.back().code, kStatusSparseFinished);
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

}  // namespace
}  // namespace zephal
