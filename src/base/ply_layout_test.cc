/*
 * Tests PlyLayoutFault on in-memory streams. A two-triangle mesh built in each of the three
 * formats must pass, every shorter prefix of it must fail, and a table of malformed headers and
 * bodies must give each exact fault text. The mesh puts an extra double element before the
 * vertices and a flags value after each face's vertex list, so cuts are checked across elements
 * and after lists.
 */
#include "base/ply_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

namespace zephal {
namespace {

std::string Fault(const std::string& contents) {
  std::istringstream file(contents);
  return PlyLayoutFault(file);
}

template <typename T>
std::string Bytes(T value, bool big_endian) {
  // Copies the value's bytes as they lie in memory. The reversal gives big-endian order on a
  // little-endian host, which the binary cases assume.
  std::string bytes(sizeof(T), '\0');
  std::memcpy(&bytes[0], &value, sizeof(T));
  if (big_endian) std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// The last record ends in a value no cut keeps: a cut within a number can
// leave a number.
const char kMeshHeader[] =
    "element extra 1\nproperty double w\nelement vertex 4\nproperty float "
    "x\nproperty float y\nproperty float z\n"
    "property uchar red\nproperty uchar green\nproperty uchar blue\n"
    "element face 2\nproperty list uchar int vertex_indices\n"
    "property short flags\nend_header\n";

// A square of two triangles, as a dense product holds it, in `format`.
std::string Mesh(const std::string& format) {
  std::string mesh = "ply\nformat " + format +
                     " 1.0\ncomment from the dense run\n" + kMeshHeader;
  // One line per record: the extra element's 0.5, four vertices, then two faces, each with count
  // 3, three vertex numbers and flags 7.
  if (format == "ascii") {
    return mesh + "0.5\n" +
           "0 0 0 255 0 0\n1 0 0 0 255 0\n1 1 0 0 0 255\n0 1 0 9 9 9\n"
           "3 0 1 2 7\n3 0 2 3 7\n";
  }
  const bool big = format == "binary_big_endian";
  // The binary records mirror the text ones: an 8-byte double, then for each vertex three 4-byte
  // floats and the colour bytes 1, 2, 3.
  mesh += Bytes(0.5, big);
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& corner : corners) {
    mesh += Bytes(corner[0], big) + Bytes(corner[1], big) + Bytes(0.f, big) +
            "\x01\x02\x03";
  }
  // third selects the two triangles, with vertices 0 1 2 and 0 2 3. Each is led by a uchar count
  // of 3 and followed by an int16 flags value.
  for (const int third : {1, 3}) {
    mesh += '\x03' + Bytes(0, big) + Bytes(third == 1 ? 1 : 2, big) +
            Bytes(third == 1 ? 2 : 3, big) + Bytes<int16_t>(7, big);
  }
  return mesh;
}

const char* const kFormats[] = {"ascii", "binary_little_endian",
                                "binary_big_endian"};

TEST(PlyLayout, SoundMeshesPassInEveryFormat) {
  for (const char* format : kFormats) {
    EXPECT_EQ(Fault(Mesh(format)), "") << format;
    // What follows the last record is not looked at.
    EXPECT_EQ(Fault(Mesh(format) + "\n\n"), "") << format;
  }
}

TEST(PlyLayout, EveryCutOfAMeshIsAFault) {
  for (const char* format : kFormats) {
    const std::string mesh = Mesh(format);
    // A text file may lose its last line end and keep its last value.
    const size_t sound =
        std::string(format) == "ascii" ? mesh.size() - 1 : mesh.size();
    // Every shorter prefix, starting from the empty stream, must give some fault.
    for (size_t cut = 0; cut < sound; ++cut) {
      SCOPED_TRACE(std::string(format) + " cut to " + std::to_string(cut));
      EXPECT_NE(Fault(mesh.substr(0, cut)), "");
    }
  }
}

TEST(PlyLayout, FaultsNameWhatIsWrong) {
  const std::string ascii = "ply\nformat ascii 1.0\n";
  const std::string binary = "ply\nformat binary_little_endian 1.0\n";
  // Two vertices of one float each, and one face whose vertex_indices are checked against them.
  const std::string vertices =
      "element vertex 2\nproperty float x\nelement face 1\n"
      "property list uchar int vertex_indices\nend_header\n";
  struct Case {
    std::string contents;
    std::string fault;
  };
  // Faults are matched exactly. In the count case, nine bytes hold two whole 4-byte vertices, so
  // the data ends in record 2, shown as "vertex 3". In the binary face cases, 8 zero bytes are the
  // two float x vertices; after them a count of 3 finds only two ints, a char count 0xff reads as
  // -1, and a single vertex number 2 lies outside vertices 0 and 1.
  const Case kCases[] = {
      {"plx\n", "not a PLY file: the first line is not \"ply\""},
      {"ply\nelement vertex 0\nend_header\n", "the header has no format line"},
      {"ply\nformat binary_middle_endian 1.0\nend_header\n",
       "unknown PLY format \"format binary_middle_endian 1.0\""},
      {ascii + "element vertex 2\n", "the header has no end_header line"},
      {ascii + "end_header\n", "the header declares no element"},
      {ascii + "comment x\nend_header\n", "the header declares no element"},
      {ascii + "property float x\nend_header\n",
       "the header line \"property float x\" comes before any element"},
      {ascii + "element vertex 1\nproperty real x\nend_header\n",
       "the header line \"property real x\" names no PLY type"},
      {ascii + "element face 1\nproperty list float int v\nend_header\n",
       "the list property \"property list float int v\" has a count of real "
       "type"},
      {ascii + "element vertex 2147483648\nend_header\n",
       "the element line \"element vertex 2147483648\" gives no count of at "
       "most 2147483647"},
      {ascii + "element vertex -1\nend_header\n",
       "the element line \"element vertex -1\" gives no count of at most "
       "2147483647"},
      {ascii + "elephant 1\nend_header\n",
       "the header line \"elephant 1\" is no PLY header line"},
      {ascii + "comment " + std::string(5000, 'x') + "\n",
       "the header holds a line longer than 4096 bytes"},
      // Counts the file cannot hold.
      {binary + "element vertex 2147483647\nproperty float x\nend_header\n" +
           std::string(9, '\0'),
       "the data ends in vertex 3 of 2147483647"},
      {ascii + vertices + "0\n1\n3 0 1\n", "face 1 of 1 has too few values"},
      {ascii + vertices + "0\n\n3 0 1 1\n", "vertex 2 of 2 has too few values"},
      {ascii + vertices + "0\n1\n", "the data ends before face 1 of 1"},
      {ascii + vertices + "0\n1\n-3 0 1 1\n",
       "face 1 of 1 has a list of \"-3\" items"},
      {binary + vertices + std::string(8, '\0') + "\x03" +
           std::string(4 * 2, '\0'),
       "the data ends in face 1 of 1"},
      {binary + "element face 1\nproperty list char int v\nend_header\n\xff",
       "face 1 of 1 has a list of -1 items"},
      // A face names vertices of the file.
      {ascii + vertices + "0\n1\n3 0 1 2\n", "face 1 of 1 names vertex 2 of 2"},
      {ascii + vertices + "0\n1\n3 0 -1 1\n",
       "face 1 of 1 names vertex -1 of 2"},
      {ascii + vertices + "0\n1\n3 0 1 x\n", "face 1 of 1 names vertex \"x\""},
      {binary + vertices + std::string(8, '\0') + "\x01" + Bytes(2, false),
       "face 1 of 1 names vertex 2 of 2"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Fault(c.contents), c.fault) << c.contents;
  }
}

}  // namespace
}  // namespace zephal
