/*
 * Checks the text format of a reconstruction end to end: the exact lines each writer produces for
 * a small model, writes that fail, round trips into a new model, and the reader's refusal of
 * malformed or disagreeing files. Files live in the temporary folder of TempFolderTest, where the
 * tests create, locate and read them through Write, Path and Contents. ExpectFile compares a
 * file's header lines exactly but takes its records in any order, since map order decides that.
 */
#include "base/reconstruction_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/reconstruction_test_model.h"
#include "base/text_file.h"
#include "util/file_writing.h"
#include "util/temp_folder_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

using test_model::BuildSmallModel;
using test_model::CrlfLines;

// Header lines exactly, then the records in any order (map order is not
// fixed); a record is `record_lines` lines long.
void ExpectFile(const std::string& contents,
                const std::vector<std::string>& header,
                std::vector<std::string> records, const size_t record_lines) {
  const std::vector<std::string> lines = CrlfLines(contents);
  ASSERT_GE(lines.size(), header.size());
  EXPECT_EQ(
      std::vector<std::string>(lines.begin(), lines.begin() + header.size()),
      header);
  std::vector<std::string> actual_records;
  // Each record joins record_lines lines with "|" after each one, so an empty second image line
  // shows as "||"; a short last group is kept as it is.
  for (size_t i = header.size(); i < lines.size(); i += record_lines) {
    std::string record;
    for (size_t j = i; j < i + record_lines && j < lines.size(); ++j) {
      record += lines[j] + "|";
    }
    actual_records.push_back(record);
  }
  // Both sides are sorted so that map order does not matter.
  std::sort(actual_records.begin(), actual_records.end());
  std::sort(records.begin(), records.end());
  EXPECT_EQ(actual_records, records);
}

class ReconstructionIOTest : public TempFolderTest {};

TEST_F(ReconstructionIOTest, WritesTheThreeFilesExactly) {
  Reconstruction reconstruction;
  BuildSmallModel(&reconstruction);
  WriteText(reconstruction, folder_.string());

  ExpectFile(Contents(Path("cameras.txt")),
             {"# Camera list with one line of data per camera:",
              "#   CAMERA_ID, MODEL, WIDTH, HEIGHT, PARAMS[]",
              "# Number of cameras: 1"},
             {"1 SIMPLE_RADIAL 100 80 120 50 40 0.01|"}, 1);
  // "1234.57" and "1e-05" show the six-digit output; image 1's name keeps its inner space, and
  // image 2 has no 2D points, so its second line is empty.
  ExpectFile(Contents(Path("images.txt")),
             {"# Image list with two lines of data per image:",
              "#   IMAGE_ID, QW, QX, QY, QZ, TX, TY, TZ, CAMERA_ID, NAME",
              "#   POINTS2D[] as (X, Y, POINT3D_ID)",
              "# Number of images: 2, mean observations per image: 1"},
             {"1 1 0 0 0 1234.57 -0.5 1e-05 1 a b.jpg|"
              "10 20 1 30.5 40.25 -1 50 60 4 70 75 -1|",
              "2 1 0 0 0 0 0 1 1 img2.jpg||"},
             2);
  // Two observations over three points give 0.666667; point 3 has an empty track and error -1,
  // which leaves a trailing space.
  ExpectFile(Contents(Path("points3D.txt")),
             {"# 3D point list with one line of data per point:",
              "#   POINT3D_ID, X, Y, Z, R, G, B, ERROR, TRACK[] as (IMAGE_ID, "
              "POINT2D_IDX)",
              "# Number of points: 3, mean track length: 0.666667"},
             {"1 1 2 3 255 128 0 0.5 1 0|", "3 7 8 9 0 0 0 -1 |",
              "4 10 11 12 10 20 30 1234.57 1 2|"},
             1);
}

// Zero counts give means of 0, and the camera list is just its three header lines.
TEST_F(ReconstructionIOTest, EmptyModelWritesTheHeadersWithZeroCounts) {
  const Reconstruction reconstruction;
  WriteText(reconstruction, Path("c.txt"), Path("i.txt"), Path("p.txt"));
  EXPECT_EQ(CrlfLines(Contents(Path("i.txt"))).back(),
            "# Number of images: 0, mean observations per image: 0");
  EXPECT_EQ(CrlfLines(Contents(Path("p.txt"))).back(),
            "# Number of points: 0, mean track length: 0");
  EXPECT_EQ(CrlfLines(Contents(Path("c.txt"))).size(), 3u);
}

