/*
 * Tests the manager's index bookkeeping, the folder layout that Write produces and Read takes
 * back, and the fatal check on deleting past the end.
 */
#include "base/reconstruction_manager.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

TEST(ReconstructionManager, AddGetDeleteKeepOrder) {
  ReconstructionManager manager;
  EXPECT_EQ(manager.Add(), 0);
  EXPECT_EQ(manager.Add(), 1);
  EXPECT_EQ(manager.Add(), 2);
  // The addresses are taken before the delete; they still match afterwards because each model is
  // its own heap allocation and only the pointers shift.
  Reconstruction* second = &manager.Get(1);
  Reconstruction* third = &manager.Get(2);

  manager.Delete(0);
  ASSERT_EQ(manager.Size(), 2);
  EXPECT_EQ(&manager.Get(0), second);
  EXPECT_EQ(&manager.Get(1), third);
  // Get uses at(), so one past the new end throws rather than failing a check.
  EXPECT_THROW(manager.Get(2), std::out_of_range);

  manager.Clear();
  EXPECT_EQ(manager.Size(), 0);
  // Clear resets numbering, so the next Add is 0 again.
  EXPECT_EQ(manager.Add(), 0);
}

// A model of one camera and one registered image whose two 2D points observe
// one point each.
void FillModel(Reconstruction* reconstruction, image_t image_id) {
  Camera camera;
  camera.SetCameraId(1);
  camera.ConfigureModel(0, 100.0, 200, 200);
  reconstruction->AddCamera(camera);
  Image image;
  image.SetImageId(image_id);
  image.SetName("photo.jpg");
  image.SetCameraId(1);
  image.SetPoints2D({Eigen::Vector2d(10, 20), Eigen::Vector2d(30, 40)});
  reconstruction->AddImage(image);
  reconstruction->RegisterImage(image_id);
  // Each 2D point gets a single-element track of its own, which gives the two 3D points that the
  // read-back check counts.
  for (point2D_t idx = 0; idx < 2; ++idx) {
    Track track;
    track.AddElement(image_id, idx);
    reconstruction->AddPoint3D(Eigen::Vector3d(idx, 2, 3), track);
  }
}

class ReconstructionManagerFilesTest : public TempFolderTest {};

TEST_F(ReconstructionManagerFilesTest, WritesOneFolderPerModelAndReadsBack) {
  const boost::filesystem::path& folder = folder_;
  // An existing model folder is reused.
  boost::filesystem::create_directories(folder / "1");

  ReconstructionManager manager;
  // The index from Add goes straight into Get, so image 4 ends up in folder 0 and image 7 in
  // folder 1.
  FillModel(&manager.Get(manager.Add()), 4);
  FillModel(&manager.Get(manager.Add()), 7);
  manager.Write(folder.string());
  for (const char* model : {"0", "1"}) {
    for (const char* file : {"cameras.txt", "images.txt", "points3D.txt"}) {
      EXPECT_TRUE(boost::filesystem::exists(folder / model / file))
          << model << "/" << file;
    }
    // Without an options writer no option file is written.
    EXPECT_FALSE(boost::filesystem::exists(folder / model / "project.ini"));
  }

  // With a writer, each model folder gets its option file.
  std::vector<std::string> option_files;
  manager.Write(folder.string(), [&](const std::string& ini_path) {
    option_files.push_back(ini_path);
  });
  // The writer gets one path per model, in index order.
  EXPECT_EQ(option_files, (std::vector<std::string>{
                              (folder / "0" / "project.ini").string(),
                              (folder / "1" / "project.ini").string()}));

  ReconstructionManager read;
  // Reading folder 1 into a fresh manager gives index 0 and holds image 7, the second model
  // written.
  EXPECT_EQ(read.Read((folder / "1").string()), 0);
  EXPECT_TRUE(read.Get(0).ExistsImage(7));
  EXPECT_EQ(read.Get(0).NumPoints3D(), 2);

  // A folder without the files adds nothing.
  EXPECT_ANY_THROW(read.Read((folder / "missing").string()));
  // Size stays 1 because Read appends only after ReadText returns.
  EXPECT_EQ(read.Size(), 1);
}

TEST(ReconstructionManagerDeathTest, DeletePastTheEndIsFatal) {
  ReconstructionManager manager;
  manager.Add();
  // The expected message is the text of the CHECK_LT in Delete.
  EXPECT_DEATH(manager.Delete(1), "idx < reconstructions_.size\\(\\)");
}

}  // namespace
}  // namespace zephal
