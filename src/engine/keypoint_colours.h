#ifndef ZEPHAL_ENGINE_KEYPOINT_COLOURS_H_
#define ZEPHAL_ENGINE_KEYPOINT_COLOURS_H_

// The colours of the images' keypoints, by image id, for colouring the
// points of the models: those that extraction took while it had the
// photograph decoded, or, for images whose features came from the files of
// an earlier run, sampled from the photograph the first time they are
// asked for. Either way no photograph is decoded twice, and the colours are
// those of ColourPointsFromImage.

#include <unordered_map>
#include <unordered_set>

#include "base/features.h"
#include "base/reconstruction.h"

namespace zephal {

class KeypointColours {
 public:
  // The colours that extraction kept in the run state (`image_colours`
  // beside `image_records`); images without them are sampled on demand.
  static KeypointColours FromRunState();

  // Colours the still black points observed in image `image_id` (a point
  // that has a colour keeps it). False when the image has no colours and
  // its photograph cannot be read, now or at an earlier call.
  bool ColourPoints(image_t image_id, Reconstruction* reconstruction);

  // Photographs read so far.
  int NumPhotographsRead() const { return num_read_; }

 private:
  std::unordered_map<image_t, FeatureColours> colours_;
  std::unordered_set<image_t> unreadable_;
  int num_read_ = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_KEYPOINT_COLOURS_H_
