// The gate before the 3D views' reads: a damaged product or result is named
// damaged, whatever the reader would have done with it, and the process
// that asked goes on.

#include "gui/scene_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <osg/Geode>
#include <osg/Geometry>
#include <osgDB/WriteFile>
#include <sstream>
#include <string>
#include <vector>

#include "gui/scene_file.h"
#include "gui/scene_geometry_check.h"
#include "gui/scene_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

constexpr char kDamaged[] = "the file is damaged: ";

// A grid of `side` x `side` squares, two triangles each, as a dense product
// holds it, in the PLY format `format`.
std::string PlyGrid(const std::string& format, int side) {
  const int corners = (side + 1) * (side + 1);
  std::ostringstream mesh;
  mesh << "ply\nformat " << format << " 1.0\nelement vertex " << corners
       << "\nproperty float x\nproperty float y\nproperty float z\n"
       << "element face " << 2 * side * side
       << "\nproperty list uchar int vertex_indices\nend_header\n";
  const bool binary = format != "ascii";
  for (int i = 0; i < corners; ++i) {
    const float xyz[3] = {static_cast<float>(i % (side + 1)),
                          static_cast<float>(i / (side + 1)), 0.25f};
    if (binary) {
      mesh.write(reinterpret_cast<const char*>(xyz), sizeof(xyz));
    } else {
      mesh << xyz[0] << ' ' << xyz[1] << ' ' << xyz[2] << '\n';
    }
  }
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      const int a = row * (side + 1) + column;
      const int triangles[2][3] = {{a, a + 1, a + side + 2},
                                   {a, a + side + 2, a + side + 1}};
      for (const auto& triangle : triangles) {
        if (binary) {
          mesh.put(3);
          mesh.write(reinterpret_cast<const char*>(triangle), sizeof(triangle));
        } else {
          mesh << "3 " << triangle[0] << ' ' << triangle[1] << ' '
               << triangle[2] << '\n';
        }
      }
    }
  }
  return mesh.str();
}

// The scene of one triangle in the AT result's format.
std::string OsgbTriangle(const std::string& path) {
  EXPECT_TRUE(osgDB::writeNodeFile(*Triangle(), path));
  return path;
}

class SceneCheckTest : public TempFolderTest {
 protected:
  SceneFileRead Read(const std::string& path,
                     const SceneCheckOptions& check = SceneCheckOptions()) {
    return ReadSceneFile(QString::fromStdString(path), nullptr, check);
  }

  // Whether the read named the file damaged, in its reason and among the
  // refused files, which the view that shows no reason logs.
  static void ExpectDamaged(const SceneFileRead& read, const std::string& path,
                            const std::string& why) {
    EXPECT_EQ(read.scene, nullptr);
    EXPECT_EQ(read.reason, kDamaged + why);
    ASSERT_EQ(read.refused.size(), 1u);
    EXPECT_EQ(read.refused[0].path, path);
    EXPECT_EQ(read.refused[0].reason, read.reason);
  }

  // Replaces the first `from` in the file at `path` by `to`, of its length.
  void Damage(const std::string& path, const std::string& from,
              const std::string& to) {
    std::string bytes = Contents(path);
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    bytes.replace(at, from.size(), to);
    Write(path.substr(path.rfind('/') + 1), bytes);
  }
};

TEST_F(SceneCheckTest, EveryCutOfAPlyMeshIsNamedDamaged) {
  // OpenSceneGraph's PLY reader reads past its records in a cut file.
  for (const std::string format : {"ascii", "binary_little_endian"}) {
    // Vertex numbers of one digit: a cut within the last one leaves none.
    const std::string mesh = PlyGrid(format, 2);
    const SceneFileRead whole = Read(Write("whole.ply", mesh));
    ASSERT_NE(whole.scene, nullptr) << format << ": " << whole.reason;
    // A text file may lose its last line end and keep its last value.
    const size_t sound = format == "ascii" ? mesh.size() - 1 : mesh.size();
    for (size_t cut = 0; cut < sound; ++cut) {
      SCOPED_TRACE(format + " cut to " + std::to_string(cut));
      const std::string path = Write(
          "cut-" + format + std::to_string(cut) + ".ply", mesh.substr(0, cut));
      const SceneFileRead read = Read(path);
      EXPECT_EQ(read.scene, nullptr);
      EXPECT_EQ(read.reason.rfind(kDamaged, 0), 0u) << read.reason;
      ASSERT_EQ(read.refused.size(), 1u);
      EXPECT_EQ(read.refused[0].path, path);
    }
  }
}

