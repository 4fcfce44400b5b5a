#include "gui/scene_read/reader/read_budget_hooks.h"

#include <zlib.h>

#include <algorithm>
#include <istream>
#include <iterator>
#include <map>
#include <mutex>
#include <osg/Image>
#include <osgDB/InputStream>
#include <osgDB/ObjectWrapper>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <osgDB/Serializer>
#include <osgDB/StreamOperator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gui/scene_read/reader/reader_writer_proxy.h"
#include "gui/scene_read/reader/scene_stream_shape.h"
#include "gui/scene_read/shared/image_size.h"
#include "gui/scene_read/shared/read_budget.h"

namespace zephal {
namespace {

// Room in the registry's list of readers for every reader the plugins
// add: a reader is wrapped while the registry walks the list.
constexpr size_t kReadersRoom = 4096;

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

// What the last read that was counted met that the file's own bytes
// cannot hold, under CountLock: the first such claim.
std::string& Damage() {
  static std::string damage;
  return damage;
}

void Damaged(const std::string& why) {
  const std::lock_guard<std::mutex> hold(CountLock());
  if (Count() && Damage().empty()) Damage() = why;
}

// The objects the read going on met in OSGB streams, under CountLock.
struct ObjectsMet {
  // How far into each stream its reader made an object: only an object
  // made further on is one the file holds; one made again from bytes
  // already read (a reader sent back by a damaged size) is not.
  std::map<const std::istream*, std::streamoff> furthest;
  // Where each stream ends, asked once of it.
  std::map<const std::istream*, std::streamoff> ends;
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
  static osgDB::InputIterator* IteratorOf(osgDB::InputStream& input) {
    return (input.*&StreamRead::_in).get();
  }
  static std::istream* Of(osgDB::InputStream& input) {
    osgDB::InputIterator* iterator = IteratorOf(input);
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

// The decoded bytes told for each encoded byte of a picture whose header
// is not understood: four channels of what a 12-bit LZW code makes of its
// bits, more than deflate, run lengths or any coding of the readers' makes
// of a sound picture but arithmetic coding; what the picture turns out to
// take is told too once it is decoded.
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

// Where the attributes lie in an OSGB file's header (after its two magic
// numbers, its type and its version).
constexpr size_t kAttributesAt = 16;

// The attributes of the OSGB file whose compressed stream `stream` is at,
// read from its header without moving it; -1 when they cannot be read.
int64_t AttributesOf(std::istream& stream) {
  const std::streamoff at = PlaceIn(&stream);
  if (at < static_cast<std::streamoff>(kAttributesAt + 4)) return -1;
  std::streambuf* buffer = stream.rdbuf();
  uint8_t header[kAttributesAt + 4];
  buffer->pubseekpos(0, std::ios_base::in);
  const std::streamsize got =
      buffer->sgetn(reinterpret_cast<char*>(header), sizeof(header));
  buffer->pubseekpos(at, std::ios_base::in);
  return got == sizeof(header)
             ? static_cast<int64_t>(header[kAttributesAt + 3]) << 24 |
                   header[kAttributesAt + 2] << 16 |
                   header[kAttributesAt + 1] << 8 | header[kAttributesAt]
             : -1;
}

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
    SceneStreamShape shape(AttributesOf(stream));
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
        const std::string fault = shape.Fault(target);
        if (!fault.empty()) {
          Damaged(fault);
          inflateEnd(&inflation);
          return false;
        }
      } while (inflation.avail_out == 0 && status != Z_STREAM_END);
    }
    inflateEnd(&inflation);
    return status == Z_STREAM_END;
  }

 private:
  osgDB::BaseCompressor* const original_;  // Kept by Wrapped().
};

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

void InflateOsgbInSteps() {
  osgDB::ObjectWrapperManager* wrappers =
      osgDB::Registry::instance()->getObjectWrapperManager();
  wrappers->addCompressor(new InflateInSteps(wrappers->findCompressor("zlib")));
}

