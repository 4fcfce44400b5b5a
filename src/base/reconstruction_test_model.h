#ifndef ZEPHAL_BASE_RECONSTRUCTION_TEST_MODEL_H_
#define ZEPHAL_BASE_RECONSTRUCTION_TEST_MODEL_H_

// A small reconstruction for the tests of its files and exports. Header
// only: used by tests alone.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <iterator>
#include <string>

#include "base/camera_models.h"
#include "base/reconstruction.h"

namespace zephal {
namespace test_model {

// One SIMPLE_RADIAL camera (id 1, 100 x 80, f 120, principal point (50, 40),
// k 0.01); two registered images: image 1 "a b.jpg" with quaternion
// (2, 0, 0, 0), translation (1234.5678, -0.5, 1e-5) and four 2D points, of
// which 0 and 2 observe points 1 and 4; image 2 "img2.jpg" with quaternion
// (0, 0, 0, 0), translation (0, 0, 1) and no 2D points. Points 1, 3 and 4
// (point 2 was deleted): 1 at (1, 2, 3) coloured (255, 128, 0) with error
// 0.5; 3 at (7, 8, 9), black, no error, empty track; 4 at (10, 11, 12)
// coloured (10, 20, 30) with error 1234.5678.
inline void BuildSmallModel(Reconstruction* reconstruction) {
  Camera camera;
  camera.SetCameraId(1);
  camera.ConfigureModel(SimpleRadialCameraModel::kModelId, 120, 100, 80);
  camera.Params()[3] = 0.01;
  reconstruction->AddCamera(camera);

  Image image1;
  image1.SetImageId(1);
  image1.SetName("a b.jpg");
  image1.SetCameraId(1);
  image1.SetQvec(Eigen::Vector4d(2, 0, 0, 0));
  image1.SetTvec(Eigen::Vector3d(1234.5678, -0.5, 1e-5));
  image1.SetPoints2D(std::vector<Eigen::Vector2d>{
      {10, 20}, {30.5, 40.25}, {50, 60}, {70, 75}});
  reconstruction->AddImage(image1);

  Image image2;
  image2.SetImageId(2);
  image2.SetName("img2.jpg");
  image2.SetCameraId(1);
  image2.SetQvec(Eigen::Vector4d(0, 0, 0, 0));
  image2.SetTvec(Eigen::Vector3d(0, 0, 1));
  reconstruction->AddImage(image2);
  reconstruction->RegisterImage(1);
  reconstruction->RegisterImage(2);

  Track track1;
  track1.AddElement(1, 0);
  const point3D_t id1 =
      reconstruction->AddPoint3D(Eigen::Vector3d(1, 2, 3), track1);
  Track track2;
  track2.AddElement(1, 1);
  reconstruction->DeletePoint3D(
      reconstruction->AddPoint3D(Eigen::Vector3d::Zero(), track2));
  reconstruction->AddPoint3D(Eigen::Vector3d(7, 8, 9), Track());
  Track track4;
  track4.AddElement(1, 2);
  const point3D_t id4 =
      reconstruction->AddPoint3D(Eigen::Vector3d(10, 11, 12), track4);
  reconstruction->Point3D(id1).SetColour(Eigen::Vector3ub(255, 128, 0));
  reconstruction->Point3D(id1).SetError(0.5);
  reconstruction->Point3D(id4).SetColour(Eigen::Vector3ub(10, 20, 30));
  reconstruction->Point3D(id4).SetError(1234.5678);
}

// The lines of a file whose every line ends with CR LF, without their line
// ends; a bare LF or a last line without CR LF fails the test.
inline std::vector<std::string> CrlfLines(const std::string& contents) {
  std::vector<std::string> lines;
  size_t begin = 0;
  size_t end;
  while ((end = contents.find("\r\n", begin)) != std::string::npos) {
    lines.push_back(contents.substr(begin, end - begin));
    EXPECT_EQ(lines.back().find('\n'), std::string::npos)
        << "bare LF in " << lines.back();
    begin = end + 2;
  }
  EXPECT_EQ(begin, contents.size()) << "last line without CR LF";
  return lines;
}

}  // namespace test_model
}  // namespace zephal

#endif  // ZEPHAL_BASE_RECONSTRUCTION_TEST_MODEL_H_
