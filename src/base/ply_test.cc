/*
 * Tests the PLY point reader and writer against files built in a temporary folder. It checks the
 * writer's exact ASCII output and a round trip, every accepted colour naming alongside extra
 * properties, and binary bodies in both byte orders. A table of malformed files must each raise a
 * TextFileError whose message holds a given phrase. Header builds the header text for one vertex
 * element, and Float packs a float's bytes in either order. The fixture's Write saves the contents
 * under one fixed name, so each call replaces the file the previous case used.
 */
#include "base/ply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/text_file.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class PlyTest : public TempFolderTest {
 protected:
  // Every call writes the same file name and returns its path, so each loop iteration overwrites
  // the file from the previous iteration.
  std::string Write(const std::string& contents) {
    return TempFolderTest::Write("points.ply", contents);
  }
};

// Lines end in LF and the version is always 1.0. Each property line must already end in a newline,
// and further element lines can be appended to properties because they still come before
// end_header. Example: Header("ascii", 1, "property float x\n") gives "ply\nformat ascii
// 1.0\nelement vertex 1\nproperty float x\nend_header\n".
std::string Header(const std::string& format, int num_vertices,
                   const std::string& properties) {
  return "ply\nformat " + format + " 1.0\nelement vertex " +
         std::to_string(num_vertices) + "\n" + properties + "end_header\n";
}

// Copies the float's in-memory bytes and reverses them for big-endian, so the reversed order is
// big-endian only when the host itself stores floats little-endian.
std::string Float(float value, bool big_endian) {
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  if (big_endian) {
    std::reverse(bytes, bytes + 4);
  }
  return std::string(bytes, 4);
}

TEST_F(PlyTest, WritesTheHeaderAndOneLinePerPoint) {
  PlyPoint point;
  point.xyz = Eigen::Vector3d(1.5, -2, 1234.5678);
  point.colour = Eigen::Vector3ub(255, 0, 7);
  const std::string path = Path("out.ply");
  WritePlyPoints(path, {point});
  // The writer ends lines with CRLF even though the reader is fed LF files below. 1234.5678 is
  // printed as 1234.57, six significant digits, and the body ends with an extra empty CRLF line.
  EXPECT_EQ(Contents(path),
            "ply\r\nformat ascii 1.0\r\nelement vertex 1\r\n"
            "property float x\r\nproperty float y\r\nproperty float z\r\n"
            "property uchar red\r\nproperty uchar green\r\n"
            "property uchar blue\r\nend_header\r\n"
            "1.5 -2 1234.57 255 0 7\r\n\r\n");

  // An empty point list still writes a complete header, declaring 0 vertices.
  WritePlyPoints(path, {});
  EXPECT_NE(Contents(path).find("element vertex 0\r\nproperty"),
            std::string::npos);

  // The writer's own file reads back.
  WritePlyPoints(path, {point, point});
  const std::vector<PlyPoint> read = ReadPlyPoints(path);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].colour, point.colour);
  // The value read back is the rounded 1234.57, not the 1234.5678 that was written, since the text
  // carries only six digits.
  EXPECT_NEAR(read[1].xyz(2), 1234.57, 1e-9);
}