// The fewest bytes an element of `type` takes in a binary OSGB stream:
// its numbers' own; 1 for kinds of other sizes (strings, objects).
int64_t LeastStreamBytes(osgDB::BaseSerializer::Type type) {
  using S = osgDB::BaseSerializer;
  switch (type) {
    case S::RW_SHORT:
    case S::RW_USHORT:
    case S::RW_VEC2B:
    case S::RW_VEC2UB:
      return 2;
    case S::RW_VEC3B:
    case S::RW_VEC3UB:
      return 3;
    case S::RW_INT:
    case S::RW_UINT:
    case S::RW_FLOAT:
    case S::RW_GLENUM:
    case S::RW_VEC2S:
    case S::RW_VEC2US:
    case S::RW_VEC4B:
    case S::RW_VEC4UB:
      return 4;
    case S::RW_VEC3S:
    case S::RW_VEC3US:
      return 6;
    case S::RW_DOUBLE:
    case S::RW_VEC2F:
    case S::RW_VEC2I:
    case S::RW_VEC2UI:
    case S::RW_VEC4S:
    case S::RW_VEC4US:
      return 8;
    case S::RW_VEC3F:
    case S::RW_VEC3I:
    case S::RW_VEC3UI:
      return 12;
    case S::RW_VEC2D:
    case S::RW_VEC4F:
    case S::RW_VEC4I:
    case S::RW_VEC4UI:
      return 16;
    case S::RW_VEC3D:
      return 24;
    case S::RW_VEC4D:
    case S::RW_QUAT:
    case S::RW_PLANE:
      return 32;
    default:
      return 1;
  }
}

// Why the count of elements about to be read from `input`'s binary stream
// is one the rest of the stream cannot hold, `least_bytes` or more each;
// empty when it can or when the stream cannot tell.
std::string CountBeyondTheStream(osgDB::InputStream& input,
                                 int64_t least_bytes) {
  osgDB::InputIterator* iterator = StreamRead::IteratorOf(input);
  std::istream* stream = StreamRead::Of(input);
  const std::streamoff at = PlaceIn(stream);
  if (at < 0) return "";
  std::streambuf* buffer = stream->rdbuf();
  uint8_t bytes[4];
  const std::streamsize got =
      buffer->sgetn(reinterpret_cast<char*>(bytes), sizeof(bytes));
  // Back to where the reader was: within what the buffer holds where it
  // can, without a seek that would make it read its file again.
  bool back = true;
  for (std::streamsize i = 0; i < got && back; ++i) {
    back = buffer->sungetc() != std::char_traits<char>::eof();
  }
  if (!back) buffer->pubseekpos(at, std::ios_base::in);
  if (got != sizeof(bytes)) return "";
  std::streamoff end = -1;
  {
    const std::lock_guard<std::mutex> hold(CountLock());
    // Streams are known apart only within a count.
    const auto known = Met().ends.find(stream);
    if (Count() && known != Met().ends.end()) end = known->second;
  }
  if (end < 0) {
    end = buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    buffer->pubseekpos(at, std::ios_base::in);
    const std::lock_guard<std::mutex> hold(CountLock());
    if (Count()) Met().ends[stream] = end;
  }
  if (end < at) return "";
  const bool swap = iterator->getByteSwap() != 0;
  const int64_t count =
      swap
          ? int64_t{bytes[0]} << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]
          : int64_t{bytes[3]} << 24 | bytes[2] << 16 | bytes[1] << 8 | bytes[0];
  const int64_t left = end - at - got;
  if (count <= left / least_bytes) return "";
  return "an array in it claims " + std::to_string(count) + " elements of " +
         std::to_string(least_bytes) + " bytes or more, where " +
         std::to_string(left) + " bytes of it are left";
}

