/*
 * Tests the result files: the exact AABB line format and its inverted form for a model with no
 * points, and ExportModels on temporary folders with synthetic reconstructions. Successful exports
 * are read back, the scene through OpenSceneGraph and the boxes as numbers. Failing exports place
 * a full disk, a FIFO or a folder at one result name, then check the FileWriteError text and which
 * files exist. Console output is captured so the count line can be checked, or kept out of the
 * test log.
 */
#include "engine/mapping_results.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <osg/Geode>
#include <osgDB/ReadFile>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "engine/engine_output_lines.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"
#include "util/fifo_test_helpers.h"
#include "util/file_writing.h"
#include "util/string.h"
#include "util/temp_folder_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

using testing::MakeSyntheticReconstruction;
using testing::MakeSyntheticScene;
using testing::SyntheticScene;
using testing::SyntheticSceneOptions;

SyntheticScene MakeScene() {
  SyntheticSceneOptions options;
  options.num_cameras = 4;
  options.num_points = 30;
  return MakeSyntheticScene(options);
}

// Reads whitespace-separated doubles until the first text that is not a number. The trailing CR
// counts as whitespace, so a CR LF line yields just its six values.
std::vector<double> Numbers(const std::string& line) {
  std::istringstream stream(line);
  std::vector<double> numbers;
  double value = 0;
  while (stream >> value) numbers.push_back(value);
  return numbers;
}

TEST(BoundingBoxLineTest, SpansThePointsOrIsInvertedWithoutPoints) {
  Reconstruction model;
  model.AddPoint3D(Eigen::Vector3d(-1.5, 4, 0.5), Track());
  model.AddPoint3D(Eigen::Vector3d(2.25, -3, 0.25), Track());
  // Minimum then maximum per axis, x first: x spans -1.5 to 2.25, y spans -3 to 4, and z spans
  // 0.25 to 0.5.
  EXPECT_EQ(BoundingBoxLine(model),
            "-1.500000 2.250000 -3.000000 4.000000 0.250000 0.500000\r\n");

  const std::string empty = BoundingBoxLine(Reconstruction());
  const std::vector<double> numbers = Numbers(empty);
  ASSERT_EQ(numbers.size(), 6u) << empty;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(numbers[i], i % 2 == 0 ? std::numeric_limits<double>::max()
                                     : -std::numeric_limits<double>::max());
  }
  // The last value is the negative largest double, which "%lf" prints with six zero decimals
  // before the CR LF: 9 characters in all.
  EXPECT_EQ(empty.substr(empty.size() - 9), ".000000\r\n");
}

class ExportModelsTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ResetRunState();
    // Trailing slash because the path helpers join folder and name without adding one.
    dir_ = folder_.string() + "/";
  }
  void TearDown() override {
    ResetRunState();
    TempFolderTest::TearDown();
  }

  std::string dir_;
};

TEST_F(ExportModelsTest, NoModelWritesNothing) {
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(ExportModels(ReconstructionManager(), dir_, 1).empty());
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(output, "Reconstructions count:0\n");
  // The desktop application reads the count back from the run's log.
  int count = -1;
  EXPECT_EQ(EngineOutputLineOf(output, &count), EngineOutputLine::kModelCount);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(boost::filesystem::is_empty(folder_));
}

TEST_F(ExportModelsTest, SceneHoldsEveryModelsImageGeodesAndBoxesAllPoints) {
  const SyntheticScene scene = MakeScene();
  ReconstructionManager models;
  models.Add();
  // Two models built from one scene, with images {0, 1, 2} and {3}.
  models.Get(0) = MakeSyntheticReconstruction(scene, {0, 1, 2});
  models.Add();
  models.Get(1) = MakeSyntheticReconstruction(scene, {3});
  ::testing::internal::CaptureStdout();
  // Three and one registered images, in model order.
  EXPECT_EQ(ExportModels(models, dir_, 4), std::vector<int32_t>({3, 1}));
  ::testing::internal::GetCapturedStdout();

  osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(Path("sfm4.osgb"));
  ASSERT_NE(node, nullptr);
  osg::Group* group = node->asGroup();
  ASSERT_NE(group, nullptr);
  std::multiset<std::string> names;
  for (unsigned int i = 0; i < group->getNumChildren(); ++i) {
    names.insert(group->getChild(i)->getName());
  }
  // One unnamed model geode per model, one per registered image.
  EXPECT_EQ(names, std::multiset<std::string>(
                       {"", "", "image1", "image2", "image3", "image4"}));

  const std::vector<std::string> lines =
      SplitString(Contents(Path("AABB4.txt")), "\n");
  // Each line keeps its CR after splitting on LF, and Numbers skips it.
  ASSERT_EQ(lines.size(), 3u);  // Two lines and the empty rest.
  for (int k = 0; k < 2; ++k) {
    const std::vector<double> box = Numbers(lines[k]);
    ASSERT_EQ(box.size(), 6u);
    for (const auto& entry : models.Get(k).Points3D()) {
      for (int axis = 0; axis < 3; ++axis) {
        // The 1e-6 slack covers "%lf" rounding to six decimals, which can move a printed bound up
        // to 5e-7 past a point.
        EXPECT_GE(entry.second.XYZ()(axis), box[2 * axis] - 1e-6);
        EXPECT_LE(entry.second.XYZ()(axis), box[2 * axis + 1] + 1e-6);
      }
    }
  }
}

