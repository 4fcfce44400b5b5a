#ifndef ZEPHAL_ENGINE_KEYPOINT_COLOURS_H_
#define ZEPHAL_ENGINE_KEYPOINT_COLOURS_H_

// The colours of the images' keypoints, by image id, for colouring the
// points of the models: those that extraction took while it had the
// photograph decoded, or, for images whose features came from the files of
// an earlier run, sampled from the photograph. Either way no photograph is
// decoded twice, and the colours are those of ColourPointsFromImage.
//
// Photographs to sample are decoded ahead on background threads while the
// mapper works, so that a registration seldom waits for one; an image asked
// for before its turn is decoded on the asking thread.

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/features.h"
#include "base/reconstruction.h"

namespace zephal {

class KeypointColours {
 public:
  // Background threads that decode photographs ahead.
  static constexpr int kNumPrefetchThreads = 2;

  // The colours that extraction kept in the run state (`image_colours`
  // beside `image_records`); the photographs of the other images to map
  // (`loaded_images`) start decoding ahead.
  static KeypointColours FromRunState();

  KeypointColours();
  KeypointColours(KeypointColours&&) noexcept;
  KeypointColours& operator=(KeypointColours&&) noexcept;
  // Waits for the photographs being decoded ahead and skips the others.
  ~KeypointColours();

  // Colours the still black points observed in image `image_id` (a point
  // that has a colour keeps it). False when the image has no colours and
  // its photograph cannot be read, now or at an earlier call.
  bool ColourPoints(image_t image_id, Reconstruction* reconstruction);

  // Photographs read so far, ahead or on demand.
  int NumPhotographsRead() const;

 private:
  class Prefetch;

  // The photograph's colours at the image's 2D points, from the prefetch or
  // read now; false when the photograph cannot be read.
  bool SampleImage(const Image& image);

  std::unordered_map<image_t, FeatureColours> colours_;
  std::unordered_set<image_t> unreadable_;
  int num_read_ = 0;
  std::unique_ptr<Prefetch> prefetch_;
};

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_KEYPOINT_COLOURS_H_
