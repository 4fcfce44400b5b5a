// What the reading program makes of a reader that gives no scene, and of
// the node files a scene names that it reads inside the read.

#include "gui/scene_read/reader/read_opened_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <istream>
#include <osg/Geode>
#include <osg/Notify>
#include <osg/PagedLOD>
#include <osg/ProxyNode>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <osgDB/WriteFile>
#include <sstream>
#include <string>

#include "gui/scene_read/shared/file_nesting.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using ReadResult = osgDB::ReaderWriter::ReadResult;

// A reader that answers every file with the status the file holds.
class StatusReader : public osgDB::ReaderWriter {
 public:
  StatusReader() { supportsExtension("status-answer", "answers its status"); }

  ReadResult readNode(std::istream& stream,
                      const osgDB::Options*) const override {
    int status = 0;
    stream >> status;
    ReadResult result(static_cast<ReadResult::ReadStatus>(status));
    std::getline(stream >> std::ws, result.message());
    return result;
  }
};

// The read of a file that holds `content`, by the reader above.
SceneFileRead ReadAnswer(const std::string& content) {
  const int descriptor = memfd_create("answer", MFD_CLOEXEC);
  EXPECT_EQ(write(descriptor, content.data(), content.size()),
            static_cast<ssize_t>(content.size()));
  lseek(descriptor, 0, SEEK_SET);
  return ReadOpenedSceneFile(descriptor, "file.status-answer", nullptr);
}

TEST(ReadOpenedSceneFileTest, AReadersRefusalIsToldFromWhatMayPass) {
  // A refusal comes again at each read of the same file; a file it could
  // not open, or memory it could not get, may pass.
  const osg::ref_ptr<StatusReader> reader = new StatusReader;
  osgDB::Registry::instance()->addReaderWriter(reader.get());
  struct Case {
    ReadResult::ReadStatus status;
    const char* words;
    const char* reason;
  };
  const char* const kRefused = "OpenSceneGraph's reader could not read it";
  const Case kCases[] = {
      {ReadResult::FILE_NOT_HANDLED, "", kRefused},
      {ReadResult::ERROR_IN_READING_FILE, "cut short",
       "OpenSceneGraph's reader could not read it: cut short"},
      {ReadResult::NOT_IMPLEMENTED, "", kRefused},
      // Loaded, but no scene.
      {ReadResult::FILE_LOADED, "", kRefused},
      {ReadResult::FILE_NOT_FOUND, "", "the scene reader failed"},
      {ReadResult::FILE_NOT_FOUND, "no such file", "no such file"},
      {ReadResult::INSUFFICIENT_MEMORY_TO_LOAD, "", "the scene reader failed"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reason);
    const SceneFileRead read =
        ReadAnswer(std::to_string(c.status) + " " + c.words);
    EXPECT_EQ(read.scene, nullptr);
    EXPECT_EQ(read.reason, c.reason);
    EXPECT_EQ(IsSceneReaderRefusalReason(read.reason),
              c.status != ReadResult::FILE_NOT_FOUND &&
                  c.status != ReadResult::INSUFFICIENT_MEMORY_TO_LOAD);
    EXPECT_FALSE(IsDamagedFileReason(read.reason));
  }
  osgDB::Registry::instance()->removeReaderWriter(reader.get());
}

using NestedReadTest = TempFolderTest;

