#include "gui/scene_read/reader/read_budget_hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <osg/Geode>
#include <osg/Geometry>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <sstream>
#include <string>

#include "gui/scene_read/shared/read_budget.h"

namespace zephal {
namespace {

// An OSGB stream of a geode of `geometries` empty geometries: one object
// more than it has geometries.
std::string OsgbOfGeometries(int geometries) {
  osg::ref_ptr<osg::Geode> parts = new osg::Geode;
  for (int i = 0; i < geometries; ++i) parts->addDrawable(new osg::Geometry);
  std::ostringstream stream;
  osgDB::ReaderWriter* writer =
      osgDB::Registry::instance()->getReaderWriterForExtension("osgb");
  EXPECT_NE(writer, nullptr);
  EXPECT_TRUE(writer->writeNode(*parts, stream).success());
  return stream.str();
}

TEST(InsideCountTest, EachObjectAStreamMakesFurtherOnIsCountedOnce) {
  CountWhatScenesHoldInside();
  osgDB::ReaderWriter* reader =
      osgDB::Registry::instance()->getReaderWriterForExtension("osgb");
  ASSERT_NE(reader, nullptr);
  // 3001 objects, told a step of 1024 ahead.
  std::istringstream stream(OsgbOfGeometries(3000));
  int64_t told = 0;
  {
    const InsideCount count(
        [&told](int64_t memory, int64_t) { told += memory; });
    ASSERT_NE(reader->readNode(stream).getNode(), nullptr);
    EXPECT_EQ(told, StreamObjectsMemory(3 * 1024));
    // The same stream read again from its start, as by a reader that a
    // damaged size sent back: what it makes there, the file held once.
    stream.clear();
    stream.seekg(0);
    ASSERT_NE(reader->readNode(stream).getNode(), nullptr);
    EXPECT_EQ(told, StreamObjectsMemory(3 * 1024));
  }
  // Without a count, no one is told; the next read's count starts afresh.
  stream.clear();
  stream.seekg(0);
  ASSERT_NE(reader->readNode(stream).getNode(), nullptr);
  EXPECT_EQ(told, StreamObjectsMemory(3 * 1024));
  told = 0;
  const InsideCount count([&told](int64_t memory, int64_t) { told += memory; });
  stream.clear();
  stream.seekg(0);
  ASSERT_NE(reader->readNode(stream).getNode(), nullptr);
  EXPECT_EQ(told, StreamObjectsMemory(3 * 1024));
}

}  // namespace
}  // namespace zephal
