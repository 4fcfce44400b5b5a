/*
 * Holds the state the read hooks share across threads, behind one mutex. Each piece is a
 * function-local static made on its first call. Tell, Damaged and PictureLeftOut do nothing while
 * no count is set, so calls between reads are dropped. StreamMet keeps per-stream offsets in the
 * stream's own iword slots, tagged with the count's number.
 */
#include "gui/scene_read/reader/inside_count_state.h"

namespace zephal {
namespace inside {

std::mutex& CountLock() {
  static std::mutex lock;
  return lock;
}

MoreInside& Count() {
  static MoreInside count;
  return count;
}

std::vector<osg::ref_ptr<osg::Referenced>>& Wrapped() {
  static std::vector<osg::ref_ptr<osg::Referenced>> wrapped;
  return wrapped;
}

void Tell(int64_t memory, int64_t quiet_ms) {
  const std::lock_guard<std::mutex> hold(CountLock());
  if (Count()) Count()(memory, quiet_ms);
}

std::string& Damage() {
  static std::string damage;
  return damage;
}

void Damaged(const std::string& why) {
  const std::lock_guard<std::mutex> hold(CountLock());
  // Only the first claim of a counted read is kept; later claims are ignored while Damage() holds
  // text.
  if (Count() && Damage().empty()) Damage() = why;
}

std::vector<RefusedFile>& PicturesLeftOut() {
  static std::vector<RefusedFile> left_out;
  return left_out;
}

void PictureLeftOut(const std::string& path, const std::string& why) {
  const std::lock_guard<std::mutex> hold(CountLock());
  if (!Count()) return;
  // The same path with the same reason is noted once; a different reason for that path is kept as
  // a new entry.
  for (const RefusedFile& file : PicturesLeftOut()) {
    if (file.path == path && file.reason == why) return;
  }
  PicturesLeftOut().push_back({path, why});
}

ObjectsMet& Met() {
  static ObjectsMet met;
  return met;
}

namespace {

// The kinds of words of a stream that StreamMet keeps.
enum StreamWordKind { kCountWord, kEndWord, kFurthestWord, kWordKinds };

// The index of each kind of word, the same in every stream.
int StreamWordIndex(int kind) {
  // The slots are allocated once, so every stream uses the same indices for each kind.
  static const std::vector<int> indices = [] {
    std::vector<int> made;
    for (int i = 0; i < kWordKinds; ++i)
      made.push_back(std::ios_base::xalloc());
    return made;
  }();
  return indices[kind];
}

}  // namespace

StreamMet::StreamMet(std::istream& stream) : stream_(stream) {
  // A new stream's words are 0; an earlier count's are forgotten.
  if (Word(kCountWord) != Met().count) {
    // A count word unlike Met().count means the words belong to an earlier count or a new stream,
    // so both offsets restart.
    Word(kCountWord) = Met().count;
    Word(kEndWord) = 0;
    Word(kFurthestWord) = 0;
  }
}

long& StreamMet::Word(int kind) const {
  return stream_.iword(StreamWordIndex(kind));
}

std::streamoff StreamMet::end() const { return Word(kEndWord) - 1; }

// Stored one higher so a fresh word of 0 reads as -1; for example, set_end(100) stores 101.
void StreamMet::set_end(std::streamoff end) { Word(kEndWord) = end + 1; }

std::streamoff StreamMet::furthest() const { return Word(kFurthestWord); }

void StreamMet::set_furthest(std::streamoff at) { Word(kFurthestWord) = at; }

std::streamoff PlaceIn(std::istream* stream) {
  if (stream == nullptr || !stream->good() || stream->rdbuf() == nullptr) {
    return -1;
  }
  // A failed seek also yields -1.
  return stream->rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
}

}  // namespace inside
}  // namespace zephal