TEST_F(ReconstructionIOTest, AFailedWriteNamesTheFileAndTheReason) {
  ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE("no way to make a full disk");
  Reconstruction reconstruction;
  BuildSmallModel(&reconstruction);
  const std::string disk = Path("disk");
  boost::filesystem::create_directories(disk);
  std::string reason;
  ASSERT_TRUE(MountFullDisk(disk, &reason)) << reason;
  using Writer = void (*)(const Reconstruction&, const std::string&);
  // Each writer must fail on the full disk with the path and the system's reason, and also for a
  // path whose folder does not exist.
  for (const Writer write :
       {&WriteCamerasText, &WriteImagesText, &WritePoints3DText}) {
    try {
      write(reconstruction, disk + "/file.txt");
      ADD_FAILURE() << "no error";
    } catch (const FileWriteError& error) {
      EXPECT_EQ(error.what(), "could not write " + disk +
                                  "/file.txt: No space left on device");
    }
    EXPECT_THROW(write(reconstruction, Path("missing/file.txt")),
                 FileWriteError);
  }
  UnmountReadOnly(disk);
}

TEST_F(ReconstructionIOTest, ReadsBackWhatWasWritten) {
  Reconstruction original;
  BuildSmallModel(&original);
  WriteText(original, folder_.string());

  Reconstruction read;
  ReadText(folder_.string(), &read);

  ASSERT_EQ(read.NumCameras(), 1u);
  EXPECT_EQ(read.Camera(1).ModelName(), "SIMPLE_RADIAL");
  EXPECT_EQ(read.Camera(1).Params(), original.Camera(1).Params());
  EXPECT_EQ(read.Camera(1).Width(), 100u);

  ASSERT_EQ(read.NumImages(), 2u);
  EXPECT_EQ(read.RegImageIds().size(), 2u);
  const Image& image1 = read.Image(1);
  EXPECT_TRUE(image1.IsRegistered());
  EXPECT_EQ(image1.Name(), "a b.jpg");
  EXPECT_EQ(image1.Qvec(), Eigen::Vector4d(1, 0, 0, 0));
  // The translation comes back as the six-digit text held it, 1234.57, not as the value before
  // writing.
  EXPECT_EQ(image1.Tvec(), Eigen::Vector3d(1234.57, -0.5, 1e-5));
  ASSERT_EQ(image1.NumPoints2D(), 4u);
  EXPECT_EQ(image1.Point2D(1).XY(), Eigen::Vector2d(30.5, 40.25));
  EXPECT_EQ(image1.Point2D(0).Point3DId(), 1u);
  EXPECT_FALSE(image1.Point2D(1).HasPoint3D());
  EXPECT_EQ(image1.Point2D(2).Point3DId(), 4u);
  // Two of image 1's four 2D points are linked again, through the points' tracks.
  EXPECT_EQ(image1.NumPoints3D(), 2u);
  EXPECT_EQ(read.Image(2).NumPoints2D(), 0u);
  EXPECT_EQ(read.Image(2).Qvec(), Eigen::Vector4d(1, 0, 0, 0));

  ASSERT_EQ(read.NumPoints3D(), 3u);
  for (const auto& [point3D_id, point3D] : original.Points3D()) {
    const Point3D& read_point3D = read.Point3D(point3D_id);
    EXPECT_EQ(read_point3D.Colour(), point3D.Colour());
    EXPECT_EQ(read_point3D.Track().Elements(), point3D.Track().Elements());
    // Errors pass through six-digit text (1234.57 in the file), so they are compared loosely.
    EXPECT_NEAR(read_point3D.Error(), point3D.Error(), 1e-2);
    EXPECT_EQ(read_point3D.XYZ(), point3D.XYZ());
  }
  // New points continue after the largest id read.
  EXPECT_EQ(read.AddPoint3D(Eigen::Vector3d::Zero(), Track()), 5u);
}

