#ifndef ZEPHAL_ENGINE_GUIDED_MATCHER_H_
#define ZEPHAL_ENGINE_GUIDED_MATCHER_H_

// Guided matching of a verified image pair: more correspondences among the
// features that the first search left unmatched, each feature of the first
// image searched only among features of the second image near its epipolar
// line.
//
// The unmatched features of image 2 are binned into four square grids of
// cells 2h wide, each shifted by half a cell against the first. The epipolar
// line F·x1 of each unmatched feature of image 1 is clipped to the bounding
// box of those features; features whose segments start close together form
// one group, whose mean segment is sampled every h pixels. The cells nearest
// to the samples give the group's candidates, searched once for all members
// with a small kd-tree; a member's nearest candidate that passes the ratio
// test, the distance limit and the geometric test becomes a claim in the
// claim tables of image 2, where a closer later claim replaces an earlier one.

#include <Eigen/Core>
#include <cstdint>
#include <vector>

#include "base/features.h"
#include "estimators/two_view_geometry.h"

namespace zephal {

struct GuidedMatchingOptions {
  // h: half the width of a grid cell and the sampling step along a segment,
  // in pixels. The pair-matching stage chooses it per pair.
  double cell_size = 2.0;
  // A claim needs ratio² · second-nearest distance > nearest distance.
  double ratio = 0.8;
  // A claim needs a squared descriptor distance below max_distance².
  double max_distance = 0.4;

  // Fatal on the first field out of range.
  void Check() const;
};

// Matches one pair once. The first image is the earlier image of the pair.
// The descriptor blocks, keypoint lists and F are lent for the matcher's
// lifetime.
class GuidedMatcher {
 public:
  GuidedMatcher(const GuidedMatchingOptions& options,
                const FeatureDescriptors& descriptors1,
                const FeatureDescriptors& descriptors2,
                const FeatureKeypoints& keypoints1,
                const FeatureKeypoints& keypoints2, const Eigen::Matrix3d* F);
  ~GuidedMatcher();

  // Features of either image that appear in `geometry->inlier_matches` take
  // no part. Empties that match list, then enters claims into the claim
  // tables of image 2 (one entry per feature of image 2: the partner in
  // image 1 or -1, and the claim's squared descriptor distance, FLT_MAX for
  // none); a claim needs a distance strictly below the present one, and a
  // geometric error under the record's model of at most
  // `max_squared_error` (TwoViewGeometry::IsGeometricOutlier). Returns
  // true.
  bool Match(std::vector<int32_t>* partners2, std::vector<float>* distances2,
             TwoViewGeometry* geometry, double max_squared_error);

 private:
  struct Grid;
  struct Segment;
  struct Group;

  bool BuildGrids(const std::vector<char>& matched2);
  void BuildOccupancy(const std::vector<char>& matched2, Grid* grid) const;
  std::vector<Segment> CollectGridCandidates(
      const std::vector<char>& matched1) const;
  std::vector<Group> GroupSegments(std::vector<Segment> segments) const;
  void SampleSegment(const Group& group, int stamp,
                     std::vector<int>* candidate_stamps,
                     std::vector<uint32_t>* candidates) const;
  void SearchCandidates(const Group& group,
                        const std::vector<uint32_t>& candidates,
                        const TwoViewGeometry& geometry,
                        double max_squared_error,
                        std::vector<int32_t>* partners2,
                        std::vector<float>* distances2) const;

  const GuidedMatchingOptions options_;
  const FeatureDescriptors& descriptors1_;
  const FeatureDescriptors& descriptors2_;
  const FeatureKeypoints& keypoints1_;
  const FeatureKeypoints& keypoints2_;
  const Eigen::Matrix3d* F_;
  std::vector<Grid> grids_;
  // Bounding box of the unmatched features of image 2.
  Eigen::Vector2f box_min_;
  Eigen::Vector2f box_max_;
};

namespace internal {

// Clips the line l₀·x + l₁·y + l₂ = 0 to the box, trying its sides in the
// order x = min x, y = min y, x = max x, y = max y (each point kept when it
// lies on the side, ends included). True, with the first point in `p` and
// the second in `q`, only when exactly two points result: a line through a
// corner gives three or four and is not clipped. The line must have
// l₀² + l₁² = 1.
bool ClipLineToBox(const Eigen::Vector3f& line, const Eigen::Vector2f& box_min,
                   const Eigen::Vector2f& box_max, Eigen::Vector2f* p,
                   Eigen::Vector2f* q);

// One 64-bit sort key of a segment: x of p in the highest 16 bits, then y
// of p, x of q and y of q.
uint64_t PackGridKey(int16_t px, int16_t py, int16_t qx, int16_t qy);

}  // namespace internal

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_GUIDED_MATCHER_H_
