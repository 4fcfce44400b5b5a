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
  if (Count() && Damage().empty()) Damage() = why;
}

ObjectsMet& Met() {
  static ObjectsMet met;
  return met;
}

std::streamoff PlaceIn(std::istream* stream) {
  if (stream == nullptr || !stream->good() || stream->rdbuf() == nullptr) {
    return -1;
  }
  return stream->rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
}

}  // namespace inside
}  // namespace zephal
