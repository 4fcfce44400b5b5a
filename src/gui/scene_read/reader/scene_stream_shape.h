#ifndef ZEPHAL_GUI_SCENE_READ_READER_SCENE_STREAM_SHAPE_H_
#define ZEPHAL_GUI_SCENE_READ_READER_SCENE_STREAM_SHAPE_H_

// What a compressed OSGB file's stream must inflate to: a scene stream, as
// OpenSceneGraph's writer makes one. Told as the stream grows, so that one
// that inflates to something else (gigabytes of zeros) is known as such
// from its first bytes, not after it was inflated whole, and one that
// claims more than the rest of its compressed bytes can inflate to is
// known at its claim.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zephal {

// What an OSGB file's header (its two magic numbers, its type, its
// version, its attributes) tells of its stream.
struct OsgbHeader {
  // False when the bytes are no OSGB file's header.
  bool known = false;
  // Its numbers' byte order, as its magic numbers are written.
  bool big_endian = false;
  int64_t version = 0;
  int64_t attributes = 0;
};

// The bytes of an OSGB file's header.
constexpr size_t kOsgbHeaderBytes = 20;

// The header of the OSGB file whose first `size` bytes lie at `bytes`.
OsgbHeader ReadOsgbHeader(const uint8_t* bytes, size_t size);

// Whether what an OSGB stream inflates to is a scene stream, told as it
// grows: after its schema where its header says it has one, a sound one
// begins with the name of its first object's kind (its length, then
// "library::Kind"), and where its objects are bracketed with their sizes
// (in four bytes up to version 148 of OpenSceneGraph's files, in eight
// since), ends where the first object's bracket says. What it claims to
// hold (its schema's length, its first object's end) the rest of its
// compressed bytes must be able to inflate to.
class SceneStreamShape {
 public:
  // Nothing is told of a stream whose header is not known.
  explicit SceneStreamShape(const OsgbHeader& header);

  // Why `inflated`, what the stream inflated to so far, is no scene
  // stream, where what is left of the compressed stream inflates to
  // `most_more` bytes at most (-1 when that is not known); empty while it
  // may be one.
  std::string Fault(const std::string& inflated, int64_t most_more);

 private:
  // Why the stream cannot hold `claimed_end` bytes, its first `inflated`
  // inflated, `most_more` more to come at most; empty when it may.
  static std::string BeyondTheStream(int64_t claimed_end, int64_t inflated,
                                     int64_t most_more);

  const bool known_;
  const bool big_endian_;
  const bool schema_;
  const bool bracketed_;
  const int bracket_bytes_;
  int64_t object_at_ = -1;
  int64_t schema_checked_ = 0;
  int64_t name_end_ = -1;
  bool named_ = false;
  int64_t scene_end_ = -1;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_SCENE_STREAM_SHAPE_H_
