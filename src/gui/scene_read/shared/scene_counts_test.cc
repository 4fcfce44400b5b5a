// What an OBJ model holds, counted before its reader reads it, and the
// faces that name what the model does not hold.

#include "gui/scene_read/shared/scene_counts.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace zephal {
namespace {

// A file in memory holding `text`, open for reading; -1 when it cannot be
// made.
int ModelFile(const std::string& text) {
  const int file = memfd_create("model.obj", MFD_CLOEXEC);
  if (file < 0) return -1;
  if (write(file, text.data(), text.size()) !=
      static_cast<ssize_t>(text.size())) {
    close(file);
    return -1;
  }
  return file;
}

ObjCounts CountsOf(const std::string& text) {
  const int file = ModelFile(text);
  EXPECT_GE(file, 0);
  const ObjCounts counts = CountObjModel(file);
  close(file);
  return counts;
}

TEST(ObjCountsTest, EachLineIsCountedByWhatItDeclares) {
  const ObjCounts counts = CountsOf(
      "# a model\n"
      "mtllib model.mtl\n"
      "o part\n"
      "v 0 0 0\n"
      "  v 1 0 0\r\n"
      "v\t0 1 0\n"
      "v 1 1 0 # the fourth\n"
      "vt 0 0\nvt 1 0\nvt 0 1\n"
      "vn 0 0 1\n"
      "g side\n"
      "usemtl red\n"
      "s 1\n"
      "f 1/1/1 2/2/1 3/3/1\n"
      "f 2//1 4//1 3//1 # a comment\n"
      "f -4 -3 \\\n -2 -1\n"
      "f 1 2 4 3 1 2\n"
      "l 1 2\n"
      "p 4\n"
      "vp 0.5\n"
      "fo 1 2 3\n"
      "f 1 2 3");
  EXPECT_EQ(counts.fault, "");
  EXPECT_EQ(counts.vertices, 4);
  EXPECT_EQ(counts.texture_coordinates, 3);
  EXPECT_EQ(counts.normals, 1);
  EXPECT_EQ(counts.faces, 7);
  EXPECT_EQ(counts.face_corners, 3 + 3 + 4 + 6 + 2 + 1 + 3);
  EXPECT_EQ(counts.polygons, 1);
  EXPECT_EQ(counts.objects, 4);
}

TEST(ObjCountsTest, AModelLongerThanOneReadIsCountedWhole) {
  // Lines that cross the counter's reads, and one longer than a read.
  std::string model = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int i = 0; i < 30000; ++i) model += "f 1 2 3\n";
  model += "f";
  for (int i = 0; i < 40000; ++i) model += " 1";
  model += "\n";
  const ObjCounts counts = CountsOf(model);
  EXPECT_EQ(counts.fault, "");
  EXPECT_EQ(counts.faces, 30001);
  EXPECT_EQ(counts.face_corners, 30000 * 3 + 40000);
  EXPECT_EQ(counts.polygons, 1);
}

TEST(ObjCountsTest, AFaceNamingWhatTheModelDoesNotHoldIsAFault) {
  const std::string kFour = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\n";
  struct Case {
    const char* faces;
    const char* fault;
  };
  const Case kCases[] = {
      {"f 1 2 300000000\n",
       "a face names vertex 300000000 of the 4 it declares"},
      {"f 1 2 5\n", "a face names vertex 5 of the 4 it declares"},
      {"f 0 1 2\n", "a face names vertex 0 of the 4 it declares"},
      {"f -1 -2 -5\n", "a face names vertex -5 of the 4 it declares"},
      {"f 1/1 2/2 3/1\n",
       "a face names texture coordinate 2 of the 1 it declares"},
      {"f 1//1 2//1 3//1\n", "a face names normal 1 of the 0 it declares"},
      {"l 1 99999999999999999999999\n",
       "a face names vertex 1125899906842624 of the 4 it declares"},
      // Counted back, a face names only what is declared before it.
      {"f -1 -2 -3\nv 2 2 0\nf -6 -1 -2\n",
       "a face names vertex -6 of the 5 it declares"},
      // Counted from the start, it may name what is declared after it.
      {"f 1 2 5\nv 2 2 0\n", ""},
      {"f 4/1 3/1 2/1\n", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.faces);
    EXPECT_EQ(CountsOf(kFour + c.faces).fault, c.fault);
  }
}

}  // namespace
}  // namespace zephal