TEST_F(ReconstructionIOTest, ReadsPointsUnderLargeIdsDirectly) {
  Reconstruction original;
  BuildSmallModel(&original);
  const point3D_t large_id = point3D_t(1) << 60;
  Track track;
  track.AddElement(1, 1);
  original.AddPoint3DWithId(large_id, Eigen::Vector3d(1, 2, 3), track);
  WriteText(original, folder_.string());

  Reconstruction read;
  ReadText(folder_.string(), &read);
  ASSERT_TRUE(read.ExistsPoint3D(large_id));
  EXPECT_EQ(read.Image(1).Point2D(1).Point3DId(), large_id);
  // 2^60 lies below the 2^63 - 1 cap, so it is read under its own id and the next new id is 2^60 +
  // 1.
  EXPECT_EQ(read.AddPoint3D(Eigen::Vector3d::Zero(), Track()), large_id + 1);
}

TEST_F(ReconstructionIOTest, ReaderErrors) {
  const std::string kCameras =
      "# comment\r\n1 SIMPLE_RADIAL 100 80 120 50 40 0.01\r\n";
  // These base files agree: 2D point 0 of image 1 links to point 7, whose track is (1, 0). Each
  // case below changes one file.
  const std::string kImages = "1 1 0 0 0 0 0 0 1 a.jpg\r\n10 20 7\r\n";
  const std::string kPoints = "7 1 2 3 4 5 6 0.5 1 0\r\n";
  struct Case {
    std::string cameras, images, points, message;
  };
  const Case kCases[] = {
      {"1 SIMPLE_RADIAL 100 80 120 50 40\r\n", kImages, kPoints,
       "wrong number of parameters"},
      {"1 SIMPLE_RADIAL 100 80 120 50 x 1\r\n", kImages, kPoints,
       "is not a real number"},
      {kCameras, "1 1 0 0 0 0 0 0 2 a.jpg\r\n10 20 7\r\n", kPoints,
       "has no camera 2"},
      {kCameras, "1 1 0 0 0 0 0 0 1\r\n10 20 7\r\n", kPoints, "missing field"},
      {kCameras, "1 1 0 0 0 0 0 0 1 a.jpg\r\n10 20\r\n", kPoints,
       "missing field"},
      {kCameras, "1 1 0 0 0 0 0 0 1 a.jpg\r\n# 10 20 7\r\n", kPoints,
       "is not a real number"},
      {kCameras, kImages + kImages, kPoints, "image 1 listed twice"},
      {kCameras, kImages, "7 1 2 3 4 5 300 0.5 1 0\r\n", "outside 0 to 255"},
      {kCameras, kImages, "7 1 2 3 4 5 6 0.5 1\r\n", "missing field"},
      {kCameras, kImages, "7 1 2 3 4 5 6 0.5 1 1\r\n", "is not linked"},
      {kCameras, kImages, "7 1 2 3 4 5 6 0.5\r\n", "whose tracks do not"},
      {kCameras, kImages, "0 1 2 3 4 5 6 0.5\r\n", "invalid 3D point id"},
      // Ids the counter cannot continue from, and the "invalid" markers.
      {kCameras, kImages, "9223372036854775808 1 2 3 4 5 6 0.5\r\n",
       "invalid 3D point id"},
      {kCameras, kImages, "18446744073709551615 1 2 3 4 5 6 0.5\r\n",
       "invalid 3D point id"},
      {kCameras, "1 1 0 0 0 0 0 0 1 a.jpg\r\n10 20 18446744073709551615\r\n",
       kPoints, "invalid 3D point id"},
      {kCameras, kImages, "7 1 2 3 4 5 6 0.5 4294967295 0\r\n",
       "invalid image id"},
      {kCameras, "4294967295 1 0 0 0 0 0 0 1 a.jpg\r\n\r\n", kPoints,
       "invalid image id"},
      {"4294967295 SIMPLE_RADIAL 100 80 120 50 40 0.01\r\n", kImages, kPoints,
       "invalid camera id"},
      // Sizes beyond what the model holds.
      {"1 SIMPLE_RADIAL 18446744073709551615 80 120 50 40 0.01\r\n", kImages,
       kPoints, "too large"},
      {"1 SIMPLE_RADIAL 100 2147483648 120 50 40 0.01\r\n", kImages, kPoints,
       "too large"},
      {"1 SIMPLE_RADIAL 0 0 120 50 40 0.01\r\n", kImages, kPoints,
       "camera size 0 x 0 is not a picture size"},
      {"1 SIMPLE_RADIAL 100 0 120 50 40 0.01\r\n", kImages, kPoints,
       "camera size 100 x 0 is not a picture size"},
      // Numbers that are not finite, in every kind of field.
      {"1 SIMPLE_RADIAL 100 80 nan 50 40 0.01\r\n", kImages, kPoints,
       "not finite"},
      {kCameras, "1 1 0 0 0 inf 0 0 1 a.jpg\r\n10 20 7\r\n", kPoints,
       "not finite"},
      {kCameras, "1 1 0 0 0 0 0 0 1 a.jpg\r\n-infinity 20 7\r\n", kPoints,
       "not finite"},
      {kCameras, kImages, "7 1 NAN 3 4 5 6 0.5 1 0\r\n", "not finite"},
      {kCameras, kImages, "7 1 2 3 4 5 6 nan 1 0\r\n", "not finite"},
      {kCameras, "1 0 0 0 0 0 0 0 1 a.jpg\r\n10 20 7\r\n", kPoints,
       "zero rotation quaternion"},
      // A name that would read but not write back.
      {kCameras, "1 1 0 0 0 0 0 0 1 a\rb.jpg\r\n10 20 7\r\n", kPoints,
       "the name of image 1 holds a line end"},
  };
  for (const Case& c : kCases) {
    Reconstruction reconstruction;
    try {
      ReadText(Write("c.txt", c.cameras), Write("i.txt", c.images),
               Write("p.txt", c.points), &reconstruction);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const TextFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << error.what();
    }
    // Each case must leave the model without images, because ReadText adds nothing until all
    // checks pass.
    EXPECT_EQ(reconstruction.NumImages(), 0u) << c.message;
  }

  Reconstruction reconstruction;
  // An unknown model raises std::domain_error rather than TextFileError, so it sits outside the
  // table.
  EXPECT_THROW(ReadText(Write("c.txt", "1 NO_SUCH_MODEL 100 80 1\r\n"),
                        Write("i.txt", kImages), Write("p.txt", kPoints),
                        &reconstruction),
               std::domain_error);
  EXPECT_THROW(ReadCamerasText(Path("missing.txt")), TextFileError);
  // A folder opens like a file but reads as nothing: not an empty model.
  try {
    ReadCamerasText(folder_.string());
    ADD_FAILURE() << "a folder read as a camera list";
  } catch (const TextFileError& error) {
    EXPECT_NE(std::string(error.what()).find("is a folder"), std::string::npos)
        << error.what();
  }
}

