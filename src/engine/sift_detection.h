#ifndef ZEPHAL_ENGINE_SIFT_DETECTION_H_
#define ZEPHAL_ENGINE_SIFT_DETECTION_H_

// SIFT keypoints of one octave: extrema of the difference of Gaussians
// (engine/sift_scale_space.h) in space and scale, refined to sub-pixel and
// sub-level position by a quadratic fit, and kept when strong enough and
// not on an edge.
//
// A pixel of level s (0 <= s < S, x and y at least one pixel inside the
// octave) is an extremum when its D is at least 0.8 times the peak
// threshold and above all 26 neighbours in the levels s - 1, s, s + 1, or
// at most minus that and below all of them. The fit solves the 3 x 3
// system of the second differences for the offset (Gaussian elimination
// with partial pivoting); while the offset exceeds 0.6 pixel along x or y
// the keypoint moves one pixel that way, at most five times. A refined
// keypoint is kept when |D| at the offset exceeds the peak threshold, the
// ratio of principal curvatures r passes (Dxx + Dyy)^2 / det < (r + 1)^2 / r
// with det > 0, every offset is below 1.5 and the position stays inside
// the octave.

#include <vector>

namespace zephal {

class SiftScaleSpace;
class ThreadPool;

struct SiftDetectionSettings {
  // On D, for pictures with values in [0, 1].
  double peak_threshold = 0.02 / 3;
  double edge_threshold = 10.0;
};

struct SiftKeypoint {
  // The extremum's pixel and level after the moves of the fit, in the
  // octave's pixels.
  int ix = 0;
  int iy = 0;
  int is = 0;
  // The refined position and blur in the pixels of the octave's picture
  // before doubling (the octave's pixels times 2^octave), and the refined
  // level.
  float x = 0.0f;
  float y = 0.0f;
  float sigma = 0.0f;
  float s = 0.0f;
};

// Above the scale of every keypoint of detection level `level` of an octave
// of number `octave` with `levels_per_octave` levels, in the pixels of the
// octave's picture before doubling: refinement moves the level by less than
// 1.5, so the scale stays below sigma0 * 2^((level + 1.5) / S) octave pixels
// (sigma0 = 1.6 * 2^(1 / S)); a margin of 1e-5 covers the rounding to float.
float SiftScaleBound(int level, int levels_per_octave, int octave);

// The keypoints of `space`, an octave of number `octave` (-1 for a doubled
// picture, 0 otherwise), by level, then row, then column of the extremum,
// whatever the number of threads.
std::vector<SiftKeypoint> DetectKeypoints(const SiftScaleSpace& space,
                                          int octave,
                                          const SiftDetectionSettings& settings,
                                          ThreadPool* pool);

// The keypoints of the levels first_level ... last_level only
// (0 <= first_level <= last_level < S), in the same order.
std::vector<SiftKeypoint> DetectKeypoints(const SiftScaleSpace& space,
                                          int octave,
                                          const SiftDetectionSettings& settings,
                                          ThreadPool* pool, int first_level,
                                          int last_level);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_SIFT_DETECTION_H_
