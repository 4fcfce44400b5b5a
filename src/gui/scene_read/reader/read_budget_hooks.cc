#include "gui/scene_read/reader/read_budget_hooks.h"

#include <zlib.h>

#include <algorithm>
#include <istream>
#include <iterator>
#include <map>
#include <mutex>
#include <osgDB/InputStream>
#include <osgDB/ObjectWrapper>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <osgDB/StreamOperator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gui/scene_read/shared/image_size.h"
#include "gui/scene_read/shared/read_budget.h"

namespace zephal {
namespace {

// The extensions whose readers' pictures have headers that tell their
// decoded size (gui/scene_image_size.h).
constexpr const char* kPictureExtensions[] = {"jpg", "png", "bmp", "tif",
                                              "pnm", "rgb", "tga"};

// What the compressor inflates between two words to the count.
constexpr size_t kInflateChunk = 1 << 16;
constexpr int64_t kInflateStep = 8 << 20;

// The objects an OSGB stream makes between two words to the count.
constexpr int64_t kObjectsAhead = 1024;

// zlib's window bits, and the flag that takes a zlib or a gzip header.
constexpr int kWindowBits = 15;
constexpr int kAnyHeader = 32;

std::mutex& CountLock() {
  static std::mutex lock;
  return lock;
}

MoreInside& Count() {
  static MoreInside count;
  return count;
}

// What the hooks wrap, kept for the process's life. The registry lets its
// readers and compressors go only after it unloaded the plugins whose code
// they run; made after the registry, this lets what they wrap go before.
std::vector<osg::ref_ptr<osg::Referenced>>& Wrapped() {
  static std::vector<osg::ref_ptr<osg::Referenced>> wrapped;
  return wrapped;
}

void Tell(int64_t memory, int64_t quiet_ms) {
  const std::lock_guard<std::mutex> hold(CountLock());
  if (Count()) Count()(memory, quiet_ms);
}

// The objects the read going on met in OSGB streams, under CountLock.
struct ObjectsMet {
  // How far into each stream its reader made an object: only an object
  // made further on is one the file holds; one made again from bytes
  // already read (a reader sent back by a damaged size) is not.
  std::map<const std::istream*, std::streamoff> furthest;
  int64_t objects = 0;
  int64_t told = 0;
};

ObjectsMet& Met() {
  static ObjectsMet met;
  return met;
}

// The stream that an OSGB reader reads from, which it keeps to itself.
class StreamRead : public osgDB::InputStream {
 public:
  static std::istream* Of(osgDB::InputStream& input) {
    osgDB::InputIterator* iterator = (input.*&StreamRead::_in).get();
    return iterator == nullptr ? nullptr : iterator->getStream();
  }
};

// Where `stream` is, asked of its buffer so that its state stays as its
// reader left it; -1 when it cannot be told.
std::streamoff PlaceIn(std::istream* stream) {
  if (stream == nullptr || !stream->good() || stream->rdbuf() == nullptr) {
    return -1;
  }
  return stream->rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
}

// Counts each object an OSGB stream makes, as its reader makes it, and
// tells what they may take a step ahead.
class CountObjectMade : public osgDB::FinishedObjectReadCallback {
 public:
  void objectRead(osgDB::InputStream& input, osg::Object&) override {
    const std::lock_guard<std::mutex> hold(CountLock());
    if (!Count()) return;
    std::istream* stream = StreamRead::Of(input);
    const std::streamoff at = PlaceIn(stream);
    if (at < 0) return;
    std::streamoff& furthest = Met().furthest[stream];
    if (at <= furthest) return;
    furthest = at;
    if (++Met().objects > Met().told) {
      Count()(StreamObjectsMemory(kObjectsAhead), 0);
      Met().told += kObjectsAhead;
    }
  }
};

// An image reader that tells a picture's decoded size by its header
// before its reader decodes it from a stream.
class HeaderFirst : public osgDB::ReaderWriter {
 public:
  explicit HeaderFirst(osgDB::ReaderWriter* reader) : reader_(reader) {
    Wrapped().push_back(reader);
    for (const auto& extension : reader->supportedExtensions()) {
      supportsExtension(extension.first, extension.second);
    }
    for (const auto& option : reader->supportedOptions()) {
      supportsOption(option.first, option.second);
    }
    tga_ = reader->acceptsExtension("tga");
  }

  const char* className() const override { return reader_->className(); }
  Features supportedFeatures() const override {
    return reader_->supportedFeatures();
  }