TEST_F(ReconstructionIOTest, RunsOfSpacesInListsSeparateLikeOne) {
  const std::string cameras =
      Write("c.txt", "1 SIMPLE_RADIAL 100 80 120 50 40 0.01\r\n");
  const std::string images = Write(
      "i.txt",
      "1 1e200 0 0 0 0 0 0 1 a.jpg\r\n10  20 7   11 21   -1 12 22  7\r\n");
  const std::string points = Write("p.txt", "7 1 2 3 4 5 6 0.5 1 0  1  2\r\n");
  Reconstruction reconstruction;
  // The quaternion (1e200, 0, 0, 0) comes back as the identity. Doubled spaces still give three 2D
  // points, with points 0 and 2 linked to 7, and the track "1 0  1  2" gives the two matching
  // elements.
  ReadText(cameras, images, points, &reconstruction);
  EXPECT_EQ(reconstruction.Point3D(7).Track().Length(), 2u);
  EXPECT_EQ(reconstruction.Image(1).NumPoints2D(), 3u);
  EXPECT_EQ(reconstruction.Image(1).Qvec(), Eigen::Vector4d(1, 0, 0, 0));
}

TEST_F(ReconstructionIOTest, NamesThatWouldNotReadBackAreRefused) {
  const std::pair<std::string, std::string> kCases[] = {
      {"", "is empty"},
      {"trailing ", "ends in a blank"},
      {"tab\t", "ends in a tab"},
      {"two\nlines", "holds a line end"},
      {"carriage\r", "holds a line end"},
  };
  // Each fault must be what ImageNameFault reports and must appear in the writer's error.
  for (const auto& [name, fault] : kCases) {
    EXPECT_EQ(ImageNameFault(name), fault);
    Reconstruction reconstruction;
    BuildSmallModel(&reconstruction);
    reconstruction.Image(2).SetName(name);
    try {
      WriteImagesText(reconstruction, Path("i.txt"));
      ADD_FAILURE() << "no error for \"" << name << "\"";
    } catch (const TextFileError& error) {
      EXPECT_NE(std::string(error.what())
                    .find("would not read back (it " + fault + ")"),
                std::string::npos)
          << error.what();
    }
    // Names are checked before the file is opened, so nothing is left on disk.
    EXPECT_FALSE(boost::filesystem::exists(Path("i.txt")));
  }
  // Not refused: only empty names, line ends and trailing blanks or tabs are.
  EXPECT_EQ(ImageNameFault("  two  spaces.jpg"), "");
  // Leading spaces and inner blanks survive.
  Reconstruction reconstruction;
  BuildSmallModel(&reconstruction);
  reconstruction.Image(2).SetName("  two  spaces.jpg");
  WriteText(reconstruction, folder_.string());
  Reconstruction read;
  ReadText(folder_.string(), &read);
  EXPECT_EQ(read.Image(2).Name(), "  two  spaces.jpg");
}

