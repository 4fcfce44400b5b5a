#ifndef ZEPHAL_ENGINE_SIFT_TEST_OCTAVES_H_
#define ZEPHAL_ENGINE_SIFT_TEST_OCTAVES_H_

// For the SIFT tests: the bases of octaves 0 and -1 of a rendered grey
// photograph (the picture as floats, and doubled) and their scale spaces.

#include "engine/sift_scale_space.h"
#include "testing/synthetic_photos.h"

namespace zephal {

class SiftTestOctaves {
 public:
  // View `view` of the shared rendered set at width x height pixels.
  SiftTestOctaves(int width, int height, int view)
      : picture_(MakeSiftPlane(width, height, &picture_buffer_)),
        doubled_(MakeSiftPlane(2 * width, 2 * height, &doubled_buffer_)) {
    BytesToPlane(testing::RenderGreyPhotoBytes(width, height, view).data(),
                 picture_);
    UpsamplePlane(picture_, nullptr, doubled_);
  }
  SiftTestOctaves(const SiftTestOctaves&) = delete;
  SiftTestOctaves& operator=(const SiftTestOctaves&) = delete;

  const SiftPlane& Picture() const { return picture_; }
  const SiftPlane& Doubled() const { return doubled_; }

  // Octave `octave` (0 or -1) of `levels` levels, computed into `space` on
  // `pool`'s threads (null: this one).
  void Compute(int octave, int levels, SiftScaleSpace* space,
               ThreadPool* pool = nullptr) const {
    space->Compute(octave == 0 ? picture_ : doubled_, octave == 0 ? 0.5 : 1.0,
                   levels, pool);
  }

 private:
  SiftBuffer picture_buffer_;
  SiftBuffer doubled_buffer_;
  SiftPlane picture_;
  SiftPlane doubled_;
};

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_SIFT_TEST_OCTAVES_H_