// A serializer of a list (an array's elements, a primitive set's indices)
// that reads the list's count from a binary stream before its reader
// makes room for so many: a count that the rest of the stream cannot hold
// is not read but named, and the stream fails there. All else is the
// serializer's.
class CountFirst : public osgDB::VectorBaseSerializer {
 public:
  explicit CountFirst(osgDB::VectorBaseSerializer* serializer)
      : VectorBaseSerializer(serializer->getElementType(),
                             serializer->getElementSize()),
        serializer_(serializer) {
    _firstVersion = serializer->*&CountFirst::_firstVersion;
    _lastVersion = serializer->*&CountFirst::_lastVersion;
    _usage = serializer->getUsage();
  }

  bool read(osgDB::InputStream& input, osg::Object& object) override {
    if (input.isBinary()) {
      const std::string claim = CountBeyondTheStream(
          input,
          std::min<int64_t>(LeastStreamBytes(getElementType()),
                            std::max<unsigned int>(getElementSize(), 1)));
      if (!claim.empty()) {
        Damaged(claim);
        StreamRead::Of(input)->setstate(std::ios_base::failbit);
        return false;
      }
    }
    return serializer_->read(input, object);
  }
  bool write(osgDB::OutputStream& output, const osg::Object& object) override {
    return serializer_->write(output, object);
  }
  const std::string& getName() const override { return serializer_->getName(); }
  bool set(osg::Object& object, void* value) override {
    return serializer_->set(object, value);
  }
  bool get(const osg::Object& object, void* value) override {
    return serializer_->get(object, value);
  }
  osgDB::IntLookup* getIntLookup() override {
    return serializer_->getIntLookup();
  }
  unsigned int size(const osg::Object& object) const override {
    return serializer_->size(object);
  }
  void resize(osg::Object& object, unsigned int elements) const override {
    serializer_->resize(object, elements);
  }
  void reserve(osg::Object& object, unsigned int elements) const override {
    serializer_->reserve(object, elements);
  }
  void clear(osg::Object& object) const override { serializer_->clear(object); }
  void addElement(osg::Object& object, void* element) const override {
    serializer_->addElement(object, element);
  }
  void insertElement(osg::Object& object, unsigned int index,
                     void* element) const override {
    serializer_->insertElement(object, index, element);
  }
  void setElement(osg::Object& object, unsigned int index,
                  void* element) const override {
    serializer_->setElement(object, index, element);
  }
  void* getElement(osg::Object& object, unsigned int index) const override {
    return serializer_->getElement(object, index);
  }
  const void* getElement(const osg::Object& object,
                         unsigned int index) const override {
    return serializer_->getElement(static_cast<const osg::Object&>(object),
                                   index);
  }

 private:
  const osg::ref_ptr<osgDB::VectorBaseSerializer> serializer_;
};

// Wraps the list serializers of every wrapper the registry holds now (the
// wrappers' plugins load their wrappers as a stream first names one of
// their kinds), each once.
void CountListsFirst() {
  osgDB::ObjectWrapperManager* wrappers =
      osgDB::Registry::instance()->getObjectWrapperManager();
  for (auto& named : wrappers->getWrapperMap()) {
    for (osg::ref_ptr<osgDB::BaseSerializer>& serializer :
         named.second->getSerializerList()) {
      auto* list = dynamic_cast<osgDB::VectorBaseSerializer*>(serializer.get());
      if (list != nullptr && dynamic_cast<CountFirst*>(list) == nullptr) {
        serializer = new CountFirst(list);
      }
    }
  }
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
    WrapEachReaderLookedFor();
    InflateOsgbInSteps();
    CountObjectsMade();
    CountListsFirst();
  });
}

std::string DamageMetInside() {
  const std::lock_guard<std::mutex> hold(CountLock());
  return Damage();
}

InsideCount::InsideCount(MoreInside more) {
  // The wrappers of kinds that the last reads named, loaded since.
  CountListsFirst();
  const std::lock_guard<std::mutex> hold(CountLock());
  Count() = std::move(more);
  Met() = ObjectsMet();
  Damage().clear();
}

InsideCount::~InsideCount() {
  const std::lock_guard<std::mutex> hold(CountLock());
  Count() = nullptr;
  Met() = ObjectsMet();
}

}  // namespace zephal
