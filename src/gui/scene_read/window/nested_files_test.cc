// The files a scene's ProxyNodes load at once, read inside the read of the
// scene in the reading program: one that is a file above the node naming
// it, by whatever name, or that would nest the tree too deep, is not
// loaded but named at once, and the rest of the scene is read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <boost/filesystem.hpp>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/ProxyNode>
#include <osg/Texture>
#include <osgDB/WriteFile>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/scene_read/shared/data.h"
#include "gui/scene_read/shared/file_nesting.h"
#include "gui/scene_read/window/gate.h"
#include "gui/scene_read/window/read_file.h"
#include "gui/scene_read/window/sound_products.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// The vertices of every geometry below a node, and the pictures of their
// textures.
class VertexCount : public osg::NodeVisitor {
 public:
  VertexCount() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

  void apply(osg::Node& node) override {
    Pictures(node.getStateSet());
    traverse(node);
  }
  void apply(osg::Drawable& drawable) override {
    Pictures(drawable.getStateSet());
    const osg::Geometry* geometry = drawable.asGeometry();
    if (geometry != nullptr && geometry->getVertexArray() != nullptr) {
      count += geometry->getVertexArray()->getNumElements();
    }
  }

  unsigned int count = 0;
  std::set<const osg::Image*> pictures;

 private:
  void Pictures(const osg::StateSet* state) {
    if (state == nullptr) return;
    for (const auto& unit : state->getTextureAttributeList()) {
      for (const auto& [type, attribute] : unit) {
        const osg::Texture* texture = attribute.first->asTexture();
        if (texture != nullptr && texture->getImage(0) != nullptr) {
          pictures.insert(texture->getImage(0));
        }
      }
    }
  }
};

// The read of `path` as the desktop reads it (with `check`), cancelled when
// it takes longer than a bound against a hang: a scene nesting without end
// would otherwise hold the test for as long as the reading program's stack
// lasts.
SceneFileRead ReadWithinBound(const std::string& path,
                              const SceneCheckOptions& check = {}) {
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
      ReadSceneFile(QString::fromStdString(path), nullptr, check, &cancel);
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
  // A file named by its whole path, in another folder: the names it holds
  // are looked for beside it, as osgDB looks for them.
  const std::string in =
      Path("case" + std::to_string(cases.size() + 1) + "/in");
  cases.push_back({"a file named by its path that names one beside it",
                   {{"top.osgb", in + "/middle.osgb"},
                    {"in/middle.osgb", "leaf.osgb"},
                    {"in/leaf.osgb", ""}},
                   {},
                   {},
                   "top.osgb",
                   9,
                   {}});
  const std::string self =
      Path("case" + std::to_string(cases.size() + 1) + "/in");
  cases.push_back(
      {"a file named by its path that names itself by its name",
       {{"top.osgb", self + "/self.osgb"}, {"in/self.osgb", "self.osgb"}},
       {},
       {},
       "top.osgb",
       6,
       {{"in/self.osgb", true}}});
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

// The reading program as the window starts it, but with at most
// `descriptors` open at once (RLIMIT_NOFILE), run through a script at
// `script`.
std::string ReaderWithDescriptors(const std::string& script, int descriptors) {
  {
    std::ofstream text(script);
    text << "#!/bin/sh\nulimit -n " << descriptors << " || exit 1\nexec '"
         << SceneCheckProgramBesideThis() << "' \"$@\"\n";
  }
  EXPECT_EQ(chmod(script.c_str(), 0700), 0);
  return script;
}

TEST_F(NestedFilesTest, AReadHoldsOpenOnlyWhatItReads) {
  // A scene whose root names 40 files through a ProxyNode, each naming 40
  // files of a triangle (1641 files), and an OBJ model of 300 materials,
  // each naming a picture of its own, read by a reading program that may
  // hold 64 descriptors at once, and by one that may hold as many as this
  // process: every file read, none refused.
  constexpr int kNames = 40;
  constexpr int kMaterials = 300;
  boost::filesystem::create_directories(Path("nested"));
  boost::filesystem::create_directories(Path("model"));
  const std::string nested = WriteSceneOfNestedFiles(Path("nested"), kNames);
  const std::string model =
      WriteObjOfTexturedMaterials(Path("model"), kMaterials);
  ASSERT_FALSE(nested.empty());
  ASSERT_FALSE(model.empty());
  for (const bool few : {true, false}) {
    SCOPED_TRACE(few ? "64 descriptors" : "as many as this process");
    SceneCheckOptions check;
    if (few) check.program = ReaderWithDescriptors(Path("reader"), 64);
    for (const std::string& path : {nested, model}) {
      SCOPED_TRACE(path);
      const SceneFileRead read = ReadWithinBound(path, check);
      ASSERT_NE(read.scene, nullptr) << read.reason;
      for (const RefusedFile& refused : read.refused) {
        ADD_FAILURE() << refused.path << ": " << refused.reason;
      }
      VertexCount vertices;
      read.scene->accept(vertices);
      if (path == nested) {
        EXPECT_EQ(vertices.count, 3u * (1 + kNames + kNames * kNames));
      } else {
        EXPECT_EQ(vertices.count, 4u * kMaterials);
        EXPECT_EQ(vertices.pictures.size(), static_cast<size_t>(kMaterials));
      }
    }
  }
}

}  // namespace
}  // namespace zephal
