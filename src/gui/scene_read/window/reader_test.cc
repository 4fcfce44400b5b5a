// The window's reading processes as its reads meet them: kept from one
// read to the next, one for each read going on, stopped at once when a
// read is cancelled, never for the time a read takes, and leaving nothing
// behind however they end.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/NodeVisitor>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/child_process.h"
#include "gui/scene_read/shared/reader_test_helpers.h"
#include "gui/scene_read/window/gate.h"
#include "gui/scene_read/window/read_file.h"
#include "gui/scene_read/window/test_scenes.h"
#include "util/file_opening.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using std::chrono::steady_clock;

// The vertices every geometry below a node draws, each as often as its
// primitives name it: the same however the window splits a geometry.
class VertexCount : public osg::NodeVisitor {
 public:
  VertexCount() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
  void apply(osg::Drawable& drawable) override {
    const osg::Geometry* geometry = drawable.asGeometry();
    if (geometry == nullptr) return;
    for (unsigned int i = 0; i < geometry->getNumPrimitiveSets(); ++i) {
      count += geometry->getPrimitiveSet(i)->getNumIndices();
    }
  }
  unsigned int count = 0;
};

unsigned int VerticesOf(osg::Node* scene) {
  VertexCount count;
  if (scene != nullptr) scene->accept(count);
  return count.count;
}

// The bound of a wait for what a reading process will do: only a hang
// outlasts it, never a busy machine.
constexpr auto kHangBound = std::chrono::minutes(1);

// Whether the process `pid` has ended (or is a zombie), waiting for it up
// to a minute.
bool HasEnded(pid_t pid) {
  const auto bound = steady_clock::now() + kHangBound;
  while (steady_clock::now() < bound) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    for (int i = 0; i < 3 && stat >> field; ++i) {
    }
    if (!stat || field == "Z") return true;
    usleep(10000);
  }
  return false;
}

// The state and the parent of the process named `name` in /proc; a parent
// of 0 when it is gone.
std::pair<char, pid_t> StateOf(const std::string& name) {
  std::ifstream stat("/proc/" + name + "/stat");
  std::string status;
  std::getline(stat, status);
  // The name in parentheses may hold blanks; the state and the parent
  // follow its closing one.
  std::istringstream fields(status.substr(status.rfind(')') + 1));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  return {state, parent};
}

// Whether the process named `name` in /proc holds `file` open.
bool HoldsOpen(const std::string& name, const std::string& file) {
  boost::system::error_code error;
  for (boost::filesystem::directory_iterator
           descriptor(boost::filesystem::path("/proc") / name / "fd", error),
       end;
       !error && descriptor != end; descriptor.increment(error)) {
    if (boost::filesystem::read_symlink(descriptor->path(), error).string() ==
        file) {
      return true;
    }
  }
  return false;
}

// Holds the reading process that holds the file at `path` open (a process
// started by this one, which gets the file's descriptor from the window)
// where it is, stopped, so that its read cannot end by itself, for as long
// as the object lives or a minute at most; its process id in `pid` (0 when
// none was found within a minute). A process this one forks holds its
// descriptors until it runs its own program: one stopped before, or as it
// ran it, is let go again.
class HeldReader {
 public:
  explicit HeldReader(const std::string& path) {
    const std::string file = boost::filesystem::canonical(path).string();
    const boost::filesystem::path own_program =
        boost::filesystem::read_symlink("/proc/self/exe");
    for (const auto bound = steady_clock::now() + kHangBound;
         pid_ == 0 && steady_clock::now() < bound; usleep(1000)) {
      for (const auto& process :
           boost::filesystem::directory_iterator("/proc")) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            StateOf(name).second != getpid() || !HoldsOpen(name, file)) {
          continue;
        }
        const pid_t pid = std::stoi(name);
        kill(pid, SIGSTOP);
        // Until it stopped, or ended.
        for (char state = StateOf(name).first;
             state != 'T' && state != 'Z' && state != 0 &&
             steady_clock::now() < bound;
             state = StateOf(name).first) {
          usleep(1000);
        }
        boost::system::error_code error;
        if (HoldsOpen(name, file) &&
            boost::filesystem::read_symlink(process.path() / "exe", error) !=
                own_program &&
            !error) {
          pid_ = pid;
          break;
        }
        kill(pid, SIGCONT);
      }
    }
    // A read that the test leaves running is let go after the bound, so
    // that it fails rather than hangs.
    release_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      released_.wait_for(lock, kHangBound, [this] { return gone_; });
      if (pid_ > 0) kill(pid_, SIGCONT);
    });
  }
  ~HeldReader() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      gone_ = true;
    }
    released_.notify_all();
    release_.join();
  }
  HeldReader(const HeldReader&) = delete;
  HeldReader& operator=(const HeldReader&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
  bool gone_ = false;
  std::thread release_;
};

