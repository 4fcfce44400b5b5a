#ifndef ZEPHAL_GUI_SCENE_READ_READER_INSIDE_COUNT_STATE_H_
#define ZEPHAL_GUI_SCENE_READ_READER_INSIDE_COUNT_STATE_H_

// What the hooks of gui/scene_read/reader/read_budget_hooks.h share: the
// count of the read going on (what it may take, and the first claim met in
// it that the file's bytes cannot hold), what they wrap, and the stream an
// OSGB reader reads from.

#include <cstdint>
#include <istream>
#include <mutex>
#include <osg/Referenced>
#include <osg/ref_ptr>
#include <osgDB/InputStream>
#include <osgDB/StreamOperator>
#include <string>
#include <vector>

#include "gui/scene_read/reader/read_budget_hooks.h"
#include "gui/scene_read/shared/named_files.h"

namespace zephal {
namespace inside {

// The lock of the count and of what the read met.
std::mutex& CountLock();

// The count of the read going on, under CountLock; empty between reads.
MoreInside& Count();

// What the hooks wrap, kept for the process's life. The registry lets its
// readers and compressors go only after it unloaded the plugins whose code
// they run; made after the registry, this lets what they wrap go before.
std::vector<osg::ref_ptr<osg::Referenced>>& Wrapped();

// Tells the count, if any, that the read may take `memory` more and
// `quiet_ms` more of its processor time without progress.
void Tell(int64_t memory, int64_t quiet_ms);

// What the last read that was counted met that the file's own bytes
// cannot hold, under CountLock: the first such claim.
std::string& Damage();

// Keeps `why` as the claim of the read going on, if it is counted and met
// none before.
void Damaged(const std::string& why);

// The pictures the read going on was read without (their readers could
// not read them), each named by the file it lies in or that names it
// (empty for the file the read began with) and why, under CountLock.
std::vector<RefusedFile>& PicturesLeftOut();

// Notes, if the read is counted, a picture it is read without.
void PictureLeftOut(const std::string& path, const std::string& why);

// The objects the read going on met in OSGB streams, under CountLock.
struct ObjectsMet {
  // Each count has a number of its own: what a stream holds of an earlier
  // count is no part of this one's.
  int64_t count = 0;
  int64_t objects = 0;
  int64_t told = 0;
};

ObjectsMet& Met();

// What the checks keep of one stream, held by the stream object itself
// (in its std::ios_base words): it lives as long as the stream, so a
// stream made later at the same address (the next file a read loads,
// whose reader's stream lies where the last one's lay) starts afresh.
// Kept for the count going on only; taken under CountLock.
class StreamMet {
 public:
  explicit StreamMet(std::istream& stream);

  // Where the stream ends, asked once of it; -1 before.
  std::streamoff end() const;
  void set_end(std::streamoff end);

  // How far into the stream its reader made an object: only an object
  // made further on is one the file holds; one made again from bytes
  // already read (a reader sent back by a damaged size) is not. 0 before.
  std::streamoff furthest() const;
  void set_furthest(std::streamoff at);

 private:
  // The stream's word of `kind` (its reference lasts only until the
  // stream's next word is asked for).
  long& Word(int kind) const;

  std::istream& stream_;
};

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
std::streamoff PlaceIn(std::istream* stream);

}  // namespace inside
}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_INSIDE_COUNT_STATE_H_
