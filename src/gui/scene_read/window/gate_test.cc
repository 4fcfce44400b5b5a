// The gate before the 3D views' reads: a damaged product or result is named
// damaged, whatever the reader would have done with it, and the process
// that asked goes on.

#include "gui/scene_read/window/gate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <csignal>
#include <cstring>
#include <osg/Geode>
#include <osg/Geometry>
#include <osgDB/WriteFile>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gui/scene_read/reader/geometry_fault_test_helper.h"
#include "gui/scene_read/shared/sanitized_build.h"
#include "gui/scene_read/window/read_file.h"
#include "gui/scene_read/window/read_share.h"
#include "gui/scene_read/window/test_scenes.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

constexpr int64_t kMegabyte = 1 << 20;

constexpr char kDamaged[] = "the file is damaged: ";
// What a reader that took memory past what a file can need without reading
// any more of it is told, as a regular expression.
constexpr char kRunaway[] =
    "OpenSceneGraph's reader went on taking memory past the [0-9]+ MB that "
    "the file and what it holds can need without reading any more of it";
// What a read that needed more memory than the reads' share of the machine
// left it is told: the share's figure, nothing of the file.
constexpr char kMemoryShort[] =
    "读取已停止：读取它所需的内存超过了本机留给读取的[0-9]+ "
    "MB（同时进行的所有读取共用这些内存）";

// How a reader that the fault would end by `signal` ends: under the
// sanitizers, which report the fault first, by an abort.
std::string CrashOf(int signal) {
  const int ending = kSanitizedBuild ? SIGABRT : signal;
  return "OpenSceneGraph's reader ended by signal " + std::to_string(ending) +
         " (" + strsignal(ending) + ") on it";
}

// `text` as a regular expression that matches it alone.
std::string Quoted(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"),
                            R"(\$&)");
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
  // refused files, which the view that shows no reason logs; `why` is a
  // regular expression.
  static void ExpectDamaged(const SceneFileRead& read, const std::string& path,
                            const std::string& why) {
    EXPECT_EQ(read.scene, nullptr);
    EXPECT_TRUE(std::regex_match(read.reason, std::regex(kDamaged + why)))
        << read.reason;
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
  ExpectDamaged(Read(osgb), osgb, Quoted(CrashOf(SIGSEGV)));
  // A product that declares no element (the fuzzer's find): the reader
  // frees what it never allocated, which ends it or not as the process's
  // memory lies; it never gets the file.
  const std::string ply =
      Write("Product1_0.ply", "ply\nformat ascii 1.0\nend_header\n");
  ExpectDamaged(Read(ply), ply, "the header declares no element");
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
  ExpectDamaged(Read(path), path, kRunaway);
}

TEST_F(SceneCheckTest, HowTheReadingProcessEndsDecides) {
  // Stand-ins for the reading program, each ending as a reader may.
  const std::string path = OsgbTriangle(Path("sfm1.osgb"));
  struct Case {
    std::string script;
    int64_t stall_cpu_ms;
    std::string reason;  // a regular expression; empty: the scene is read
  };
  const std::string reader =
      "exec '" + SceneCheckProgramBesideThis() + "' \"$@\"";
  const Case kCases[] = {
      {reader, 2000, ""},
      // It is told the process whose end ends it.
      {"test \"$2\" = \"$PPID\" || exit 4\n" + reader, 2000, ""},
      {"exit 0", 2000, "cannot read the scene read apart from the window"},
      // It says what no reading program says (bash takes a descriptor
      // above 9).
      {"exec bash -c 'printf garbage >&\"$1\"; exec sleep 60' bash \"$@\"",
       2000, "cannot read the scene read apart from the window"},
      {"kill -ABRT $$", 2000,
       "the file is damaged: OpenSceneGraph's reader ended by signal 6 "
       "\\(Aborted\\) on it"},
      {"exit 3", 2000,
       "the file is damaged: OpenSceneGraph's reader failed on it \\(exit "
       "code 3\\)"},
      {"exit 5", 2000,
       "cannot read it apart from the window: the reading program could not "
       "hand over what it read"},
      // Its allocation failed past what the share left it.
      {"exit 7", 2000, kMemoryShort},
      // Killed by a user, or by the system short of memory: nothing said
      // of the file.
      {"kill -KILL $$", 2000,
       "cannot read it apart from the window: the reading program was "
       "killed"},
      // It spins, never reading nor allocating.
      {"while :; do :; done", 300,
       "the file is damaged: OpenSceneGraph's reader went on for 0.3 s of "
       "its processor time without getting further in it"},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].script);
    SceneCheckOptions check;
    check.program = Write("reader" + std::to_string(i),
                          "#!/bin/sh\n" + kCases[i].script + "\n");
    ASSERT_EQ(chmod(check.program.c_str(), 0700), 0);
    check.stall_cpu_ms = kCases[i].stall_cpu_ms;
    const SceneFileRead read = Read(path, check);
    EXPECT_TRUE(std::regex_match(read.reason, std::regex(kCases[i].reason)))
        << read.reason;
    EXPECT_EQ(read.scene == nullptr, !kCases[i].reason.empty());
    if (read.scene != nullptr) {
      EXPECT_EQ(SceneGeometryFault(*read.scene), "");
      continue;
    }
    // The view that shows no reason of its own names the file all the
    // same, whether or not it is blamed.
    ASSERT_EQ(read.refused.size(), 1u);
    EXPECT_EQ(read.refused[0].path, path);
    EXPECT_EQ(read.refused[0].reason, read.reason);
  }
  SceneCheckOptions missing;
  missing.program = Path("no-reader");
  EXPECT_EQ(Read(path, missing).reason,
            "cannot read it apart from the window: cannot start \"" +
                Path("no-reader") + "\": No such file or directory");
}

