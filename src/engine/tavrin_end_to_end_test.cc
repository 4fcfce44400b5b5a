// Whole runs of the engine program on rendered photographs: photographs to
// result files, the same again from the saved feature and match files, and
// a stop request during mapping (these tests hold the queue lock).

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdlib>
#include <osg/Group>
#include <osgDB/ReadFile>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/reconstruction_io.h"
#include "engine/tavrin_test_fixture.h"
#include "testing/example_project.h"

namespace zephal {
namespace {

using tavrin_test::Contents;
using tavrin_test::kReloadStage;
using tavrin_test::Outcome;
using tavrin_test::TavrinTest;
using tavrin_test::Values;
namespace fs = boost::filesystem;

constexpr int kPhotos = 6;
constexpr int kRunStage = 2;  // Cascade hashing, kd-tree for small photos.

int CountRecords(const Outcome& outcome, int32_t code) {
  int count = 0;
  for (const StatusMessage& record : outcome.records) {
    if (record.code == code) ++count;
  }
  return count;
}

std::vector<double> Numbers(const std::string& text) {
  std::istringstream stream(text);
  std::vector<double> numbers;
  double value = 0;
  while (stream >> value) numbers.push_back(value);
  return numbers;
}

class TavrinEndToEndTest : public TavrinTest {
 protected:
  void SetUp() override {
    TavrinTest::SetUp();
    testing::SyntheticPhotoSetOptions options =
        testing::ExamplePhotoSetOptions();
    options.num_views = kPhotos;
    options.width = 480;
    options.height = 360;
    options.focal_length = 450;
    options.vertical_offset = 0.3;
    set_ = testing::MakeSyntheticPhotoSet(options);
    std::string error;
    ASSERT_TRUE(testing::RenderExamplePhotos(set_, folder_.string(), &error))
        << error;
  }

  // The engine input file of the photographs in `folder` (made if missing),
  // where the run then writes its files.
  std::string ProjectIn(const fs::path& folder) {
    fs::create_directories(folder);
    std::string images;
    for (int k = 0; k < kPhotos; ++k) {
      images +=
          PhotoElement(k, (folder_ / testing::ExamplePhotoName(k)).string(),
                       480, 360, "450.00", "1组");
    }
    return InputFileIn(folder, images,
                       "<Camera1 width=\"480\" height=\"360\" "
                       "prior_focal=\"450.00\" user_focal=\"0.00\"/>\n");
  }

  // The results of a run that registered every photograph in one model,
  // checked against the truth and against each other.
  void ExpectModelOfEveryPhotograph(const Outcome& outcome) {
    EXPECT_TRUE(outcome.status.exited);
    EXPECT_EQ(outcome.status.code, 0) << outcome.output;
    ASSERT_FALSE(outcome.records.empty());
    EXPECT_EQ(outcome.records.back().code, kStatusSparseFinished);
    EXPECT_EQ(Values(outcome.records.back()),
              std::vector<int32_t>({2, 3, kPhotos}));

    // The three files read together (every link of a 2D point to a 3D
    // point is in that point's track and the other way round).
    const std::string dir = folder_.string() + "/";
    testing::ModelCheck check;
    std::string error;
    ASSERT_TRUE(testing::CheckModel(set_.views, dir, 1, 0, &check, &error))
        << error << "\n"
        << outcome.output;
    SCOPED_TRACE(testing::ModelCheckText(check));
    EXPECT_EQ(check.registered, kPhotos);
    EXPECT_LT(check.mean_reprojection_error, 1.0);
    EXPECT_LT(check.max_centre_error, 0.01 * check.camera_spread);
    EXPECT_LT(check.max_rotation_error, 1.0);
    EXPECT_FALSE(fs::exists(folder_ / "Images1_1.txt"));

    const std::string box_line = Contents(folder_ / "AABB1.txt");
    ASSERT_EQ(box_line.find("\r\n"), box_line.size() - 2) << box_line;
    const std::vector<double> box = Numbers(box_line);
    ASSERT_EQ(box.size(), 6u);
    const auto points = ReadPoints3DText(dir + "Points3D1_0.txt");
    EXPECT_EQ(points.size(), check.points);
    // The points file holds six significant digits.
    for (const auto& point : points) {
      for (int axis = 0; axis < 3; ++axis) {
        const double x = point.second.XYZ()(axis);
        const double slack = 1e-5 * std::max(1.0, std::abs(x));
        EXPECT_GE(x, box[2 * axis] - slack);
        EXPECT_LE(x, box[2 * axis + 1] + slack);
      }
    }

    osg::ref_ptr<osg::Node> scene =
        osgDB::readNodeFile((folder_ / "sfm1.osgb").string());
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->asGroup(), nullptr);
    std::set<std::string> names;
    for (unsigned int i = 0; i < scene->asGroup()->getNumChildren(); ++i) {
      names.insert(scene->asGroup()->getChild(i)->getName());
    }
    std::set<std::string> expected = {""};
    for (int k = 1; k <= kPhotos; ++k) {
      expected.insert("image" + std::to_string(k));
    }
    EXPECT_EQ(names, expected);
  }

