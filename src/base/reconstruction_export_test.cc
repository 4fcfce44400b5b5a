/*
 * Tests of the export functions that build a small reconstruction, write it through each exporter
 * into the fixture's folder and compare the written lines exactly, split at CR LF. Most tests
 * share BuildTwoViewModel, whose point A has three observations in two images. That makes it
 * visible which formats keep every observation and which keep one per image. The colouring tests
 * write flat-coloured PNG photographs so that every bilinear sample is known in advance.
 */
#include "base/reconstruction_export.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/reconstruction_test_model.h"
#include "base/text_file.h"
#include "util/bitmap.h"
#include "util/string.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using test_model::BuildSmallModel;
using test_model::CrlfLines;

// Two registered images of one camera at the identity rotation, both
// observing point A twice (image 1) or once (image 2).
class ExportTest : public TempFolderTest {
 protected:
  // Adds camera 1 (100 by 80, with the given model and parameters), then images 2 and 1, each with
  // three 2D points at (10, 20), (30, 40) and (50, 60), and one point at (1, 2, 3) coloured (255,
  // 0, 7).
  void BuildTwoViewModel(const std::string& model_name,
                         const std::vector<double>& params) {
    Camera camera;
    camera.SetCameraId(1);
    camera.SetModelByName(model_name);
    camera.SetWidth(100);
    camera.SetHeight(80);
    camera.Params() = params;
    reconstruction_.AddCamera(camera);
    // Registering 2 before 1 makes image 2 index 0 and image 1 index 1 in the NVM and Bundler
    // files.
    for (const image_t image_id : {2, 1}) {
      Image image;
      image.SetImageId(image_id);
      image.SetName("view" + std::to_string(image_id) + ".jpg");
      image.SetCameraId(1);
      image.SetQvec(Eigen::Vector4d(1, 0, 0, 0));
      // With the identity rotation the projection centre is minus this vector, so image 2 sits at
      // (-2, -2, -3), as its NVM line shows.
      image.SetTvec(Eigen::Vector3d(image_id, 2, 3));
      image.SetPoints2D(
          std::vector<Eigen::Vector2d>{{10, 20}, {30, 40}, {50, 60}});
      reconstruction_.AddImage(image);
      reconstruction_.RegisterImage(image_id);
    }
    // Image 1 appears twice (2D points 1 and 2) and image 2 once (2D point 0); the order of the
    // elements shapes the observation lines below.
    Track track;
    track.AddElement(1, 1);
    track.AddElement(2, 0);
    track.AddElement(1, 2);
    const point3D_t point3D_id =
        reconstruction_.AddPoint3D(Eigen::Vector3d(1, 2, 3), track);
    reconstruction_.Point3D(point3D_id).SetColour(Eigen::Vector3ub(255, 0, 7));
  }

  Reconstruction reconstruction_;
};

// The point line reads: xyz, colour, 2 measurements, then image index 1 with 2D point 1 at (30,
// 40) and image index 0 with 2D point 0 at (10, 20); image 1's second observation, 2D point 2, is
// dropped.
TEST_F(ExportTest, NvmListsEachImageOfATrackOnce) {
  BuildTwoViewModel("SIMPLE_RADIAL", {120, 50, 40, 0});
  ASSERT_TRUE(WriteNvmFile(reconstruction_, Path("model.nvm")));
  // Images in registration order: image 2 has index 0.
  EXPECT_EQ(CrlfLines(Contents(Path("model.nvm"))),
            (std::vector<std::string>{
                "NVM_V3", "", "2", "view2.jpg 120 1 0 0 0 -2 -2 -3 -0 0",
                "view1.jpg 120 1 0 0 0 -1 -2 -3 -0 0", "", "1",
                "1 2 3 255 0 7 2 1 1 30 40 0 0 10 20"}));
}

