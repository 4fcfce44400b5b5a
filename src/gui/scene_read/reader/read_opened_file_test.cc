// What the reading program makes of a reader that gives no scene.

#include "gui/scene_read/reader/read_opened_file.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <istream>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <string>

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

}  // namespace
}  // namespace zephal