  testing::SyntheticPhotoSet set_;
};

TEST_F(TavrinEndToEndTest,
       PhotographsToResultsAgainFromTheSavedMatchesAndNotOnAFullDisk) {
  const std::string input_file = ProjectIn(folder_);
  {
    SCOPED_TRACE("photographs to results");
    const Outcome outcome = RunTavrin(Tokens(input_file, kRunStage));
    EXPECT_EQ(CountRecords(outcome, kStatusFeaturesDone), 1);
    ExpectModelOfEveryPhotograph(outcome);
  }
  for (const char* name : {"Cameras1_0.txt", "Images1_0.txt", "Points3D1_0.txt",
                           "sfm1.osgb", "AABB1.txt"}) {
    fs::remove(folder_ / name);
  }
  {
    SCOPED_TRACE("from the saved feature and match files");
    const Outcome outcome = RunTavrin(Tokens(input_file, kReloadStage));
    EXPECT_EQ(CountRecords(outcome, kStatusFeaturesDone), 0);
    ExpectModelOfEveryPhotograph(outcome);
  }
  // A result file that cannot be written fails the run, named with the
  // reason: each leads in turn to a file on a full disk, which the engine
  // finds mounted in a mount namespace of its own.
  if (!CanMakeMountNamespaces()) {
    GTEST_SKIP() << "no right to make a mount namespace: no way to make a "
                    "full disk";
  }
  const fs::path disk = folder_.parent_path() / "disk";
  fs::create_directories(disk);
  const std::vector<std::string> tokens = Tokens(input_file, kReloadStage);
  for (const char* name :
       {"Cameras1_0.txt", "Points3D1_0.txt", "sfm1.osgb", "AABB1.txt"}) {
    SCOPED_TRACE(std::string("a full disk at ") + name);
    fs::remove(folder_ / name);
    fs::create_symlink(disk / name, folder_ / name);
    const Outcome outcome =
        Run(kUnshareProgram,
            FullDiskMountArguments(
                disk.string(), ZEPHAL_TAVRIN,
                std::vector<std::string>(tokens.begin() + 1, tokens.end())));
    fs::remove(folder_ / name);
    tavrin_test::ExpectFailedRun(outcome, "Error: could not write " +
                                              (folder_ / name).string() +
                                              ": No space left on device");
  }
}

TEST_F(TavrinEndToEndTest, AStopDuringMappingLeavesTheFeatureAndMatchFiles) {
  // Extraction polls once per photograph and matching once per image; the
  // bundle adjustments of the mapping poll next, here at every iteration.
  ASSERT_EQ(setenv("ZEPHAL_STOP_POLL_INTERVAL_MS", "0", 1), 0);
  ASSERT_EQ(setenv("ZEPHAL_STOP_POLL_PER_PHOTOGRAPH", "1", 1), 0);
  struct Unset {
    ~Unset() {
      unsetenv("ZEPHAL_STOP_POLL_INTERVAL_MS");
      unsetenv("ZEPHAL_STOP_POLL_PER_PHOTOGRAPH");
    }
  } unset;
  const Outcome outcome =
      Run(ZEPHAL_TAVRIN, Tokens(ProjectIn(folder_), kRunStage),
          [](StatusQueues* queues) {
            for (int i = 0; i < 2 * kPhotos; ++i) {
              EXPECT_EQ(queues->TrySendStop(0), 1);
            }
            EXPECT_EQ(queues->TrySendStop(kStopRequest), 1);
          });
  EXPECT_TRUE(outcome.status.exited);
  EXPECT_EQ(outcome.status.code, 1) << outcome.output;
  EXPECT_NE(outcome.output.find("Initializing with image pair"),
            std::string::npos)
      << outcome.output;
  EXPECT_EQ(CountRecords(outcome, kStatusFeaturesDone), 1);
  ASSERT_FALSE(outcome.records.empty());
  EXPECT_EQ(outcome.records.back().code, kStatusSparseFinished);
  EXPECT_EQ(Values(outcome.records.back()),
            std::vector<int32_t>({kResultCancelled, 0}));
  for (const char* name : {"kp1.txt", "kpd1.txt", "extractresult1.txt",
                           "MatchedResult1.txt", "F1.txt"}) {
    EXPECT_TRUE(fs::exists(folder_ / name)) << name;
  }
  for (const char* name : {"Cameras1_0.txt", "Images1_0.txt", "Points3D1_0.txt",
                           "sfm1.osgb", "AABB1.txt"}) {
    EXPECT_FALSE(fs::exists(folder_ / name)) << name;
  }
}

}  // namespace
}  // namespace zephal