// The focal length 1005 is the mean of 1000 and 1010. Observations are relative to the principal
// point (50, 40) with y negated, so (30, 40) becomes -20 0 and (10, 20) becomes -40 20. All three
// observations stay, unlike in NVM.
TEST_F(ExportTest, BundlerFlipsTheCameraFrame) {
  BuildTwoViewModel("PINHOLE", {1000, 1010, 50, 40});
  ASSERT_TRUE(
      WriteBundlerFiles(reconstruction_, Path("bundle.out"), Path("list.txt")));
  EXPECT_EQ(
      CrlfLines(Contents(Path("bundle.out"))),
      (std::vector<std::string>{
          "# Bundle file v0.3", "2 1", "1005 0 0", "1 0 0", "-0 -1 -0",
          "-0 -0 -1", "2 -2 -3", "1005 0 0", "1 0 0", "-0 -1 -0", "-0 -0 -1",
          "1 -2 -3", "1 2 3", "255 0 7", "3 1 1 -20 0 0 0 -40 20 1 2 0 -20"}));
  EXPECT_EQ(CrlfLines(Contents(Path("list.txt"))),
            (std::vector<std::string>{"view2.jpg", "view1.jpg"}));
}

// OPENCV fits neither format, so both writers must fail before creating any file.
TEST_F(ExportTest, UnsupportedCamerasWriteNothing) {
  BuildTwoViewModel("OPENCV", std::vector<double>(8, 1.0));
  EXPECT_FALSE(WriteNvmFile(reconstruction_, Path("model.nvm")));
  EXPECT_FALSE(
      WriteBundlerFiles(reconstruction_, Path("bundle.out"), Path("list.txt")));
  EXPECT_FALSE(boost::filesystem::exists(Path("model.nvm")));
  EXPECT_FALSE(boost::filesystem::exists(Path("bundle.out")));
  EXPECT_FALSE(boost::filesystem::exists(Path("list.txt")));
}

// An empty model still gives a full header and a trailing empty line, which makes 11 lines in all.
TEST_F(ExportTest, PlyRoundTripReplacesThePointsAndTheirLinks) {
  Reconstruction empty;
  WritePlyPoints(empty, Path("empty.ply"));
  const std::vector<std::string> empty_lines =
      CrlfLines(Contents(Path("empty.ply")));
  ASSERT_EQ(empty_lines.size(), 11u);
  EXPECT_EQ(empty_lines[2], "element vertex 0");
  EXPECT_EQ(empty_lines[10], "");

  BuildSmallModel(&reconstruction_);
  WritePlyPoints(reconstruction_, Path("points.ply"));
  ImportPlyPoints(Path("points.ply"), &reconstruction_);
  ASSERT_EQ(reconstruction_.NumPoints3D(), 3u);
  // The old points are gone with the images' links to them; the new ones
  // continue after the last id handed out.
  EXPECT_EQ(reconstruction_.Image(1).NumPoints3D(), 0u);
  EXPECT_FALSE(reconstruction_.Image(1).Point2D(0).HasPoint3D());
  for (const point3D_t point3D_id : {5, 6, 7}) {
    EXPECT_TRUE(reconstruction_.ExistsPoint3D(point3D_id));
    EXPECT_EQ(reconstruction_.Point3D(point3D_id).Track().Length(), 0u);
  }
  int num_orange = 0;
  for (const auto& [point3D_id, point3D] : reconstruction_.Points3D()) {
    num_orange += point3D.Colour() == Eigen::Vector3ub(255, 128, 0);
  }
  EXPECT_EQ(num_orange, 1);

  // A file that cannot be read leaves the points alone.
  EXPECT_THROW(
      ImportPlyPoints(Write("bad.ply", "ply\nend_header\n"), &reconstruction_),
      TextFileError);
  EXPECT_EQ(reconstruction_.NumPoints3D(), 3u);
}

// Image 1 sits at the origin and image 2 is unregistered, so only one pyramid is drawn. At scale 1
// its far corners are at ±0.15 and ±0.1 with depth 0.3, and its apex at the centre is 0 0 0.
TEST_F(ExportTest, VrmlCameraPyramidAndPointColours) {
  BuildTwoViewModel("SIMPLE_RADIAL", {120, 50, 40, 0});
  reconstruction_.Image(1).SetTvec(Eigen::Vector3d::Zero());
  reconstruction_.Image(2).SetRegistered(false);
  WriteVrmlFiles(reconstruction_, Path("images.wrl"), Path("points.wrl"), 1.0,
                 Eigen::Vector3d(1, 0, 0.5));
  const std::vector<std::string> image_lines =
      CrlfLines(Contents(Path("images.wrl")));
  ASSERT_EQ(image_lines.size(), 54u);
  EXPECT_EQ(image_lines[4], "  diffuseColor  1 0 0.5");
  EXPECT_EQ(image_lines[12], "-0.15 -0.1 0.3");
  EXPECT_EQ(image_lines[14], "0.15 0.1 0.3");
  EXPECT_EQ(image_lines[16], "0 0 0");
  EXPECT_EQ(image_lines[23], " 1 0 0.5");
  EXPECT_EQ(image_lines[53], "} }");

  const std::vector<std::string> point_lines =
      CrlfLines(Contents(Path("points.wrl")));
  // Colours are divided by 255, so 7 becomes 0.027451.
  EXPECT_EQ(
      point_lines,
      (std::vector<std::string>{
          "#VRML V2.0 utf8", "Background { skyColor [1.0 1.0 1.0] } ",
          "Shape{ appearance Appearance {",
          " material Material {emissiveColor 1 1 1} }", " geometry PointSet {",
          " coord Coordinate {", "  point [", "1, 2, 3", " ] }",
          " color Color { color [", "1, 0, 0.027451", " ] } } }"}));
}