TEST_F(SceneCheckTest, AReadStopsAtTheShareWhateverTheFileClaims) {
  // Stand-ins for readers that take 96 MB as they read the file, which no
  // allowance stops (nor their limit on their data, twice the share: the
  // window's watch stops them), or ask for 512 MB at once (a damaged count
  // makes a reader ask for any amount), beside a share of 64 MB: named with
  // the share's figure, the file neither blamed nor called sound. The same
  // when the file claims inside what may take 4096 MB: its read is allowed
  // that before it counts as gone astray, never past the share.
  SceneReadShare small([] { return MachineMemory{128 * kMegabyte, -1}; });
  SceneReadShare large([] { return MachineMemory{4096 * kMegabyte, -1}; });
  for (const char* name : {"growreading-scene.osgb", "reserve512-scene.osgb",
                           "claim-growreading-scene.osgb"}) {
    SCOPED_TRACE(name);
    const std::string path = OsgbTriangle(Path(name));
    SceneCheckOptions check;
    check.program = ZEPHAL_FAKE_SCENE_READER;
    check.share = &small;
    const SceneFileRead read = Read(path, check);
    if (kSanitizedBuild && std::string(name).rfind("reserve", 0) == 0) {
      // The sanitizers' builds set no limit on the data: nothing to see.
      EXPECT_NE(read.scene, nullptr) << read.reason;
      continue;
    }
    EXPECT_EQ(read.scene, nullptr);
    EXPECT_EQ(read.reason, SceneReadMemoryShortReason(64));
    EXPECT_TRUE(std::regex_match(read.reason, std::regex(kMemoryShort)));
    EXPECT_EQ(read.reason.find("损坏"), std::string::npos);
    ASSERT_EQ(read.refused.size(), 1u);
    EXPECT_EQ(read.refused[0].reason, read.reason);
    // Within a larger share, it is read.
    check.share = &large;
    EXPECT_NE(Read(path, check).scene, nullptr);
  }
}

TEST_F(SceneCheckTest, NoReadGoesOnWhileTheMachineLiesBelowItsFloor) {
  // A machine of 64 GB that spares 64 MB, far below the eighth of it kept
  // for the user's other programs: a read that takes memory is stopped,
  // however little, and named with what the reads were left.
  SceneReadShare below([] {
    return MachineMemory{64 * kMegabyte, 64 * 1024 * kMegabyte};
  });
  SceneCheckOptions check;
  check.program = ZEPHAL_FAKE_SCENE_READER;
  check.share = &below;
  const std::string path = OsgbTriangle(Path("growreading-scene.osgb"));
  const SceneFileRead read = Read(path, check);
  EXPECT_EQ(read.scene, nullptr);
  EXPECT_EQ(read.reason, SceneReadMemoryShortReason(0));
  ASSERT_EQ(read.refused.size(), 1u);
  EXPECT_EQ(read.refused[0].reason, read.reason);
}

}  // namespace
}  // namespace zephal
