#include "gui/scene_read/reader/inside_pictures.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <osg/Image>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gui/scene_read/reader/inside_count_state.h"
#include "gui/scene_read/reader/reader_writer_proxy.h"
#include "gui/scene_read/shared/image_size.h"
#include "gui/scene_read/shared/read_budget.h"

namespace zephal {
namespace inside {
namespace {

// Room in the registry's list of readers for every reader the plugins
// add: a reader is wrapped while the registry walks the list.
constexpr size_t kReadersRoom = 4096;

// The decoded bytes told for each encoded byte of a picture whose header
// is not understood: four channels of each of the 4096 pixels a 12-bit LZW
// code stands for, more than deflate or run lengths make of a byte; what
// the picture turns out to take is told too once it is decoded.
constexpr int64_t kUnknownPictureRatio = 4 * 4096 * 8 / 12;

// A reader of the registry, wrapped: a picture it reads from a stream (a
// picture inside an OSGB file) is told by its header before it is decoded,
// and one whose header claims more than its bytes can hold is not decoded
// but named; all else is the reader's.
class HeaderFirst : public ReaderWriterProxy {
 public:
  explicit HeaderFirst(osgDB::ReaderWriter* reader)
      : ReaderWriterProxy(reader), tga_(reader->acceptsExtension("tga")) {
    Wrapped().push_back(reader);
  }

  ReadResult readImage(std::istream& stream,
                       const Options* options) const override;

 private:
  const bool tga_;
};

// What a decoded picture takes: its pixels and the levels of detail it
// holds.
int64_t DecodedBytesOf(const osg::Image* image) {
  return image == nullptr ? 0
                          : static_cast<int64_t>(
                                image->getTotalSizeInBytesIncludingMipmaps());
}

HeaderFirst::ReadResult HeaderFirst::readImage(std::istream& stream,
                                               const Options* options) const {
  std::string picture{std::istreambuf_iterator<char>(stream),
                      std::istreambuf_iterator<char>()};
  const auto* bytes = reinterpret_cast<const uint8_t*>(picture.data());
  const std::string claim = PictureClaimBeyondItsBytes(bytes, picture.size());
  if (!claim.empty()) {
    Damaged(claim);
    return ReadResult(claim);
  }
  const int64_t encoded = static_cast<int64_t>(picture.size());
  int64_t decoded = DecodedImageBytes(bytes, picture.size(), tga_);
  if (decoded <= 0) decoded = encoded * kUnknownPictureRatio;
  const int64_t told = InsidePictureMemory(decoded, encoded);
  Tell(told, 0);
  std::istringstream copy(std::move(picture));
  ReadResult result = reader()->readImage(copy, options);
  // A picture that took more than its header told (one of a kind not
  // understood, or a reader that keeps more): told now.
  const int64_t took =
      InsidePictureMemory(DecodedBytesOf(result.getImage()), encoded);
  if (took > told) Tell(took - told, 0);
  return result;
}

// The lock under which the registry walks and changes its list of
// readers, which it keeps to itself.
class RegistryLock : public osgDB::Registry {
 public:
  static OpenThreads::ReentrantMutex& Of(osgDB::Registry* registry) {
    return registry->*&RegistryLock::_pluginMutex;
  }
};

// Wraps the reader that the registry finds for `extension`, loading its
// plugin, in its place in the registry's list; once for each extension.
void WrapReaderFor(const std::string& extension) {
  static std::mutex lock;
  static std::set<std::string> wrapped;
  {
    const std::lock_guard<std::mutex> hold(lock);
    if (!wrapped.insert(extension).second) return;
  }
  osgDB::Registry* registry = osgDB::Registry::instance();
  const OpenThreads::ScopedLock<OpenThreads::ReentrantMutex> hold(
      RegistryLock::Of(registry));
  osgDB::ReaderWriter* reader =
      registry->getReaderWriterForExtension(extension);
  if (reader == nullptr || dynamic_cast<HeaderFirst*>(reader) != nullptr) {
    return;
  }
  // In place: the registry may be walking the list.
  for (osg::ref_ptr<osgDB::ReaderWriter>& entry :
       registry->getReaderWriterList()) {
    if (entry.get() == reader) entry = new HeaderFirst(reader);
  }
}

// First in the registry's list of readers, which the registry asks first
// whenever it looks for the reader of an extension (as osgDB does for each
// picture inside an OSGB stream, by its name's extension): it takes none,
// but wraps the reader that the registry then finds, whatever the format.
class ReaderLookUpWrapper : public osgDB::ReaderWriter {
 public:
  const char* className() const override {
    return "Wrapper of the readers looked for";
  }
  bool acceptsExtension(const std::string& extension) const override {
    // The look-up that finds the reader to wrap passes here too.
    thread_local bool looking = false;
    if (looking) return false;
    looking = true;
    WrapReaderFor(extension);
    looking = false;
    return false;
  }
};

}  // namespace

void WrapEachReaderLookedFor() {
  osgDB::Registry* registry = osgDB::Registry::instance();
  const OpenThreads::ScopedLock<OpenThreads::ReentrantMutex> hold(
      RegistryLock::Of(registry));
  osgDB::Registry::ReaderWriterList& readers = registry->getReaderWriterList();
  // A plugin that a look-up loads adds its readers while the registry walks
  // the list: they fit without moving it.
  readers.reserve(std::max(readers.capacity(), kReadersRoom));
  readers.insert(readers.begin(), new ReaderLookUpWrapper);
  // The readers already loaded: each is one a look-up may find.
  std::vector<std::string> extensions;
  for (const osg::ref_ptr<osgDB::ReaderWriter>& reader : readers) {
    for (const auto& extension : reader->supportedExtensions()) {
      extensions.push_back(extension.first);
    }
  }
  for (const std::string& extension : extensions) {
    readers.front()->acceptsExtension(extension);
  }
}

}  // namespace inside
}  // namespace zephal
