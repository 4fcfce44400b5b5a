// The pager of a 3D view: the threads it ended, on its cancel or as it
// goes, are reaped, so a view whose pager is cancelled again and again (at
// each read of another scene) keeps none of them.

#include "gui/scene_pager.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <osg/FrameStamp>
#include <osg/Group>
#include <osgDB/Callbacks>
#include <osgDB/Options>
#include <string>
#include <thread>

namespace zephal {
namespace {

// The size of the mapping of this process that holds `address`; 0 for
// none.
uintptr_t MappingSizeAt(uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long begin = 0;
    unsigned long end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) == 2 &&
        begin <= address && address < end) {
      return end - begin;
    }
  }
  return 0;
}

// How many mappings of this process are `size` bytes long.
int MappingsOfSize(uintptr_t size) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int count = 0;
  while (std::getline(maps, line)) {
    unsigned long begin = 0;
    unsigned long end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) == 2 &&
        end - begin == size) {
      ++count;
    }
  }
  return count;
}

// The size of the mapping that holds the stack of a thread started here.
uintptr_t ThreadStackSize() {
  uintptr_t size = 0;
  std::thread([&size] {
    const int on_the_stack = 0;
    size = MappingSizeAt(reinterpret_cast<uintptr_t>(&on_the_stack));
  }).join();
  return size;
}

std::atomic<int> reads{0};

// Reads nothing, counting the reads.
class CountedReads : public osgDB::ReadFileCallback {
 public:
  using ReadResult = osgDB::ReaderWriter::ReadResult;

  ReadResult readNode(const std::string&, const osgDB::Options*) override {
    ++reads;
    return ReadResult::FILE_NOT_FOUND;
  }
};

TEST(ScenePagerTest, KeepsNoStackOfTheThreadsItEnded) {
  // A thread ended but never joined keeps its stack for good.
  const uintptr_t stack = ThreadStackSize();
  ASSERT_GT(stack, 0u);
  const int stacks_before = MappingsOfSize(stack);
  constexpr int kPagers = 30;
  for (int i = 0; i < kPagers; ++i) {
    osg::ref_ptr<SceneDatabasePager> pager = new SceneDatabasePager;
    const osg::ref_ptr<osg::Group> parent = new osg::Group;
    osg::NodePath path = {parent.get()};
    const osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    const osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
    options->setReadFileCallback(new CountedReads);
    osg::ref_ptr<osg::Referenced> request;
    const int reads_before = reads;
    pager->requestNodeFile("child.osgb", path, 0, stamp.get(), request,
                           options.get());
    // Until a thread of the pager has read, a minute at most.
    for (int wait = 0; wait < 6000 && reads == reads_before; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(reads, reads_before);
    // Cancelled, then gone; or gone at once.
    if (i % 2 == 0) pager->cancel();
  }
  // The threading library keeps a few stacks of joined threads for the
  // next ones.
  EXPECT_LT(MappingsOfSize(stack) - stacks_before, kPagers / 3);
}

}  // namespace
}  // namespace zephal
