#ifndef ZEPHAL_BASE_SCENE_GRAPH_H_
#define ZEPHAL_BASE_SCENE_GRAPH_H_

// The correspondence graph of one run: for every 2D point of every image the
// 2D points of other images matched to it, and for every image pair the number
// of correspondences between them.
//
// Built once (AddImage for every image, AddCorrespondences for every verified
// pair, then Finalize) and only read afterwards. Correspondences are
// symmetric, and a 2D point corresponds to at most one point of any other
// image and to none of its own; bad input matches are skipped with a
// "WARNING: " line on standard output. Queries of a missing image or of a 2D
// point index past the image's points throw std::out_of_range.

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/features.h"
#include "base/pair_id.h"
#include "util/types.h"

namespace zephal {

// A 2D point of another image.
struct Correspondence {
  Correspondence() = default;
  Correspondence(image_t image_id, point2D_t point2D_idx)
      : image_id(image_id), point2D_idx(point2D_idx) {}

  image_t image_id = kInvalidImageId;
  point2D_t point2D_idx = kInvalidPoint2DIndex;
};

inline bool operator==(const Correspondence& a, const Correspondence& b) {
  return a.image_id == b.image_id && a.point2D_idx == b.point2D_idx;
}

class SceneGraph {
 public:
  bool ExistsImage(image_t image_id) const;

  // Adds an image that is not in the graph yet, with `num_points2D` 2D points
  // and no correspondences.
  void AddImage(image_t image_id, size_t num_points2D);

  // Adds the matches of a pair as correspondences. Self-matches, matches that
  // would give a point a second correspondence in the other image, and
  // indices past an image's points are skipped with a warning, so the counts
  // equal the correspondences actually added. An empty list still creates
  // the pair's count. Throws std::out_of_range for a missing image.
  void AddCorrespondences(image_t image_id1, image_t image_id2,
                          const FeatureMatches& matches);

  // Releases spare list capacity, counts each image's 2D points with at least
  // one correspondence, and removes images without any. The counts of their
  // pairs stay.
  void Finalize();

  // Number of correspondences per pair id (ComposePairId).
  const std::unordered_map<image_pair_t, point2D_t>& ImagePairs() const {
    return image_pairs_;
  }

  // 2D points of the image with at least one correspondence (set by
  // Finalize).
  point2D_t ImageObservationCount(image_t image_id) const;
  // Correspondences of all the image's 2D points together.
  point2D_t ImageCorrespondenceCount(image_t image_id) const;

  bool HasCorrespondences(image_t image_id, point2D_t point2D_idx) const;
  // The point's correspondences in the order they were added.
  const std::vector<Correspondence>& FindCorrespondences(
      image_t image_id, point2D_t point2D_idx) const;

  // The 2D points reachable from the given one within `transitivity` steps
  // through the graph, each once and never the start point itself. With 1 the
  // point's own list in its order; with 2 or more the last point found comes
  // first, followed by the others in breadth-first order.
  std::vector<Correspondence> CollectTransitiveCorrespondences(
      image_t image_id, point2D_t point2D_idx, uint64_t transitivity) const;

  // (point in image 1, point in image 2) for every correspondence between the
  // two images, by ascending point of image 1.
  std::vector<std::pair<point2D_t, point2D_t>> CorrespondencesBetweenImages(
      image_t image_id1, image_t image_id2) const;

  // Whether the point and its only correspondence each have exactly one.
  bool IsTwoViewPoint(image_t image_id, point2D_t point2D_idx) const;

 private:
  struct Image {
    // 2D points with at least one correspondence; 0 until Finalize.
    point2D_t num_observations = 0;
    point2D_t num_correspondences = 0;
    // Per 2D point, its correspondences.
    std::vector<std::vector<Correspondence>> corrs;
  };

  std::unordered_map<image_t, Image> images_;
  std::unordered_map<image_pair_t, point2D_t> image_pairs_;
};

}  // namespace zephal

#endif  // ZEPHAL_BASE_SCENE_GRAPH_H_