TEST_F(ReconstructionIOTest, RecordReadersFollowTheLineRules) {
  // A bare LF, tabs and spaces around lines, a repeated camera id (the first
  // stays) and an image without a second line.
  const std::vector<Camera> cameras = ReadCamerasText(
      Write("c.txt", " 1 PINHOLE 10 20 1 2 3 4 \t\n1 PINHOLE 10 20 9 9 9 9\n"));
  ASSERT_EQ(cameras.size(), 1u);
  // The first line's parameters stay: the first one is 1, not the second line's 9.
  EXPECT_EQ(cameras[0].Params()[0], 1);

  const std::vector<Image> images =
      ReadImagesText(Write("i.txt", "3 1 0 0 0 0 0 0 1 x y.jpg"));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].Name(), "x y.jpg");
  EXPECT_EQ(images[0].NumPoints2D(), 0u);
}

TEST_F(ReconstructionIOTest, CameraParametersAreTrimmedAndNumbersTakeAPlus) {
  struct Case {
    std::string line;
    std::string error;  // empty: the line reads as camera 1, 10 x 20, 1 2 3 4
  };
  // Parameter fields split at single spaces, and tabs and a carriage return around them are
  // trimmed; a leading plus is taken in integers and reals alike.
  const Case kCases[] = {
      {"1 PINHOLE 10 20 \t1 2\t \t3\r 4", ""},
      {"+1 PINHOLE +10 +20 +1 +2e0 3 \t+4", ""},
      // Only the parameters are trimmed, and an empty one is no number.
      {"1 PINHOLE \t10 20 1 2 3 4", "is not an unsigned 64-bit integer"},
      {"1 PINHOLE 10 20 1  2 3 4", "is not a real number"},
      {"1 PINHOLE 10 20 1 \t 3 4", "is not a real number"},
      {"1 PINHOLE 10 20 1 2 3 +-4", "is not a real number"},
      {"1 PINHOLE -10 20 1 2 3 4", "is not an unsigned 64-bit integer"},
  };
  for (const Case& c : kCases) {
    try {
      const std::vector<Camera> cameras =
          ReadCamerasText(Write("c.txt", c.line + "\r\n"));
      // A line that reads must be one that expects no error.
      EXPECT_TRUE(c.error.empty()) << c.line;
      ASSERT_EQ(cameras.size(), 1u) << c.line;
      EXPECT_EQ(cameras[0].CameraId(), 1u);
      EXPECT_EQ(cameras[0].Width(), 10u);
      EXPECT_EQ(cameras[0].Height(), 20u);
      EXPECT_EQ(cameras[0].Params(), (std::vector<double>{1, 2, 3, 4}));
    } catch (const TextFileError& error) {
      // A line that throws must be one that names an expected error.
      EXPECT_NE(c.error, "") << c.line << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos)
          << error.what();
    }
  }
}

}  // namespace
}  // namespace zephal