// The message of a failed export (its console lines aside), empty when it
// succeeded.
std::string ExportError(const ReconstructionManager& models,
                        const std::string& dir) {
  std::string message;
  ::testing::internal::CaptureStdout();
  try {
    ExportModels(models, dir, 1);
  } catch (const FileWriteError& error) {
    message = error.what();
  }
  ::testing::internal::GetCapturedStdout();
  return message;
}

TEST_F(ExportModelsTest, AFullDiskEndsTheExportNamingTheFile) {
  ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE("no way to make a full disk");
  const SyntheticScene scene = MakeScene();
  ReconstructionManager models;
  models.Add();
  models.Get(0) = MakeSyntheticReconstruction(scene, {0, 1});
  const std::string disk = Path("disk");
  boost::filesystem::create_directories(disk);
  std::string reason;
  ASSERT_TRUE(MountFullDisk(disk, &reason)) << reason;
  const char* const kNames[] = {"Cameras1_0.txt", "Images1_0.txt",
                                "Points3D1_0.txt", "sfm1.osgb", "AABB1.txt"};
  for (const char* name : kNames) {
    // Clears every result name so only the current one is a link into the full disk; the files
    // before it are written into the folder as usual.
    for (const char* other : kNames) boost::filesystem::remove(Path(other));
    boost::filesystem::create_symlink(disk + "/" + name, Path(name));
    // The message must name the linked result path in the project folder, not the file on the full
    // disk.
    EXPECT_EQ(ExportError(models, dir_),
              "could not write " + Path(name) + ": No space left on device");
  }
  UnmountReadOnly(disk);
}

TEST_F(ExportModelsTest, AFifoAtAResultsNameEndsTheExportWithoutWaiting) {
  // Without a reader, the open of a FIFO for writing would wait for good;
  // the guard ends such a wait.
  const SyntheticScene scene = MakeScene();
  ReconstructionManager models;
  models.Add();
  models.Get(0) = MakeSyntheticReconstruction(scene, {0, 1});
  // AABB1.txt is the last file written, so every other write succeeds first.
  PlantedFifo fifo(Path("AABB1.txt"));
  ASSERT_TRUE(fifo.made());
  EXPECT_EQ(ExportError(models, dir_),
            "could not write " + Path("AABB1.txt") +
                ": it is a FIFO (named pipe), not a file");
  EXPECT_FALSE(fifo.guard_opened());
  EXPECT_TRUE(boost::filesystem::exists(Path("sfm1.osgb")))
      << "the files before it stay";
}

TEST_F(ExportModelsTest, AFailedWriteEndsTheExportNamingTheFile) {
  const SyntheticScene scene = MakeScene();
  ReconstructionManager models;
  models.Add();
  models.Get(0) = MakeSyntheticReconstruction(scene, {0, 1});
  // A folder where the scene file should go.
  boost::filesystem::remove_all(folder_);
  boost::filesystem::create_directories(folder_ / "sfm1.osgb");
  EXPECT_EQ(ExportError(models, dir_), "could not write " + Path("sfm1.osgb") +
                                           ": it is a folder, not a file");
  EXPECT_TRUE(boost::filesystem::exists(Path("Points3D1_0.txt")))
      << "the files before it stay";
  // The export stopped at the scene file, so the box file, which is written after it, never
  // appears.
  EXPECT_FALSE(boost::filesystem::exists(Path("AABB1.txt")));
}

}  // namespace
}  // namespace zephal