TEST_F(NestedReadTest, AFileThatSeveralNodesNameIsReadOnce) {
  // Files that each name the next twice over, written by OpenSceneGraph:
  // read once each, not twice as often at every level.
  constexpr int kLevels = 12;
  const auto name = [](int level) {
    return "level" + std::to_string(level) + ".osgb";
  };
  for (int level = 0; level <= kLevels; ++level) {
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    scene->addChild(new osg::Geode);
    for (int i = 0; i < 2 && level < kLevels; ++i) {
      osg::ref_ptr<osg::ProxyNode> proxy = new osg::ProxyNode;
      proxy->setLoadingExternalReferenceMode(osg::ProxyNode::LOAD_IMMEDIATELY);
      proxy->setFileName(0, name(level + 1));
      scene->addChild(proxy.get());
    }
    ASSERT_TRUE(osgDB::writeNodeFile(*scene, Path(name(level))));
  }
  const int descriptor = open(Path(name(0)).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  std::vector<std::string> opened;
  const SceneFileRead read = ReadOpenedSceneFile(
      descriptor, Path(name(0)), nullptr,
      [&opened](int, const std::string& path) { opened.push_back(path); });
  ASSERT_NE(read.scene, nullptr) << read.reason;
  EXPECT_TRUE(read.refused.empty());
  EXPECT_EQ(opened.size(), static_cast<size_t>(kLevels));
}

// A reader of files of its own kind that writes the file it holds over, in
// place, with a scene of more nodes, as another program may while a read
// goes on.
class RewritingReader : public osgDB::ReaderWriter {
 public:
  RewritingReader() { supportsExtension("rewrite", "writes a file over"); }

  ReadResult readNode(const std::string& name,
                      const Options* options) const override {
    if (!acceptsExtension(osgDB::getLowerCaseFileExtension(name))) {
      return ReadResult::FILE_NOT_HANDLED;
    }
    const std::string found = osgDB::findDataFile(name, options);
    std::ifstream file(found);
    std::string target;
    if (!std::getline(file, target)) return ReadResult::ERROR_IN_READING_FILE;
    osg::ref_ptr<osg::Group> more = new osg::Group;
    more->addChild(new osg::Geode);
    more->addChild(new osg::Geode);
    std::ostringstream bytes;
    osgDB::Registry::instance()->getReaderWriterForExtension("osgb")->writeNode(
        *more, bytes);
    std::ofstream(target, std::ios::binary) << bytes.str();
    return new osg::Group;
  }
};

TEST_F(NestedReadTest, AFileWrittenOverDuringTheReadIsReadAsItNowStands) {
  // A ProxyNode names a file, then one whose reader writes that file over
  // in place, then the file again: known without its descriptor, the file
  // is the same by its device and inode, but not as it stands.
  const osg::ref_ptr<RewritingReader> reader = new RewritingReader;
  osgDB::Registry::instance()->addReaderWriter(reader.get());
  osg::ref_ptr<osg::Group> one = new osg::Group;
  one->addChild(new osg::Geode);
  ASSERT_TRUE(osgDB::writeNodeFile(*one, Path("part.osgb")));
  Write("over.rewrite", Path("part.osgb") + "\n");
  osg::ref_ptr<osg::ProxyNode> top = new osg::ProxyNode;
  top->setLoadingExternalReferenceMode(osg::ProxyNode::LOAD_IMMEDIATELY);
  top->setFileName(0, "part.osgb");
  top->setFileName(1, "over.rewrite");
  top->setFileName(2, "part.osgb");
  ASSERT_TRUE(osgDB::writeNodeFile(*top, Path("top.osgb")));
  const int descriptor = open(Path("top.osgb").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  const SceneFileRead read =
      ReadOpenedSceneFile(descriptor, Path("top.osgb"), nullptr);
  osgDB::Registry::instance()->removeReaderWriter(reader.get());
  ASSERT_NE(read.scene, nullptr) << read.reason;
  const auto* proxy = dynamic_cast<osg::ProxyNode*>(read.scene.get());
  ASSERT_NE(proxy, nullptr);
  ASSERT_EQ(proxy->getNumChildren(), 3u);
  const auto children = [&](unsigned int i) {
    const osg::Group* group = proxy->getChild(i)->asGroup();
    return group == nullptr ? 0u : group->getNumChildren();
  };
  EXPECT_EQ(children(0), 1u);
  EXPECT_EQ(children(2), 2u);
}

TEST_F(NestedReadTest, ANameGivenOutForAFileLeadsToThatFile) {
  // The reader reads a node file by a name in /proc/self/fd that leads to
  // the descriptor the rule opened; a file that names itself by such a
  // name, found nowhere else, is known all the same.
  boost::filesystem::create_directories(Path("top"));
  boost::filesystem::create_directories(Path("elsewhere"));
  osg::ref_ptr<osg::ProxyNode> self = new osg::ProxyNode;
  self->setLoadingExternalReferenceMode(osg::ProxyNode::LOAD_IMMEDIATELY);
  for (int descriptor = 0; descriptor < 256; ++descriptor) {
    self->setFileName(
        descriptor, "/proc/self/fd/" + std::to_string(descriptor) + "/a.osgb");
  }
  const std::string elsewhere = Path("elsewhere/a.osgb");
  ASSERT_TRUE(osgDB::writeNodeFile(*self, elsewhere));
  osg::ref_ptr<osg::ProxyNode> top = new osg::ProxyNode;
  top->setLoadingExternalReferenceMode(osg::ProxyNode::LOAD_IMMEDIATELY);
  top->setFileName(0, elsewhere);
  ASSERT_TRUE(osgDB::writeNodeFile(*top, Path("top/top.osgb")));
  const int descriptor = open(Path("top/top.osgb").c_str(), O_RDONLY);
  ASSERT_GE(descriptor, 0);
  // Each name that leads nowhere is a warning of OpenSceneGraph's.
  const osg::NotifySeverity level = osg::getNotifyLevel();
  osg::setNotifyLevel(osg::FATAL);
  const SceneFileRead read =
      ReadOpenedSceneFile(descriptor, Path("top/top.osgb"), nullptr);
  osg::setNotifyLevel(level);
  ASSERT_NE(read.scene, nullptr) << read.reason;
  ASSERT_EQ(read.refused.size(), 1u);
  EXPECT_EQ(read.refused[0].path, elsewhere);
  EXPECT_EQ(read.refused[0].reason, NotLoadedForNestingReason(true));
}

TEST_F(NestedReadTest, ANameLeadsToNoDescriptorOfTheReader) {
  // A file read inside the read names files by the numbers 0 to 255, which
  // lie nowhere: none is found among the descriptors the read holds open
  // (osgDB's readers look for the names a file holds in the folder of the
  // name it was found by, here this process's /proc/self/fd first).
  osg::ref_ptr<osg::ProxyNode> numbers = new osg::ProxyNode;
  numbers->setLoadingExternalReferenceMode(osg::ProxyNode::LOAD_IMMEDIATELY);
  for (unsigned int number = 0; number < 256; ++number) {
    numbers->setFileName(number, std::to_string(number));
  }
  ASSERT_TRUE(osgDB::writeNodeFile(*numbers, Path("numbers.osgb")));
  osg::ref_ptr<osg::ProxyNode> top = new osg::ProxyNode;
  top->setLoadingExternalReferenceMode(osg::ProxyNode::LOAD_IMMEDIATELY);
  top->setFileName(0, "numbers.osgb");
  ASSERT_TRUE(osgDB::writeNodeFile(*top, Path("top.osgb")));
  const int descriptor = open(Path("top.osgb").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  // Each name that leads nowhere is a warning of OpenSceneGraph's.
  const osg::NotifySeverity level = osg::getNotifyLevel();
  osg::setNotifyLevel(osg::FATAL);
  const SceneFileRead read =
      ReadOpenedSceneFile(descriptor, Path("top.osgb"), nullptr);
  osg::setNotifyLevel(level);
  ASSERT_NE(read.scene, nullptr) << read.reason;
  for (const RefusedFile& refused : read.refused) {
    ADD_FAILURE() << refused.path << ": " << refused.reason;
  }
}

TEST_F(NestedReadTest, APagedChildOfANestedFileIsLookedForBesideIt) {
  // The PagedLOD of a file that a ProxyNode loads at the read, whose
  // children the window's pager loads later from the file's own folder.
  boost::filesystem::create_directories(Path("top/sub"));
  osg::ref_ptr<osg::PagedLOD> paged = new osg::PagedLOD;
  paged->addChild(new osg::Geode, 0, 1e7);
  paged->setFileName(1, "child.osgb");
  paged->setRange(1, 0, 1e7);
  ASSERT_TRUE(osgDB::writeNodeFile(*paged, Path("top/sub/paged.osgb")));
  osg::ref_ptr<osg::ProxyNode> top = new osg::ProxyNode;
  top->setLoadingExternalReferenceMode(osg::ProxyNode::LOAD_IMMEDIATELY);
  top->setFileName(0, "sub/paged.osgb");
  ASSERT_TRUE(osgDB::writeNodeFile(*top, Path("top/top.osgb")));
  const int descriptor = open(Path("top/top.osgb").c_str(), O_RDONLY);
  ASSERT_GE(descriptor, 0);
  const SceneFileRead read =
      ReadOpenedSceneFile(descriptor, Path("top/top.osgb"), nullptr);
  ASSERT_NE(read.scene, nullptr) << read.reason;
  const auto* proxy = dynamic_cast<osg::ProxyNode*>(read.scene.get());
  ASSERT_NE(proxy, nullptr);
  ASSERT_EQ(proxy->getNumChildren(), 1u);
  const auto* loaded = dynamic_cast<const osg::PagedLOD*>(proxy->getChild(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(
      boost::filesystem::equivalent(loaded->getDatabasePath(), Path("top/sub")))
      << loaded->getDatabasePath();
}

}  // namespace
}  // namespace zephal
