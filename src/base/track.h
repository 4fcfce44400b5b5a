#ifndef ZEPHAL_BASE_TRACK_H_
#define ZEPHAL_BASE_TRACK_H_

// The observations of one 3D point: which 2D point of which image sees it,
// in the order in which the observations were added.

#include <cstddef>
#include <utility>
#include <vector>

#include "util/types.h"

namespace zephal {

struct TrackElement {
  TrackElement() = default;
  TrackElement(image_t image_id, point2D_t point2D_idx)
      : image_id(image_id), point2D_idx(point2D_idx) {}

  bool operator==(const TrackElement& other) const {
    return image_id == other.image_id && point2D_idx == other.point2D_idx;
  }
  bool operator!=(const TrackElement& other) const { return !(*this == other); }

  image_t image_id = kInvalidImageId;
  point2D_t point2D_idx = kInvalidPoint2DIndex;
};

class Track {
 public:
  size_t Length() const { return elements_.size(); }

  const std::vector<TrackElement>& Elements() const { return elements_; }
  void SetElements(std::vector<TrackElement> elements) {
    elements_ = std::move(elements);
  }

  // Throws std::out_of_range for an index past the end.
  const TrackElement& Element(size_t idx) const { return elements_.at(idx); }
  TrackElement& Element(size_t idx) { return elements_.at(idx); }

  void AddElement(const TrackElement& element) { elements_.push_back(element); }
  void AddElement(image_t image_id, point2D_t point2D_idx) {
    elements_.emplace_back(image_id, point2D_idx);
  }
  void AddElements(const std::vector<TrackElement>& elements) {
    elements_.insert(elements_.end(), elements.begin(), elements.end());
  }

  // Removes every element equal to (image_id, point2D_idx), keeping the
  // order of the others.
  void DeleteElement(image_t image_id, point2D_t point2D_idx);

  void Reserve(size_t num_elements) { elements_.reserve(num_elements); }
  // Releases spare capacity.
  void Compress() { elements_.shrink_to_fit(); }

 private:
  std::vector<TrackElement> elements_;
};

}  // namespace zephal

#endif  // ZEPHAL_BASE_TRACK_H_
