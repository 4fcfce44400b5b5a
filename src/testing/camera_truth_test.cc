/*
 * These tests check how true camera files are read, written and refused. They write files through
 * the temporary folder fixture and read them with ReadTrueCamera, then write one back with
 * WriteTrueCamera and read the whole folder with ReadTrueCameraFolder. A table of single-edit
 * corruptions of one good file checks that each refusal names the file, gives the expected
 * message, and leaves the output camera untouched.
 */
#include "testing/camera_truth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace testing {
namespace {

using CameraTruthTest = TempFolderTest;

// A file as the benchmarks publish them; the rotation is stored camera to
// world, so its first column is the camera's x axis in the world.
const char kTrueCameraFile[] =
    "2759.48 0 1520.69 \n"
    "0 2764.16 1006.81 \n"
    "0 0 1 \n"
    "0 0 0\n"
    "0 -1 0 \n"
    "1 0 0 \n"
    "0 0 1 \n"
    "-7.28137 -7.57667 0.204446 \n"
    "3072 2048\n";

TEST_F(CameraTruthTest, ReadsTheBenchmarkFormatAsWorldToCamera) {
  TrueCamera camera;
  std::string error;
  ASSERT_TRUE(ReadTrueCamera(Write("0000.jpg.camera", kTrueCameraFile), &camera,
                             &error))
      << error;
  EXPECT_EQ(camera.photo_name, "0000.jpg");
  // Exact equality holds only if the reader turns each decimal in the file into its nearest
  // double.
  EXPECT_EQ(camera.K(0, 0), 2759.48);
  EXPECT_EQ(camera.K(1, 1), 2764.16);
  EXPECT_EQ(camera.K(0, 2), 1520.69);
  EXPECT_EQ(camera.K(1, 2), 1006.81);
  // The camera's x axis is world +y: world to camera maps it to (1, 0, 0).
  EXPECT_TRUE((camera.R * Eigen::Vector3d::UnitY())
                  .isApprox(Eigen::Vector3d::UnitX(), 1e-12));
  EXPECT_EQ(camera.centre, Eigen::Vector3d(-7.28137, -7.57667, 0.204446));
  EXPECT_EQ(camera.width, 3072);
  EXPECT_EQ(camera.height, 2048);

  // folder_ has no trailing '/', which WriteTrueCamera requires, so one is appended. The exact
  // comparisons of K, R and centre below require the writer to print enough digits for every value
  // to read back bit for bit.
  WriteTrueCamera(camera, folder_.string() + "/");
  std::vector<TrueCamera> folder;
  ASSERT_TRUE(ReadTrueCameraFolder(folder_.string(), &folder, &error)) << error;
  ASSERT_EQ(folder.size(), 1u);
  EXPECT_EQ(folder[0].photo_name, "0000.jpg");
  EXPECT_EQ(folder[0].K, camera.K);
  EXPECT_EQ(folder[0].R, camera.R);
  EXPECT_EQ(folder[0].centre, camera.centre);
}

TEST_F(CameraTruthTest, RefusesMalformedFilesNamingLineAndFault) {
  const std::string good = kTrueCameraFile;
  const auto replace = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string contents;
    std::string message;
  };
  // Each case breaks one rule. An empty file has 0 lines, and cutting at "3072" keeps 8 lines. In
  // the rotation, -1.1 makes the column norm miss 1 by far more than 1e-4. "0 1 0" gives rows (0 1
  // 0),(1 0 0),(0 0 1), which are orthonormal but have determinant -1, a reflection.
  const Case kCases[] = {
      {"", ": 0 lines, expected 9"},
      {good.substr(0, good.find("3072")), ": 8 lines, expected 9"},
      {good + "1 2 3\n", "line 10: more than 9 lines"},
      {replace("0 0 0\n", "0 0\n"), "line 4: expected 3 numbers, found 2"},
      {replace("2759.48", "2759,48"), "line 1: \"2759,48\" is not a finite"},
      {replace("2759.48", "nan"), "line 1: \"nan\" is not a finite number"},
      {replace("2759.48", "-2759.48"), "the focal lengths are not positive"},
      {replace("0 0 1 \n0 0 0", "0 0 2 \n0 0 0"), "not a calibration matrix"},
      {replace("0 -1 0", "0 -1.1 0"), "lines 5-7: not a rotation"},
      {replace("0 -1 0", "0 1 0"), "lines 5-7: not a rotation"},
      {replace("3072 2048", "3072 0"), "line 9: the size is not two"},
      {replace("3072 2048", "3072.5 2048"), "line 9: the size is not two"},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.message);
    TrueCamera camera;
    camera.width = 7;
    std::string error;
    EXPECT_FALSE(ReadTrueCamera(Write("bad.jpg.camera", test.contents), &camera,
                                &error));
    // Every refusal has to carry the file's name as well as its fault.
    EXPECT_NE(error.find("bad.jpg.camera"), std::string::npos) << error;
    EXPECT_NE(error.find(test.message), std::string::npos) << error;
    EXPECT_EQ(camera.width, 7) << "a refused file leaves the camera alone";
  }
}

TEST_F(CameraTruthTest, RefusesAFolderWithoutTrueCamerasOrWithABadOne) {
  std::vector<TrueCamera> cameras;
  std::string error;
  EXPECT_FALSE(ReadTrueCameraFolder(Path("missing"), &cameras, &error));
  EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
  // A file without the ".camera" ending is ignored, so this folder counts as holding none.
  Write("0000.jpg", "not a camera file");
  EXPECT_FALSE(ReadTrueCameraFolder(folder_.string(), &cameras, &error));
  EXPECT_NE(error.find("holds no true camera files"), std::string::npos)
      << error;
  Write("0000.jpg.camera", kTrueCameraFile);
  // "1 2 3\n" is a single line. The expected message reports the line count rather than the
  // numbers, so the count is checked first. The good 0000 file does not save the folder: one bad
  // file fails it all.
  Write("0001.jpg.camera", "1 2 3\n");
  EXPECT_FALSE(ReadTrueCameraFolder(folder_.string(), &cameras, &error));
  EXPECT_NE(error.find("0001.jpg.camera: 1 lines, expected 9"),
            std::string::npos)
      << error;
}

}  // namespace
}  // namespace testing
}  // namespace zephal