  ReadResult readObject(const std::string& file,
                        const Options* options) const override {
    return reader_->readObject(file, options);
  }
  ReadResult readObject(std::istream& stream,
                        const Options* options) const override {
    return readImage(stream, options);
  }
  ReadResult readImage(const std::string& file,
                       const Options* options) const override {
    return reader_->readImage(file, options);
  }
  ReadResult readImage(std::istream& stream,
                       const Options* options) const override {
    std::string picture{std::istreambuf_iterator<char>(stream),
                        std::istreambuf_iterator<char>()};
    Tell(InsidePictureMemory(
             DecodedImageBytes(reinterpret_cast<const uint8_t*>(picture.data()),
                               picture.size(), tga_),
             static_cast<int64_t>(picture.size())),
         0);
    std::istringstream copy(picture);
    return reader_->readImage(copy, options);
  }
  WriteResult writeImage(const osg::Image& image, const std::string& file,
                         const Options* options) const override {
    return reader_->writeImage(image, file, options);
  }
  WriteResult writeImage(const osg::Image& image, std::ostream& stream,
                         const Options* options) const override {
    return reader_->writeImage(image, stream, options);
  }

 private:
  osgDB::ReaderWriter* const reader_;  // Kept by Wrapped().
  bool tga_ = false;
};

// The "zlib" compressor of OSGB files, inflating in steps.
class InflateInSteps : public osgDB::BaseCompressor {
 public:
  explicit InflateInSteps(osgDB::BaseCompressor* original)
      : original_(original) {
    Wrapped().push_back(original);
    setName("zlib");
  }

  bool compress(std::ostream& stream, const std::string& bytes) override {
    return original_ != nullptr && original_->compress(stream, bytes);
  }

  bool decompress(std::istream& stream, std::string& target) override {
    z_stream inflation = {};
    if (inflateInit2(&inflation, kWindowBits + kAnyHeader) != Z_OK) {
      return false;
    }
    std::vector<char> input(kInflateChunk);
    std::vector<char> output(kInflateChunk);
    int64_t told = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      stream.read(input.data(), static_cast<std::streamsize>(input.size()));
      inflation.avail_in = static_cast<uInt>(stream.gcount());
      if (inflation.avail_in == 0) break;
      inflation.next_in = reinterpret_cast<Bytef*>(input.data());
      do {
        inflation.avail_out = static_cast<uInt>(output.size());
        inflation.next_out = reinterpret_cast<Bytef*>(output.data());
        status = inflate(&inflation, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
          inflateEnd(&inflation);
          return false;
        }
        const size_t inflated = output.size() - inflation.avail_out;
        // Told a step ahead of what is taken.
        if (static_cast<int64_t>(target.size() + inflated) > told) {
          Tell(InflatedMemory(kInflateStep), InflatedQuietTimeMs(kInflateStep));
          told += kInflateStep;
        }
        target.append(output.data(), inflated);
      } while (inflation.avail_out == 0 && status != Z_STREAM_END);
    }
    inflateEnd(&inflation);
    return status == Z_STREAM_END;
  }

 private:
  osgDB::BaseCompressor* const original_;  // Kept by Wrapped().
};

void WrapPictureReaders() {
  osgDB::Registry* registry = osgDB::Registry::instance();
  std::vector<osg::ref_ptr<osgDB::ReaderWriter>> readers;
  for (const char* extension : kPictureExtensions) {
    osgDB::ReaderWriter* reader =
        registry->getReaderWriterForExtension(extension);
    if (reader == nullptr || dynamic_cast<HeaderFirst*>(reader) != nullptr ||
        std::find(readers.begin(), readers.end(), reader) != readers.end()) {
      continue;
    }
    readers.push_back(reader);
  }
  for (const osg::ref_ptr<osgDB::ReaderWriter>& reader : readers) {
    registry->removeReaderWriter(reader.get());
    registry->addReaderWriter(new HeaderFirst(reader.get()));
  }
}

void InflateOsgbInSteps() {
  osgDB::ObjectWrapperManager* wrappers =
      osgDB::Registry::instance()->getObjectWrapperManager();
  wrappers->addCompressor(new InflateInSteps(wrappers->findCompressor("zlib")));
}

// Every object an OSGB stream makes is an osg::Object first: its wrapper
// is told of each (and loads the wrappers' plugin).
void CountObjectsMade() {
  osgDB::ObjectWrapper* object =
      osgDB::Registry::instance()->getObjectWrapperManager()->findWrapper(
          "osg::Object");
  if (object != nullptr) {
    object->addFinishedObjectReadCallback(new CountObjectMade);
  }
}

}  // namespace

void CountWhatScenesHoldInside() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The registry first, so that what it wraps is let go before it.
    osgDB::Registry::instance();
    Wrapped();
    WrapPictureReaders();
    InflateOsgbInSteps();
    CountObjectsMade();
  });
}

InsideCount::InsideCount(MoreInside more) {
  const std::lock_guard<std::mutex> hold(CountLock());
  Count() = std::move(more);
  Met() = ObjectsMet();
}

InsideCount::~InsideCount() {
  const std::lock_guard<std::mutex> hold(CountLock());
  Count() = nullptr;
  Met() = ObjectsMet();
}

}  // namespace zephal
