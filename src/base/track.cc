/*
 * Erase-remove keeps the other elements in order and leaves the track unchanged when none match.
 */
#include "base/track.h"

#include <algorithm>

namespace zephal {

void Track::DeleteElement(const image_t image_id, const point2D_t point2D_idx) {
  const TrackElement element(image_id, point2D_idx);
  elements_.erase(std::remove(elements_.begin(), elements_.end(), element),
                  elements_.end());
}

}  // namespace zephal
