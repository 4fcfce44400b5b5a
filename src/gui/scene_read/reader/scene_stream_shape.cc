#include "gui/scene_read/reader/scene_stream_shape.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace zephal {
namespace {

// The OSGB header's magic numbers, each as its first four bytes lie when
// written in the least significant byte first.
constexpr uint8_t kOsgbMagic[] = {0xA1, 0x0E, 0x91, 0x6C};
// Where the header's version and attributes lie.
constexpr size_t kVersionAt = 12;
constexpr size_t kAttributesAt = 16;
// The OSGB header's attributes: the stream's objects bracketed with their
// sizes, and a schema ahead of them.
constexpr uint32_t kBracketedObjects = 0x4;
constexpr uint32_t kSchemaAhead = 0x2;
// The first version of OpenSceneGraph's files whose brackets take eight
// bytes; four before.
constexpr int64_t kFirstWideBracketVersion = 149;
// The longest name of a kind of object ("osgAnimation::...") a sound
// stream names first, and what a stream may hold past the object it
// brackets.
constexpr uint32_t kLongestKindName = 256;
constexpr int64_t kPastTheScene = 1 << 20;
// What inflating may hold back of what it already took (a match's bytes
// not yet written out).
constexpr int64_t kInflatedHeldBack = 258;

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

// The number of `size` bytes at `bytes`, in the byte order given.
uint64_t NumberAt(const uint8_t* bytes, int size, bool big_endian) {
  uint64_t number = 0;
  for (int i = 0; i < size; ++i) {
    number = number << 8 | bytes[big_endian ? i : size - 1 - i];
  }
  return number;
}

std::string NotAScene() {
  return "its compressed stream inflates to something that is not a scene";
}

}  // namespace

OsgbHeader ReadOsgbHeader(const uint8_t* bytes, size_t size) {
  OsgbHeader header;
  if (size < kOsgbHeaderBytes) return header;
  const bool little = std::equal(kOsgbMagic, kOsgbMagic + 4, bytes);
  const bool big = std::equal(kOsgbMagic, kOsgbMagic + 4,
                              std::reverse_iterator<const uint8_t*>(bytes + 4));
  if (!little && !big) return header;
  header.known = true;
  header.big_endian = big;
  header.version = static_cast<int64_t>(NumberAt(bytes + kVersionAt, 4, big));
  header.attributes =
      static_cast<int64_t>(NumberAt(bytes + kAttributesAt, 4, big));
  return header;
}

SceneStreamShape::SceneStreamShape(const OsgbHeader& header)
    : known_(header.known),
      big_endian_(header.big_endian),
      schema_((header.attributes & kSchemaAhead) != 0),
      bracketed_((header.attributes & kBracketedObjects) != 0),
      bracket_bytes_(header.version >= kFirstWideBracketVersion ? 8 : 4) {}

std::string SceneStreamShape::BeyondTheStream(int64_t claimed_end,
                                              int64_t inflated,
                                              int64_t most_more) {
  if (most_more < 0 || claimed_end <= inflated + kInflatedHeldBack ||
      claimed_end - inflated - kInflatedHeldBack <= most_more) {
    return "";
  }
  return "its compressed stream claims to hold " + std::to_string(claimed_end) +
         " bytes, more than the rest of it can inflate to (" +
         std::to_string(inflated + most_more) + " at most)";
}

std::string SceneStreamShape::Fault(const std::string& inflated,
                                    int64_t most_more) {
  if (!known_) return "";
  const auto* bytes = reinterpret_cast<const uint8_t*>(inflated.data());
  const int64_t size = static_cast<int64_t>(inflated.size());
  if (object_at_ < 0 && size >= 4) {
    // The schema: its length, then its text.
    object_at_ = schema_ ? 4 + int64_t{EitherOrder32(bytes)} : 0;
    const std::string beyond = BeyondTheStream(object_at_, size, most_more);
    if (!beyond.empty()) return beyond;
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
  if (named_ && bracketed_ && scene_end_ < 0 &&
      size >= name_end_ + bracket_bytes_) {
    // The object's size, from its bracket on.
    const uint64_t bracket =
        NumberAt(bytes + name_end_, bracket_bytes_, big_endian_);
    constexpr uint64_t kPastAnyStream = uint64_t{1} << 62;
    scene_end_ =
        name_end_ + static_cast<int64_t>(std::min(bracket, kPastAnyStream));
    const std::string beyond = BeyondTheStream(scene_end_, size, most_more);
    if (!beyond.empty()) return beyond;
  }
  if (scene_end_ >= 0 && size > scene_end_ + kPastTheScene) {
    return "its compressed stream inflates past the " +
           std::to_string(scene_end_) + " bytes of the scene it holds";
  }
  return "";
}

}  // namespace zephal
