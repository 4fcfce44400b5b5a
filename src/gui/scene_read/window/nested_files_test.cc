// The files a scene's ProxyNodes load at once, read inside the read of the
// scene in the reading program: one that is a file above the node naming
// it, by whatever name, or that would nest the tree too deep, is not
// loaded but named at once, and the rest of the scene is read.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <boost/filesystem.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/ProxyNode>
#include <osgDB/WriteFile>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/scene_read/shared/data.h"
#include "gui/scene_read/shared/file_nesting.h"
#include "gui/scene_read/window/read_file.h"
#include "gui/scene_read/window/sound_products.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// The vertices of every geometry below a node.
class VertexCount : public osg::NodeVisitor {
 public:
  VertexCount() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

  void apply(osg::Drawable& drawable) override {
    const osg::Geometry* geometry = drawable.asGeometry();
    if (geometry != nullptr && geometry->getVertexArray() != nullptr) {
      count += geometry->getVertexArray()->getNumElements();
    }
  }

  unsigned int count = 0;
};

// The read of `path` as the desktop reads it, cancelled when it takes
// longer than a bound against a hang: a scene nesting without end would
// otherwise hold the test for as long as the reading program's stack lasts.
SceneFileRead ReadWithinBound(const std::string& path) {
  SceneReadCancel cancel;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread watch([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
      cancel.Cancel();
    }
  });
  SceneFileRead read =
      ReadSceneFile(QString::fromStdString(path), nullptr, {}, &cancel);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  ended.notify_one();
  watch.join();
  return read;
}

class NestedFilesTest : public TempFolderTest {
 protected:
  // Writes, as OpenSceneGraph does, a scene of a triangle at `name` in the
  // folder, with a ProxyNode that loads the file `child` at once (none when
  // empty).
  void WriteScene(const std::string& name, const std::string& child) {
    osg::ref_ptr<osg::Group> scene = Triangle();
    if (!child.empty()) {
      osg::ref_ptr<osg::ProxyNode> proxy = new osg::ProxyNode;
      proxy->setLoadingExternalReferenceMode(osg::ProxyNode::LOAD_IMMEDIATELY);
      proxy->setFileName(0, child);
      scene->addChild(proxy.get());
    }
    boost::filesystem::create_directories(
        boost::filesystem::path(Path(name)).parent_path());
    ASSERT_TRUE(osgDB::writeNodeFile(*scene, Path(name)));
  }
};

// A file not loaded: the file it is, and whether it lies above itself.
struct NotLoaded {
  std::string file;
  bool above_itself;
};

TEST_F(NestedFilesTest, AFileAboveItselfOrTooDeepIsNamedAndTheRestRead) {
  struct Case {
    const char* what;
    // Each file written, and the file its ProxyNode loads.
    std::vector<std::pair<std::string, std::string>> files;
    // Symbolic and hard links made after them: the link and its target.
    std::vector<std::pair<std::string, std::string>> symbolic_links;
    std::vector<std::pair<std::string, std::string>> hard_links;
    std::string read;
    unsigned int vertices;
    std::vector<NotLoaded> not_loaded;
  };
  std::vector<Case> cases = {
      {"a scene that names itself",
       {{"self.osgb", "self.osgb"}},
       {},
       {},
       "self.osgb",
       3,
       {{"self.osgb", true}}},
      {"a scene that names itself through a link",
       {{"self.osgb", "link.osgb"}},
       {{"link.osgb", "self.osgb"}},
       {},
       "self.osgb",
       3,
       {{"self.osgb", true}}},
      {"a scene that names itself through a hard link",
       {{"self.osgb", "hard.osgb"}},
       {},
       {{"hard.osgb", "self.osgb"}},
       "self.osgb",
       3,
       {{"self.osgb", true}}},
      {"a scene that names itself from another folder",
       {{"in/self.osgb", "../in/self.osgb"}},
       {},
       {},
       "in/self.osgb",
       3,
       {{"in/self.osgb", true}}},
      {"a scene read through a link that names the file",
       {{"self.osgb", "self.osgb"}},
       {{"link.osgb", "self.osgb"}},
       {},
       "link.osgb",
       3,
       {{"self.osgb", true}}},
      {"two scenes that name each other",
       {{"a.osgb", "b.osgb"}, {"b.osgb", "a.osgb"}},
       {},
       {},
       "a.osgb",
       6,
       {{"a.osgb", true}}},
      {"a scene that names a sound one twice over",
       {{"top.osgb", "middle.osgb"},
        {"middle.osgb", "leaf.osgb"},
        {"leaf.osgb", ""}},
       {},
       {},
       "top.osgb",
       9,
       {}},
  };
  // A chain of files each naming the next, past the deepest nesting: the
  // files from the one whose root would lie too deep on are not read.
  Case chain = {"a chain of files deeper than the tree may nest",
                {},
                {},
                {},
                "chain0.osgb",
                0,
                {}};
  const int kChain = kSceneDeepestNode + 8;
  for (int i = 0; i < kChain; ++i) {
    chain.files.push_back({"chain" + std::to_string(i) + ".osgb",
                           "chain" + std::to_string(i + 1) + ".osgb"});
  }
  const std::string too_deep =
      "chain" + std::to_string(kSceneDeepestNode + 1) + ".osgb";
  chain.not_loaded = {{too_deep, false}};
  cases.push_back(chain);

  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = "case" + std::to_string(++number) + "/";
    for (const auto& file : c.files)
      WriteScene(folder + file.first, file.second);
    for (const auto& link : c.symbolic_links) {
      ASSERT_EQ(symlink(link.second.c_str(), Path(folder + link.first).c_str()),
                0);
    }
    for (const auto& names : c.hard_links) {
      ASSERT_EQ(link(Path(folder + names.second).c_str(),
                     Path(folder + names.first).c_str()),
                0);
    }
    const SceneFileRead read = ReadWithinBound(Path(folder + c.read));
    ASSERT_NE(read.scene, nullptr) << read.reason;
    ASSERT_EQ(read.refused.size(), c.not_loaded.size());
    for (size_t i = 0; i < c.not_loaded.size(); ++i) {
      SCOPED_TRACE(read.refused[i].path + ": " + read.refused[i].reason);
      EXPECT_TRUE(boost::filesystem::equivalent(
          read.refused[i].path, Path(folder + c.not_loaded[i].file)));
      EXPECT_EQ(read.refused[i].reason,
                NotLoadedForNestingReason(c.not_loaded[i].above_itself));
    }
    if (c.vertices > 0) {
      VertexCount vertices;
      read.scene->accept(vertices);
      EXPECT_EQ(vertices.count, c.vertices);
    }
  }
}

}  // namespace
}  // namespace zephal