TEST_F(SceneCheckTest, FilesThatEndTheReaderAreNamedDamaged) {
  // An AT result whose primitive set is of a class the reader does not
  // know (a changed byte): the reader leaves a null in the geometry and
  // then uses it.
  const std::string osgb = OsgbTriangle(Path("sfm1.osgb"));
  ASSERT_NE(Read(osgb).scene, nullptr);
  Damage(osgb, "osg::DrawArrays", "osg::DrawArrayw");
  // A product of sound layout that declares no element (the fuzzer's
  // find): the reader frees what it never allocated.
  const std::string ply =
      Write("Product1_0.ply", "ply\nformat ascii 1.0\nend_header\n");
  for (const std::string& path : {osgb, ply}) {
    SCOPED_TRACE(path);
    ExpectDamaged(Read(path), path,
                  "OpenSceneGraph's reader ended by signal 11 (Segmentation "
                  "fault) on it");
  }
}

TEST_F(SceneCheckTest, ASceneThatDrawsWhatItDoesNotHoldIsNamedDamaged) {
  // A product whose facet lost a vertex (the fuzzer's find): the reader
  // reads it well, but names a vertex past those it holds, which the view
  // would read when it draws.
  const std::string path =
      Write("Product1_0.stl",
            "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
            "vertex 1 0 0\nendloop\nendfacet\nendsolid s\n");
  ExpectDamaged(Read(path), path, "a geometry draws vertex 2 of 2");
}

TEST_F(SceneCheckTest, AnOsgbThatTheReaderNeverFinishesIsNamedDamaged) {
  // The vertex array's name, which it has not, given a length of 2 (its
  // block's size, its number, the name's length): the reader reads on out
  // of step, allocating as it goes, without end.
  const std::string path = OsgbTriangle(Path("sfm1.osgb"));
  const std::string array = "osg::Vec3Array";
  Damage(path, array + std::string("\x7d\0\0\0\0\0\0\0\x05\0\0\0\0", 13),
         array + std::string("\x7d\0\0\0\0\0\0\0\x05\0\0\0\x02", 13));
  SceneCheckOptions check;
  check.time_limit_ms = 1000;
  check.time_limit_ms_per_mb = 0;
  ExpectDamaged(Read(path, check), path,
                "OpenSceneGraph's reader did not finish it within 1 s");
}

TEST_F(SceneCheckTest, HowTheTrialReadEndsDecides) {
  // Stand-ins for the trial reader, each ending as a reader may.
  const std::string path = OsgbTriangle(Path("sfm1.osgb"));
  struct Case {
    std::string script;
    int64_t time_limit_ms;
    const char* reason;  // empty: the scene is read
  };
  const std::string reader =
      "exec '" + SceneCheckProgramBesideThis() + "' \"$@\"";
  const Case kCases[] = {
      {reader, 60000, ""},
      // It gets the file's descriptor, at the file's start.
      {"test \"$(head -c 4 <&\"$1\" | od -An -tx1)\" = "
       "\"$(head -c 4 \"$2\" | od -An -tx1)\" || exit 4\n" +
           reader,
       60000, ""},
      {"exit 0", 60000, "cannot read the scene read apart from the window"},
      {"kill -ABRT $$", 60000,
       "the file is damaged: OpenSceneGraph's reader ended by signal 6 "
       "(Aborted) on it"},
      {"exit 3", 60000,
       "the file is damaged: OpenSceneGraph's reader failed on it (exit code "
       "3)"},
      {"exit 5", 60000,
       "cannot read it apart from the window: the reading program could not "
       "hand over what it read"},
      {"exec sleep 60", 0,
       "the file is damaged: OpenSceneGraph's reader did not finish it "
       "within 0 s"},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].script);
    SceneCheckOptions check;
    check.program = Write("reader" + std::to_string(i),
                          "#!/bin/sh\n" + kCases[i].script + "\n");
    ASSERT_EQ(chmod(check.program.c_str(), 0700), 0);
    check.time_limit_ms = kCases[i].time_limit_ms;
    check.time_limit_ms_per_mb = 0;
    const SceneFileRead read = Read(path, check);
    EXPECT_EQ(read.reason, kCases[i].reason);
    EXPECT_EQ(read.scene == nullptr, *kCases[i].reason != '\0');
    if (read.scene != nullptr) {
      EXPECT_EQ(SceneGeometryFault(*read.scene), "");
    }
  }
  SceneCheckOptions missing;
  missing.program = Path("no-reader");
  EXPECT_EQ(Read(path, missing).reason,
            "cannot read it apart from the window: cannot start \"" +
                Path("no-reader") + "\": No such file or directory");
}

}  // namespace
}  // namespace zephal