TEST_F(PlyTest, ReadsEveryColourNamingAndExtraProperties) {
  const char* const kNamings[][3] = {
      {"red", "green", "blue"},
      {"r", "g", "b"},
      {"diffuse_red", "diffuse_green", "diffuse_blue"}};
  // Each naming is preceded by an extra float property before x. The reader must therefore find
  // columns by name, not by position, and skip the 0.9 confidence value.
  for (const auto& naming : kNamings) {
    const std::string properties =
        std::string(
            "property float confidence\nproperty float x\n"
            "property float y\nproperty float z\n") +
        "property uchar " + naming[0] + "\nproperty uchar " + naming[1] +
        "\nproperty uchar " + naming[2] + "\n";
    const std::string text =
        Header("ascii", 1, properties) + "0.9 1 2 3 10 20 30\n";
    const std::vector<PlyPoint> points = ReadPlyPoints(Write(text));
    ASSERT_EQ(points.size(), 1u) << naming[0];
    EXPECT_EQ(points[0].xyz, Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(points[0].colour, Eigen::Vector3ub(10, 20, 30));
  }
}

TEST_F(PlyTest, ReadsBinaryDataInEitherByteOrder) {
  const std::string properties =
      "property uchar alpha\nproperty float x\nproperty float y\n"
      "property float z\nproperty uchar red\nproperty uchar green\n"
      "property uchar blue\n";
  // Each vertex takes 1 + 3·4 + 3 = 16 bytes: an alpha byte 0xff, the x, y and z floats, then red,
  // green and blue. Vertex i has x = 1.5 + i and blue = i, so vertex 1 reads as (2.5, -2, 1e6)
  // with colour (200, 5, 1).
  for (const bool big_endian : {false, true}) {
    std::string body;
    for (int i = 0; i < 2; ++i) {
      body += '\xff';
      body += Float(1.5f + i, big_endian) + Float(-2.0f, big_endian) +
              Float(1e6f, big_endian);
      body += std::string{static_cast<char>(200), 5, static_cast<char>(i)};
    }
    const std::string format =
        big_endian ? "binary_big_endian" : "binary_little_endian";
    // A face element with count 0 follows the vertices and has no data; it is accepted here, while
    // the malformed table shows that a face element with count 2 is rejected.
    const std::vector<PlyPoint> points =
        ReadPlyPoints(Write(Header(format, 2,
                                   properties + "element face 0\n"
                                                "property list uchar int v\n") +
                            body));
    ASSERT_EQ(points.size(), 2u) << format;
    EXPECT_EQ(points[1].xyz, Eigen::Vector3d(2.5, -2, 1e6)) << format;
    EXPECT_EQ(points[1].colour, Eigen::Vector3ub(200, 5, 1)) << format;
  }
}

TEST_F(PlyTest, MalformedFilesAreReadErrors) {
  const std::string kXyzRgb =
      "property float x\nproperty float y\nproperty float z\n"
      "property uchar red\nproperty uchar green\nproperty uchar blue\n";
  struct Case {
    std::string contents;
    std::string message;
  };
  // Each entry holds a file's contents and a substring its error message must contain. In the last
  // case a vertex takes 3·4 + 3 = 15 bytes, so 15·3 + 7 bytes give three whole vertices plus 7
  // stray bytes, and reading stops after vertex 3. The case using substr(4) drops the leading
  // "ply\n".
  const Case kCases[] = {
      {Header("ascii", 1, "property float x\n"), "Must specify x, y, z"},
      {Header("ascii", 1, "property double x\n" + kXyzRgb),
       "only supports the float and uchar"},
      {Header("ascii", 1, kXyzRgb + "element face 2\n"),
       "Only vertex elements supported"},
      {Header("ascii", 1, kXyzRgb) + "1 2 3 4 5\n", "too few fields"},
      {Header("ascii", 1, kXyzRgb) + "1 2 x 4 5 6\n", "not a real"},
      {Header("ascii", 1, kXyzRgb) + "1 2 3 4 5 300\n", "outside 0 to 255"},
      {Header("ascii", 2, kXyzRgb) + "\n1 2 3 4 5 6\n", "blank line"},
      // The declared vertex count holds for text data too.
      {Header("ascii", 3, kXyzRgb) + "1 2 3 4 5 6\n1 2 3 4 5 6\n",
       "ends after 2 of 3 vertices"},
      {Header("ascii", 1, kXyzRgb) + "1 2 3 4 5 6\n1 2 3 4 5 6\n",
       "more vertices than the 1 declared"},
      {Header("ascii", 1, kXyzRgb) + "1 2 3 4 5 6 7\n", "7 fields for 6"},
      // Headers that are not PLY headers.
      {Header("ascii", 1, kXyzRgb).substr(4) + "1 2 3 4 5 6\n",
       "not a PLY file"},
      {"ply\nformat ascii 1.0\nelement vertex 1\n" + kXyzRgb, "no end_header"},
      {Header("binary_middle_endian", 1, kXyzRgb) + "1 2 3 4 5 6\n",
       "unknown PLY format"},
      {"ply\nelement vertex 1\n" + kXyzRgb + "end_header\n1 2 3 4 5 6\n",
       "no format line"},
      {Header("ascii", 1, "property float\n" + kXyzRgb) + "0 1 2 3 4 5 6\n",
       "incomplete property line"},
      // A body shorter than announced ends with an error, not with garbage.
      {Header("binary_little_endian", 1000000000, kXyzRgb) +
           std::string(15 * 3 + 7, '\0'),
       "ends after 3 of 1000000000 vertices"},
  };
  // ADD_FAILURE records the failure without leaving the loop, so every case runs. Exceptions of
  // any type other than TextFileError are not caught here.
  for (const Case& c : kCases) {
    try {
      ReadPlyPoints(Write(c.contents));
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const TextFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << error.what();
    }
  }
  // A file that does not exist raises the same TextFileError type.
  EXPECT_THROW(ReadPlyPoints(Path("missing.ply")), TextFileError);
}

}  // namespace
}  // namespace zephal
