/*
 * Tests debug snapshots written into a temporary folder that serves as project_dir. With the
 * switch off nothing is written, and each type yields its own lettered file names. The text files
 * read back as the model, and a write failing for lack of space raises an error naming the file.
 */
#include "engine/debug_snapshot.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "base/reconstruction_io.h"
#include "base/run_state.h"
#include "sfm/run_parameters.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"
#include "util/file_writing.h"
#include "util/temp_folder_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

class DebugSnapshotTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ResetRunParameters();
    // The trailing separator is required because file names are appended to project_dir by plain
    // concatenation.
    project_dir = folder_.string() + "/";
    testing::SyntheticSceneOptions options;
    options.num_cameras = 3;
    options.num_points = 20;
    // All three cameras are registered, so every file name carries an image count of 3.
    model_ = testing::MakeSyntheticReconstruction(
        testing::MakeSyntheticScene(options), {0, 1, 2});
  }
  void TearDown() override {
    ResetRunParameters();
    project_dir.clear();
    TempFolderTest::TearDown();
  }

  bool Exists(const std::string& name) const {
    return boost::filesystem::exists(folder_ / name);
  }

  Reconstruction model_;
};

TEST_F(DebugSnapshotTest, SwitchOffWritesNothing) {
  // The reset parameters must leave the switch off, or an empty folder would prove nothing.
  ASSERT_FALSE(SwitchIsOn(kSwitchDebugSnapshots));
  WriteDebugSnapshot(model_, 2, 0);
  EXPECT_TRUE(boost::filesystem::is_empty(folder_));
}

TEST_F(DebugSnapshotTest, TypeGivesTheLetterOfEveryFile) {
  switches[kSwitchDebugSnapshots] = '1';
  const std::pair<int, char> kCases[] = {{0, 'A'}, {1, 'B'}, {2, 'C'},
                                         {3, 'D'}, {7, 'D'}, {-1, 'D'}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.first);
    // Types 3, 7 and -1 all share the D names, so the folder is emptied each time to show that
    // each call wrote its own files.
    boost::filesystem::remove_all(folder_);
    boost::filesystem::create_directory(folder_);
    WriteDebugSnapshot(model_, 12, c.first);
    const std::string suffix = std::string("12_3") + c.second + ".txt";
    EXPECT_TRUE(Exists(std::string("geometry") + c.second + "12_3.osgt"));
    for (const char* kind : {"Cameras", "Images", "Points3D"}) {
      EXPECT_TRUE(Exists(kind + suffix)) << kind + suffix;
    }
  }
  // The text files are the model's.
  Reconstruction read;
  // The last case, -1, wrote the D files. They read back as the three-image, twenty-point model.
  ReadText(Path("Cameras12_3D.txt"), Path("Images12_3D.txt"),
           Path("Points3D12_3D.txt"), &read);
  EXPECT_EQ(read.NumRegImages(), 3u);
  EXPECT_EQ(read.NumPoints3D(), 20u);
}

TEST_F(DebugSnapshotTest, AFullDiskFailsTheSnapshotNamingTheFile) {
  ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE("no way to make a full disk");
  switches[kSwitchDebugSnapshots] = '1';
  const std::string disk = (folder_ / "disk").string();
  boost::filesystem::create_directories(disk);
  std::string reason;
  ASSERT_TRUE(MountFullDisk(disk, &reason)) << reason;
  // Type 1 gives the letter B, and sequence 5 with 3 images gives these names. One case fails on
  // the scene file, which is written first, and the other on a text file written after it.
  for (const char* name : {"geometryB5_3.osgt", "Points3D5_3B.txt"}) {
    // Clearing everything but the mount also removes the previous case's symlink. Otherwise the
    // scene file would fail again before the text file is reached.
    for (const auto& entry : boost::filesystem::directory_iterator(folder_)) {
      if (entry.path().filename() != "disk") {
        boost::filesystem::remove(entry.path());
      }
    }
    boost::filesystem::create_symlink(disk + "/" + name, folder_ / name);
    try {
      WriteDebugSnapshot(model_, 5, 1);
      ADD_FAILURE() << "no error for " << name;
    } catch (const FileWriteError& error) {
      EXPECT_EQ(error.what(),
                "could not write " + Path(name) + ": No space left on device");
    }
  }
  UnmountReadOnly(disk);
}

}  // namespace
}  // namespace zephal
