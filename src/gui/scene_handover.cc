/*
 * Writes a read's outcome to a file descriptor and reads it back, possibly in another process. The
 * order is fixed: the reason, the count of refused files as decimal text, each refused path and
 * reason, the format name, then the scene as osgb. Each text is a 64-bit size in native byte order
 * followed by its bytes. Both sides work on a dup of the descriptor, and the reader rewinds first,
 * so the file just written is read from its start. Any short or malformed piece yields no scene
 * and one fixed reason.
 */
#include "gui/scene_handover.h"

#include <unistd.h>

#include <cstdint>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>

#include "gui/scene_read_filter.h"
#include "util/file_opening.h"

namespace zephal {
namespace {

constexpr char kSceneFormat[] = "osgb";
// Up to a product's size; a longer text is no text of a read.
constexpr uint64_t kLongestText = 1 << 20;

void WriteText(std::ostream& stream, const std::string& text) {
  const uint64_t size = text.size();
  stream.write(reinterpret_cast<const char*>(&size), sizeof(size));
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool ReadText(std::istream& stream, std::string* text) {
  uint64_t size = 0;
  // The size is checked before resize, so a damaged length cannot ask for a huge string.
  if (!stream.read(reinterpret_cast<char*>(&size), sizeof(size)) ||
      size > kLongestText) {
    return false;
  }
  text->resize(size);
  return static_cast<bool>(
      stream.read(&(*text)[0], static_cast<std::streamsize>(size)));
}

}  // namespace

bool WriteSceneHandover(int descriptor, const SceneFileRead& read) {
  const int copy = dup(descriptor);
  if (copy < 0) return false;
  FileOutputStream stream(copy);
  WriteText(stream, read.reason);
  // The count is sent as text so the reader can check that it holds only digits.
  WriteText(stream, std::to_string(read.refused.size()));
  for (const RefusedFile& file : read.refused) {
    WriteText(stream, file.path);
    WriteText(stream, file.reason);
  }
  // An empty format tells the reader there is no scene.
  WriteText(stream, read.scene == nullptr ? "" : kSceneFormat);
  if (read.scene != nullptr) {
    osgDB::ReaderWriter* writer =
        osgDB::Registry::instance()->getReaderWriterForExtension(kSceneFormat);
    const osg::ref_ptr<osgDB::Options> options =
        new osgDB::Options("WriteImageHint=IncludeData");
    if (writer == nullptr ||
        !writer->writeNode(*read.scene, stream, options.get()).success()) {
      return false;
    }
  }
  stream.close();
  // Closing flushes the stream, so a failed write shows up here.
  return !stream.fail();
}

SceneFileRead ReadSceneHandover(int descriptor) {
  SceneFileRead read;
  const int copy = dup(descriptor);
  // A dup shares its file offset with `descriptor`, so this rewinds both.
  if (copy < 0 || lseek(copy, 0, SEEK_SET) != 0) {
    if (copy >= 0) close(copy);
    read.reason = "cannot read the scene read apart from the window";
    return read;
  }
  FileInputStream stream(copy);
  std::string count;
  std::string format;
  // Fewer than 10 digits keeps std::stoi within int: "12" passes, while "", "-1" or "1234567890"
  // fail.
  bool whole = ReadText(stream, &read.reason) && ReadText(stream, &count) &&
               !count.empty() && count.size() < 10 &&
               count.find_first_not_of("0123456789") == std::string::npos;
  const int refused = whole ? std::stoi(count) : 0;
  for (int i = 0; whole && i < refused; ++i) {
    RefusedFile file;
    whole = ReadText(stream, &file.path) && ReadText(stream, &file.reason);
    read.refused.push_back(file);
  }
  whole = whole && ReadText(stream, &format);
  // Any other format, such as the empty one, leaves the scene null and keeps the reason that was
  // read.
  if (whole && format == kSceneFormat) {
    osgDB::ReaderWriter* reader =
        osgDB::Registry::instance()->getReaderWriterForExtension(kSceneFormat);
    const osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
    // The window reads the scene handed back, never a file it names: a
    // node that loads its children as it is read (a ProxyNode) or an image
    // kept by name would otherwise have it open, unchecked, what the
    // reading program checked or refused.
    options->setReadFileCallback(
        new ReadsAdmittedBy([](const std::string&) { return false; }));
    if (reader != nullptr) {
      read.scene = reader->readNode(stream, options.get()).getNode();
    }
    whole = read.scene != nullptr;
  }
  // Refused files read before the failure stay in the result.
  if (!whole) {
    read.scene = nullptr;
    read.reason = "cannot read the scene read apart from the window";
  }
  return read;
}

}  // namespace zephal
