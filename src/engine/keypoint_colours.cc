#include "engine/keypoint_colours.h"

#include "base/reconstruction_export.h"
#include "base/run_state.h"
#include "util/bitmap.h"

namespace zephal {

KeypointColours KeypointColours::FromRunState() {
  KeypointColours colours;
  for (size_t i = 0; i < image_colours.size() && i < image_records.size();
       ++i) {
    if (!image_colours[i].empty() &&
        image_colours[i].size() == image_keypoints.at(i).size()) {
      colours.colours_[image_records[i].ImageId()] = image_colours[i];
    }
  }
  return colours;
}

bool KeypointColours::ColourPoints(const image_t image_id,
                                   Reconstruction* reconstruction) {
  const Image& image = reconstruction->Image(image_id);
  auto found = colours_.find(image_id);
  if (found == colours_.end() || found->second.size() != image.NumPoints2D()) {
    if (unreadable_.count(image_id) > 0) return false;
    ++num_read_;
    Bitmap photograph;
    if (!photograph.Read(image.Name(), /*as_rgb=*/true)) {
      unreadable_.insert(image_id);
      return false;
    }
    found =
        colours_
            .insert_or_assign(image_id, SamplePointColours(photograph, image))
            .first;
  }
  ColourPointsFromPointColours(image_id, found->second, reconstruction);
  return true;
}

}  // namespace zephal
