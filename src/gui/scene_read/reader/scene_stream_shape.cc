#include "gui/scene_read/reader/scene_stream_shape.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace zephal {
namespace {

// The OSGB header's attributes: the stream's objects bracketed with their
// sizes, and a schema ahead of them.
constexpr uint32_t kBracketedObjects = 0x4;
constexpr uint32_t kSchemaAhead = 0x2;
// The longest name of a kind of object ("osgAnimation::...") a sound
// stream names first, and what a stream may hold past the object it
// brackets.
constexpr uint32_t kLongestKindName = 256;
constexpr int64_t kPastTheScene = 1 << 20;

uint32_t Little32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[3]) << 24 | bytes[2] << 16 |
         bytes[1] << 8 | bytes[0];
}

// The least of the 32-bit number at `bytes` read in either byte order (the
// stream's own is told by its header, outside what it inflates to).
uint32_t EitherOrder32(const uint8_t* bytes) {
  const uint32_t little = Little32(bytes);
  return std::min(little, __builtin_bswap32(little));
}

std::string NotAScene() {
  return "its compressed stream inflates to something that is not a scene";
}

}  // namespace

SceneStreamShape::SceneStreamShape(int64_t attributes)
    : known_(attributes >= 0),
      schema_((attributes & kSchemaAhead) != 0),
      bracketed_((attributes & kBracketedObjects) != 0) {}

std::string SceneStreamShape::Fault(const std::string& inflated) {
  if (!known_) return "";
  const auto* bytes = reinterpret_cast<const uint8_t*>(inflated.data());
  const int64_t size = static_cast<int64_t>(inflated.size());
  if (object_at_ < 0 && size >= 4) {
    // The schema: its length, then its text.
    object_at_ = schema_ ? 4 + int64_t{EitherOrder32(bytes)} : 0;
  }
  // A schema is text: lines of kinds and their fields.
  for (; schema_checked_ < std::min(object_at_, size); ++schema_checked_) {
    const unsigned char c = bytes[schema_checked_];
    if (schema_checked_ >= 4 && !std::isprint(c) && !std::isspace(c)) {
      return NotAScene();
    }
  }
  if (object_at_ >= 0 && name_end_ < 0 && size >= object_at_ + 4) {
    const uint32_t name = EitherOrder32(bytes + object_at_);
    if (name < 3 || name > kLongestKindName) return NotAScene();
    name_end_ = object_at_ + 4 + name;
  }
  if (name_end_ >= 0 && !named_ && size >= name_end_) {
    const std::string kind =
        inflated.substr(object_at_ + 4, name_end_ - object_at_ - 4);
    for (const char c : kind) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' &&
          c != ':') {
        return NotAScene();
      }
    }
    if (kind.find("::") == std::string::npos) return NotAScene();
    named_ = true;
  }
  if (named_ && bracketed_ && scene_end_ < 0 && size >= name_end_ + 8) {
    int64_t bracket = 0;
    for (int i = 7; i >= 0; --i) {
      bracket = bracket << 8 | bytes[name_end_ + i];
    }
    // A bracket's size of four bytes, followed by more than zeros, or one
    // in the other byte order reads as past any stream.
    scene_end_ = bracket >= 0 && bracket < (int64_t{1} << 48)
                     ? name_end_ + bracket
                     : std::numeric_limits<int64_t>::max();
  }
  if (scene_end_ >= 0 && scene_end_ < std::numeric_limits<int64_t>::max() &&
      size > scene_end_ + kPastTheScene) {
    return "its compressed stream inflates past the " +
           std::to_string(scene_end_) + " bytes of the scene it holds";
  }
  return "";
}

}  // namespace zephal
