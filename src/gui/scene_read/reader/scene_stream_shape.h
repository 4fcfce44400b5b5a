#ifndef ZEPHAL_GUI_SCENE_READ_READER_SCENE_STREAM_SHAPE_H_
#define ZEPHAL_GUI_SCENE_READ_READER_SCENE_STREAM_SHAPE_H_

// What a compressed OSGB file's stream must inflate to: a scene stream, as
// OpenSceneGraph's writer makes one. Told as the stream grows, so that one
// that inflates to something else (gigabytes of zeros) is known as such
// from its first bytes, not after it was inflated whole.

#include <cstdint>
#include <string>

namespace zephal {

// Whether what an OSGB stream inflates to is a scene stream, told as it
// grows: after its schema where its header says it has one, a sound one
// begins with the name of its first object's kind (its length, then
// "library::Kind"), and where its objects are bracketed with their sizes,
// ends where the first object's bracket says.
class SceneStreamShape {
 public:
  // `attributes` from the file's header (after its two magic numbers, its
  // type and its version); -1 when unknown, where nothing is told.
  explicit SceneStreamShape(int64_t attributes);

  // Why `inflated`, what the stream inflated to so far, is no scene
  // stream; empty while it may be one.
  std::string Fault(const std::string& inflated);

 private:
  const bool known_;
  const bool schema_;
  const bool bracketed_;
  int64_t object_at_ = -1;
  int64_t schema_checked_ = 0;
  int64_t name_end_ = -1;
  bool named_ = false;
  int64_t scene_end_ = -1;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_SCENE_STREAM_SHAPE_H_