class SceneReaderTest : public TempFolderTest {
 protected:
  // The tests' stand-in of the reading program
  // (gui/scene_read/reader/fake_reader_main.cc).
  static SceneCheckOptions Fake() {
    SceneCheckOptions check;
    check.program = ZEPHAL_FAKE_SCENE_READER;
    return check;
  }

  static SceneFileRead Read(const std::string& path,
                            const SceneCheckOptions& check,
                            const SceneReadCancel* cancel = nullptr) {
    return ReadSceneFile(QString::fromStdString(path), nullptr, check, cancel);
  }

  // A scene of one triangle at `name`; its path.
  std::string Triangle(const std::string& name) {
    EXPECT_TRUE(osgDB::writeNodeFile(*zephal::Triangle(), Path(name)));
    return Path(name);
  }

  // A program that runs the shell's `lines`; its path.
  std::string Script(const std::string& name, const std::string& lines) {
    const std::string path = Write(name, "#!/bin/sh\n" + lines + "\n");
    EXPECT_EQ(chmod(path.c_str(), 0700), 0);
    return path;
  }
};

TEST_F(SceneReaderTest, ASoundFileIsReadHoweverBusyTheMachineIs) {
  // The reading process shares one processor with three programs that
  // never stop: it spends 600 ms of its own time without progress (as a
  // reader computes over what it read), which take over a second by the
  // clock, and then reads a mesh.
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &allowed)) ++cpu;
  const std::string pinned = "/usr/bin/taskset -c " + std::to_string(cpu);
  std::vector<std::unique_ptr<ChildProcess>> busy;
  for (int i = 0; i < 3; ++i) {
    busy.push_back(ChildProcess::Spawn(
        "/bin/sh",
        {"sh", "-c", "exec " + pinned + " sh -c 'while :; do :; done'"}));
    ASSERT_NE(busy.back(), nullptr);
  }
  SceneCheckOptions check;
  check.program = Script("pinned", "exec " + pinned + " '" +
                                       ZEPHAL_FAKE_SCENE_READER + "' \"$@\"");
  check.stall_cpu_ms = 1000;
  const std::string mesh =
      Write("burn600-mesh.ply", PlyGrid("binary_little_endian", 300));
  const auto start = steady_clock::now();
  const SceneFileRead read = Read(mesh, check);
  ASSERT_NE(read.scene, nullptr) << read.reason;
  EXPECT_EQ(read.reason, "");
  EXPECT_EQ(VerticesOf(read.scene.get()), 6u * 300u * 300u);
  // The machine was as busy as meant.
  EXPECT_GT(steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(SceneReaderTest, ACancelledReadEndsAtOnceAndTheNextIsRead) {
  // A reader that waits a minute, and the reading program in the middle
  // of a large mesh, each held where it is (stopped) so that its read can
  // end only by the cancel: each read ends as soon as it is cancelled,
  // its process killed, not when the reader lets go of it a minute later.
  struct Case {
    std::string program;
    std::string file;
  };
  const Case kCases[] = {
      {ZEPHAL_FAKE_SCENE_READER, Triangle("wait60000-scene.osgb")},
      {SceneCheckProgramBesideThis(),
       Write("mesh.ply", PlyGrid("binary_little_endian", 700))},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    SceneCheckOptions check;
    check.program = c.program;
    SceneReadCancel cancel;
    steady_clock::time_point cancelled;
    std::unique_ptr<HeldReader> held;
    std::thread canceller([&] {
      held = std::make_unique<HeldReader>(c.file);
      cancelled = steady_clock::now();
      cancel.Cancel();
    });
    const SceneFileRead read = Read(c.file, check, &cancel);
    const auto ended = steady_clock::now();
    canceller.join();
    ASSERT_GT(held->pid(), 0);
    EXPECT_TRUE(read.cancelled);
    EXPECT_EQ(read.scene, nullptr);
    EXPECT_EQ(read.reason, kSceneReadCancelledReason);
    EXPECT_TRUE(read.refused.empty());
    EXPECT_LT(ended - cancelled, kHangBound)
        << std::chrono::duration<double>(ended - cancelled).count() << " s";
    EXPECT_TRUE(HasEnded(held->pid()));
    held.reset();
    const SceneFileRead next = Read(Triangle("scene.osgb"), check);
    EXPECT_NE(next.scene, nullptr) << next.reason;
  }
}

TEST_F(SceneReaderTest, NoReadWaitsForAnother) {
  // One read waits ten minutes in its process; another goes on meanwhile
  // in a process of its own, well before.
  const std::string waiting = Triangle("wait600000-scene.osgb");
  SceneReadCancel cancel;
  SceneFileRead waiting_read;
  std::thread waiter([&] { waiting_read = Read(waiting, Fake(), &cancel); });
  ASSERT_NE(StandInReaderOf(waiting), 0);
  std::future<SceneFileRead> other = std::async(
      std::launch::async, [&] { return Read(Triangle("scene.osgb"), Fake()); });
  const bool read_meanwhile =
      other.wait_for(kHangBound) == std::future_status::ready;
  cancel.Cancel();
  waiter.join();
  ASSERT_TRUE(read_meanwhile);
  EXPECT_NE(other.get().scene, nullptr);
  EXPECT_TRUE(waiting_read.cancelled);
}

TEST_F(SceneReaderTest, AProcessReadsFileAfterFileAndIsReplacedWhenItEnds) {
  // Each start of the reading process is counted.
  SceneCheckOptions check;
  check.program =
      Script("counted", "echo started >> '" + Path("starts") + "'\nexec '" +
                            ZEPHAL_FAKE_SCENE_READER + "' \"$@\"");
  for (int i = 0; i < 5; ++i) {
    const std::string scene = Triangle("scene" + std::to_string(i) + ".osgb");
    ASSERT_NE(Read(scene, check).scene, nullptr);
  }
  // One process read them, and one more stands ready (or is starting).
  const std::string starts = Contents(Path("starts"));
  EXPECT_LE(std::count(starts.begin(), starts.end(), '\n'), 2) << starts;
  // A file on which a process that had read before ends is read again in
  // a fresh one, where it reads well: the process may have been left
  // damaged by an earlier file.
  const std::string warm_crash = Triangle("crash-if-warm-scene.osgb");
  const SceneFileRead read = Read(warm_crash, check);
  EXPECT_NE(read.scene, nullptr) << read.reason;
  // The next read is read, by the process started for that file.
  EXPECT_NE(Read(Triangle("next.osgb"), check).scene, nullptr);
}

TEST_F(SceneReaderTest, NothingOfAReadIsLeftInTheTemporaryFolder) {
  // A program started under this temporary folder reads a PLY and an STL
  // mesh (whose readers take a name), a textured OBJ model (whose
  // material file and texture reach the reader by name), a PLY mesh on
  // which the reader crashes, and a large mesh whose read is cancelled.
  const std::string temporary = Path("tmp");
  ASSERT_TRUE(boost::filesystem::create_directory(temporary));
  const TemporaryFolderAs temporary_folder(temporary);
  SceneCheckOptions check;
  check.program =
      Script("reader", "exec '" + SceneCheckProgramBesideThis() + "' \"$@\"");
  ASSERT_TRUE(osgDB::writeNodeFile(*zephal::Triangle(), Path("mesh.stl")));
  Write("model.mtl", "newmtl red\nKd 1 0 0\nmap_Kd tex.png\n");
  osg::ref_ptr<osg::Image> texture = new osg::Image;
  texture->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
  ASSERT_TRUE(osgDB::writeImageFile(*texture, Path("tex.png")));
  const std::string obj = Write(
      "model.obj",
      "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
      "usemtl red\nf 1/1 2/2 3/3\n");
  for (const std::string& path :
       {Write("mesh.ply", PlyGrid("ascii", 2)), Path("mesh.stl"), obj}) {
    SCOPED_TRACE(path);
    EXPECT_NE(Read(path, check).scene, nullptr);
  }
  const std::string crash =
      Write("Product1_0.ply", "ply\nformat ascii 1.0\nend_header\n");
  EXPECT_EQ(Read(crash, check).scene, nullptr);
  // The large mesh's reader is held in the middle of its read, and the read
  // cancelled.
  const std::string large =
      Write("large.ply", PlyGrid("binary_little_endian", 700));
  SceneReadCancel cancel;
  std::unique_ptr<HeldReader> held;
  std::thread canceller([&] {
    held = std::make_unique<HeldReader>(large);
    cancel.Cancel();
  });
  const SceneFileRead cancelled = Read(large, check, &cancel);
  canceller.join();
  ASSERT_GT(held->pid(), 0);
  EXPECT_TRUE(cancelled.cancelled);
  // The processes killed have ended.
  EXPECT_TRUE(HasEnded(held->pid()));
  held.reset();
  EXPECT_EQ(FileNamesIn(temporary), std::vector<std::string>());
}

TEST_F(SceneReaderTest, TheFileReadIsTheOneOpenedWhateverItsNameLeadsToSince) {
  // The window opens the file under the rule; another file is put at its
  // name since, and the descriptor was read from already.
  const std::string path = Triangle("sfm1.osgb");
  std::string reason;
  const int descriptor = OpenFileToRead(path, &reason);
  ASSERT_GE(descriptor, 0) << reason;
  char start[16];
  ASSERT_EQ(read(descriptor, start, sizeof(start)),
            static_cast<ssize_t>(sizeof(start)));
  osg::ref_ptr<osg::Group> two = new osg::Group;
  two->addChild(zephal::Triangle().get());
  two->addChild(zephal::Triangle().get());
  ASSERT_TRUE(osgDB::writeNodeFile(*two, Path("other.osgb")));
  ASSERT_EQ(rename(Path("other.osgb").c_str(), path.c_str()), 0);
  const SceneFileRead read = ReadSceneApart(descriptor, path, "", Fake());
  close(descriptor);
  ASSERT_NE(read.scene, nullptr) << read.reason;
  EXPECT_EQ(VerticesOf(read.scene.get()), 3u);
}

TEST_F(SceneReaderTest, AModelMayTakeTheMemoryOfEachNamingOfItsTexture) {
  // Six materials name one texture whose pixels take more than any read
  // may take without it; the reader decodes it once for each.
  constexpr int kSide = 3000;
  constexpr int kMaterials = 6;
  osg::ref_ptr<osg::Image> texture = new osg::Image;
  texture->allocateImage(kSide, kSide, 1, GL_RGB, GL_UNSIGNED_BYTE);
  std::fill(texture->data(), texture->data() + texture->getTotalSizeInBytes(),
            200);
  ASSERT_TRUE(osgDB::writeImageFile(*texture, Path("tex.png")));
  std::string materials;
  std::string model = "mtllib model.mtl\nvt 0 0\nvt 1 0\nvt 0 1\n";
  for (int i = 0; i < kMaterials; ++i) {
    const std::string name = "m" + std::to_string(i);
    materials += "newmtl " + name + "\nKd 1 1 1\nmap_Kd tex.png\n";
    const std::string x = std::to_string(2 * i);
    model += "v " + x + " 0 0\nv " + x + ".5 0 0\nv " + x + " 1 0\nusemtl " +
             name + "\nf -3/1 -2/2 -1/3\n";
  }
  Write("model.mtl", materials);
  const SceneFileRead read =
      Read(Write("model.obj", model), SceneCheckOptions());
  ASSERT_NE(read.scene, nullptr) << read.reason;
  EXPECT_TRUE(read.refused.empty());
  EXPECT_EQ(VerticesOf(read.scene.get()), 3u * kMaterials);
}

TEST_F(SceneReaderTest, AnStlReaderMayTakeTheTimeItsFacetsTakeIt) {
  // OpenSceneGraph's STL reader spends a time that grows with the square
  // of the facets without progress on a mesh whose facets share no
  // corners; with no time of its own beyond the file's, only that
  // allowance keeps such a sound mesh from being called damaged.
  constexpr uint32_t kFacets = 10000;
  std::string mesh(80, ' ');
  mesh.append(reinterpret_cast<const char*>(&kFacets), sizeof(kFacets));
  uint32_t seed = 1;
  for (uint32_t i = 0; i < kFacets; ++i) {
    float facet[12] = {0, 0, 1};
    for (int corner = 3; corner < 12; ++corner) {
      seed = seed * 1664525u + 1013904223u;
      facet[corner] = static_cast<float>(seed >> 8) / (1 << 24) * 100;
    }
    mesh.append(reinterpret_cast<const char*>(facet), sizeof(facet));
    mesh.append(2, '\0');
  }
  SceneCheckOptions check;
  check.stall_cpu_ms = 1;
  const std::string path = Write("Product1_0.stl", mesh);
  const SceneFileRead read = Read(path, check);
  ASSERT_NE(read.scene, nullptr) << read.reason;
  EXPECT_EQ(VerticesOf(read.scene.get()),
            VerticesOf(osgDB::readRefNodeFile(path).get()));
}

TEST_F(SceneReaderTest, AReaderOutOfDescriptorsBlamesNoFile) {
  // The reading process has no descriptor left to read a sound file with:
  // the read fails without naming the file damaged.
  struct Case {
    std::string file;
    std::string reason;
    std::string reader;
  };
  const Case kCases[] = {
      {Write("no-descriptor-mesh.ply", PlyGrid("ascii", 2)),
       "cannot check it: ", "ply-reader"},
      {Triangle("no-descriptor-scene.osgb"), "cannot read it: ", "osgb-reader"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    SceneCheckOptions check;
    // A program of its own: the process out of descriptors, kept for its
    // program, serves no other read.
    check.program =
        Script(c.reader,
               "exec '" + std::string(ZEPHAL_FAKE_SCENE_READER) + "' \"$@\"");
    const SceneFileRead read = Read(c.file, check);
    EXPECT_EQ(read.scene, nullptr);
    EXPECT_EQ(read.reason.rfind(c.reason, 0), 0u) << read.reason;
    EXPECT_TRUE(read.refused.empty());
  }
}

}  // namespace
}  // namespace zephal