// Image 1's two observations and image 2's one give three samples: red (100 + 100 + 101) / 3 =
// 100.3 and green (50 + 50 + 0) / 3 = 33.3.
TEST_F(ExportTest, ColouringSamplesThePhotographs) {
  BuildTwoViewModel("SIMPLE_RADIAL", {120, 50, 40, 0});
  // Photographs where every pixel of image 1 is (100, 50, 0) and of image 2
  // (101, 0, 0).
  for (const image_t image_id : {1, 2}) {
    Bitmap photograph;
    ASSERT_TRUE(photograph.Allocate(100, 80, /*as_rgb=*/true));
    PixelColour<uint8_t> colour;
    colour.r = image_id == 1 ? 100 : 101;
    colour.g = image_id == 1 ? 50 : 0;
    photograph.Fill(colour);
    const std::string name = "view" + std::to_string(image_id) + ".jpg";
    ASSERT_TRUE(photograph.Write(Path(name), FIF_PNG));
  }

  // The mean of the three samples, truncated: (100.3, 33.3, 0).
  ColourPointsFromAllImages(folder_.string(), &reconstruction_);
  EXPECT_EQ(reconstruction_.Point3D(1).Colour(), Eigen::Vector3ub(100, 33, 0));

  // From one image, only black points take a colour.
  reconstruction_.Image(2).SetName(Path("view2.jpg"));
  EXPECT_TRUE(ColourPointsFromImage(2, &reconstruction_));
  EXPECT_EQ(reconstruction_.Point3D(1).Colour(), Eigen::Vector3ub(100, 33, 0));
  reconstruction_.Point3D(1).SetColour(Eigen::Vector3ub::Zero());
  EXPECT_TRUE(ColourPointsFromImage(2, &reconstruction_));
  EXPECT_EQ(reconstruction_.Point3D(1).Colour(), Eigen::Vector3ub(101, 0, 0));

  // Names are paths as they stand; an unreadable photograph colours nothing.
  reconstruction_.Image(1).SetName("missing.jpg");
  EXPECT_FALSE(ColourPointsFromImage(1, &reconstruction_));
  testing::internal::CaptureStdout();
  // Under "nowhere" neither photograph can be read, so no sample exists.
  ColourPointsFromAllImages(Path("nowhere"), &reconstruction_);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "Could not read image missing.jpg at path "),
            std::string::npos);
  // Having no sample, the point is reset to black instead of keeping (101, 0, 0).
  EXPECT_EQ(reconstruction_.Point3D(1).Colour(), Eigen::Vector3ub::Zero());
}

TEST_F(ExportTest, ImageFoldersStayInsideTheTarget) {
  BuildTwoViewModel("SIMPLE_RADIAL", {120, 50, 40, 0});
  reconstruction_.Image(1).SetName("a/b/c.jpg");
  reconstruction_.Image(2).SetName("a/d.jpg");
  Image escaping;
  escaping.SetImageId(3);
  // Image 3 is only added. Its ".." name would resolve to a sibling of target, which is what
  // Path("escaped") checks.
  escaping.SetName("../escaped/e.jpg");
  reconstruction_.AddImage(escaping);
  const std::string target = Path("target");
  boost::filesystem::create_directory(target);
  CreateImageFolders(reconstruction_, target);
  EXPECT_TRUE(boost::filesystem::is_directory(target + "/a/b"));
  EXPECT_FALSE(boost::filesystem::exists(Path("escaped")));
}

}  // namespace
}  // namespace zephal
