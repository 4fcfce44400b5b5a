#include "gui/scene_read/reader/inside_lists.h"

#include <algorithm>
#include <istream>
#include <mutex>
#include <osgDB/InputStream>
#include <osgDB/ObjectWrapper>
#include <osgDB/Registry>
#include <osgDB/Serializer>
#include <string>

#include "gui/scene_read/reader/inside_count_state.h"

namespace zephal {
namespace inside {
namespace {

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
    end = StreamMet(*stream).end();
  }
  if (end < 0) {
    end = buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    buffer->pubseekpos(at, std::ios_base::in);
    const std::lock_guard<std::mutex> hold(CountLock());
    StreamMet(*stream).set_end(end);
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

}  // namespace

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

}  // namespace inside
}  // namespace zephal
