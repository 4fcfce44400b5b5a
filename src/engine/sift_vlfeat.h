#ifndef ZEPHAL_ENGINE_SIFT_VLFEAT_H_
#define ZEPHAL_ENGINE_SIFT_VLFEAT_H_

// Between VLFeat's SIFT and ours: our keypoints as VLFeat's, and VLFeat's
// filter holding the levels of one of our octaves as if it had computed
// them, so that its detector, orientations and descriptors run on our scale
// space and tests compare each of our steps with VLFeat's alone.

#include <cstring>
#include <memory>

extern "C" {
#include <vl/sift.h>
}

#include "engine/sift_detection.h"
#include "engine/sift_scale_space.h"

namespace zephal {

// `keypoint` of an octave of number `octave` as VLFeat's orientations and
// descriptor take it.
inline VlSiftKeypoint ToVlfeatKeypoint(const SiftKeypoint& keypoint,
                                       int octave) {
  VlSiftKeypoint vlfeat;
  vlfeat.o = octave;
  vlfeat.ix = keypoint.ix;
  vlfeat.iy = keypoint.iy;
  vlfeat.is = keypoint.is;
  vlfeat.x = keypoint.x;
  vlfeat.y = keypoint.y;
  vlfeat.s = keypoint.s;
  vlfeat.sigma = keypoint.sigma;
  return vlfeat;
}

struct VlfeatFilterDelete {
  void operator()(VlSiftFilt* filter) const { vl_sift_delete(filter); }
};
using VlfeatFilter = std::unique_ptr<VlSiftFilt, VlfeatFilterDelete>;

// A filter for pictures of picture_width x picture_height whose current
// octave `octave` (0, or -1 for `space` of the doubled picture) holds the
// levels of `space`.
inline VlfeatFilter MakeVlfeatOctave(const SiftScaleSpace& space,
                                     int picture_width, int picture_height,
                                     int octave) {
  VlfeatFilter filter(vl_sift_new(picture_width, picture_height, 1,
                                  space.LevelsPerOctave(), octave));
  filter->o_cur = octave;
  filter->octave_width = space.Width();
  filter->octave_height = space.Height();
  // Gradients are computed on the first orientation, for this octave.
  filter->grad_o = octave - 1;
  for (int level = -1; level <= space.LevelsPerOctave() + 1; ++level) {
    float* out = vl_sift_get_octave(filter.get(), level);
    for (int y = 0; y < space.Height(); ++y) {
      std::memcpy(out + static_cast<size_t>(y) * space.Width(),
                  space.Gaussian(level).Row(y), sizeof(float) * space.Width());
    }
  }
  return filter;
}

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_SIFT_VLFEAT_H_
