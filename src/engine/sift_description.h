#ifndef ZEPHAL_ENGINE_SIFT_DESCRIPTION_H_
#define ZEPHAL_ENGINE_SIFT_DESCRIPTION_H_

// Orientations and descriptors of SIFT keypoints (engine/sift_detection.h)
// from the gradients of their Gaussian level, computed in each keypoint's
// window only: the kit describes a few thousand keypoints of an octave of
// millions of pixels, and gradients of the whole octave would cost more
// than all of its descriptors.
//
// The gradient of a pixel is the central difference along x and y (one-sided
// on the level's edge rows and columns), as magnitude and angle in
// [0, 2 pi). Coordinates are those of the octave's pixels, pixel centres at
// integers; a keypoint's window sits on its rounded position.
//
// Orientations: a histogram of 36 bins over the pixels within 3 sigma_w of
// the keypoint (sigma_w = 1.5 sigma), each adding its magnitude times the
// Gaussian weight of sigma_w, shared linearly between the two nearest bins;
// smoothed six times by a circular [1 1 1] / 3; every bin above 0.8 times
// the highest and above both its neighbours gives an orientation, refined by
// a parabola through the three bins (four at most).
//
// Descriptor: 4 x 4 spatial bins of 3 sigma each, rotated by the
// orientation, times 8 orientation bins; each pixel of the window adds its
// magnitude times a Gaussian weight of half the descriptor's width,
// shared trilinearly among its eight nearest bins. The 128 values are
// normalised to unit length, cut at 0.2 and normalised again; a window
// without gradient gives all zeros. The layout is the spatial row (y), then
// column (x), then orientation bin.

#include "engine/sift_detection.h"
#include "engine/sift_kit.h"
#include "engine/sift_simd_variant.h"

namespace zephal {

class SiftScaleSpace;

// The most orientations a keypoint can have.
constexpr int kSiftMaxOrientations = 4;

// The orientations (radians) of `keypoint`, found on the level of `space`
// it was detected on (`octave` as in DetectKeypoints); returns how many, 0
// for a keypoint outside the octave or its detection levels. Every variant
// gives the same bits (here and in ComputeDescriptor).
int ComputeOrientations(const SiftScaleSpace& space, int octave,
                        const SiftKeypoint& keypoint,
                        double angles[kSiftMaxOrientations],
                        SimdVariant variant = ProcessorSimdVariant());

// The descriptor of `keypoint` turned by `angle` (kSiftDescriptorSize
// floats); all zeros for a keypoint outside the octave or its detection
// levels.
void ComputeDescriptor(const SiftScaleSpace& space, int octave,
                       const SiftKeypoint& keypoint, double angle,
                       float* descriptor,
                       SimdVariant variant = ProcessorSimdVariant());

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_SIFT_DESCRIPTION_H_
