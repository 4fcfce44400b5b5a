/*
 * Finds extra correspondences for a verified image pair. Match flags the features already in the
 * inlier list. BuildGrids bins the unmatched, finite features of image 2 into four offset hash
 * grids with optional bit tables, and records their bounding box. CollectGridCandidates then clips
 * each unmatched feature's epipolar line in image 1 to that box, and GroupSegments merges segments
 * whose start points lie close together. For each group, SampleSegment gathers candidates from the
 * grids and SearchCandidates runs one kd-tree search. BuildGrids must run before
 * CollectGridCandidates because it sets the box and grids that the later steps read.
 */
#include "engine/guided_matcher.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <flann/flann.hpp>
#include <limits>
#include <unordered_map>

namespace zephal {
namespace {

// SampleSegment indexes the grids as i & 1 for the x offset and i >> 1 for the y offset, which
// ties their order to the offset table in BuildGrids.
constexpr int kNumGrids = 4;
// These are the nearest and second-nearest neighbours that the ratio test compares; Match skips
// groups with fewer than two candidates so that both exist.
constexpr int kNumNeighbors = 2;
// Leaf size of the single kd-tree built per group; kNumChecks is the checks limit passed to its
// search.
constexpr int kLeafMaxSize = 10;
constexpr int kNumChecks = 128;

// Toward zero, clamped to the type's range (NaN gives 0).
template <typename Int>
Int TruncateClamped(const double value) {
  // value == value is false only for NaN, which would otherwise pass through std::max and std::min
  // into the cast, an undefined conversion.
  if (!(value == value)) {
    return 0;
  }
  // Both limits are exact in double for int16_t and int32_t, so clamping and then casting
  // truncates toward zero: 70000.9 as int16_t gives 32767, and -3.7 gives -3.
  const double lowest = std::numeric_limits<Int>::lowest();
  const double highest = std::numeric_limits<Int>::max();
  return static_cast<Int>(std::min(std::max(value, lowest), highest));
}

// Going through uint32_t keeps negative coordinates distinct: (-1, 0) gives 0xFFFFFFFF00000000,
// while (0, -1) gives 0x00000000FFFFFFFF.
uint64_t CellKey(const int32_t cx, const int32_t cy) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) |
         static_cast<uint32_t>(cy);
}

// Features with a NaN or infinite coordinate stay out of the grids and the box, so the box and the
// cell indices stay finite.
bool IsFinite(const FeatureKeypoint& keypoint) {
  return std::isfinite(keypoint.x) && std::isfinite(keypoint.y);
}

}  // namespace

// One binning of the unmatched features of image 2 into cells 2h wide with edges at o + k·2h.
// Cells are keyed by their integer centre, not by their index.
struct GuidedMatcher::Grid {
  // floor((v - o) / 2h): the cell index along one axis of grid offset o.
  double CellIndex(const double v, const double o) const {
    // Example with h = 4 and v = 10: the index is 1 for o = 0, and floor(6 / 8) = 0 for o = 4.
    return std::floor((v - o) / (2 * h));
  }
  // Integer centre along one axis of cell `index`: index · 2h + h + o,
  // truncated toward zero.
  int32_t CentreOfIndex(const double index, const double o) const {
    // Example with h = 4: index 1 and o = 0 give 12, and index 0 and o = 4 give 8, so the two
    // cells holding v = 10 are centred 2 pixels on either side of it.
    return TruncateClamped<int32_t>(index * (2 * h) + h + o);
  }
  // BuildGrids keys features by this centre, and SampleSegment rebuilds the same key axis by axis,
  // so both must go through CellIndex and CentreOfIndex.
  Eigen::Vector2i CellCentre(const double x, const double y) const {
    return Eigen::Vector2i(CentreOfIndex(CellIndex(x, ox), ox),
                           CentreOfIndex(CellIndex(y, oy), oy));
  }

  // Whether cell (ix, iy) holds a feature, from the bit table when there is
  // one; true (ask `cells`) outside its reach.
  bool MayHoldFeatures(const double ix, const double iy) const {
    if (occupied.empty()) return true;
    const double column = ix - first_column;
    const double row = iy - first_row;
    // The negated test also sends a NaN index to this branch.
    if (!(column >= 0 && column < num_columns && row >= 0 && row < num_rows)) {
      return false;
    }
    // Row-major bit position: with 13 columns, column 2 of row 1 is bit 15, in word 0 at shift 15.
    const size_t bit =
        static_cast<size_t>(row) * static_cast<size_t>(num_columns) +
        static_cast<size_t>(column);
    return (occupied[bit >> 6] >> (bit & 63)) & 1;
  }

  // Half the cell width and this grid's offsets, all set by BuildGrids.
  double h = 0;
  double ox = 0;
  double oy = 0;
  // Maps a centre key (CellKey) to indices of unmatched image-2 features in ascending order, since
  // BuildGrids walks the features in order.
  std::unordered_map<uint64_t, std::vector<uint32_t>> cells;
  // One bit per cell index over the cells of the features, set where a
  // feature lies. Built only where distinct cell indices always give
  // distinct centres (see BuildOccupancy), so a clear bit, or an index
  // outside the table, means the centre's key is not in `cells`. Empty:
  // no table.
  std::vector<uint64_t> occupied;
  // The table's first column and row and its size in cells, in the index space CellIndex returns;
  // these are meaningful only while `occupied` is non-empty.
  double first_column = 0;
  double first_row = 0;
  double num_columns = 0;
  double num_rows = 0;
};

// The clipped epipolar segment of one feature of image 1: p and q hold the int16-truncated ends,
// and key packs those same values for sorting.
struct GuidedMatcher::Segment {
  uint32_t feature1 = 0;
  uint64_t key = 0;
  Eigen::Vector2d p;
  Eigen::Vector2d q;
};

// The image-1 features merged in sort order, with running means of their p and q ends; the mean
// segment is sampled once for all members.
struct GuidedMatcher::Group {
  std::vector<uint32_t> members;
  Eigen::Vector2d mean_p = Eigen::Vector2d::Zero();
  Eigen::Vector2d mean_q = Eigen::Vector2d::Zero();
};

// A max_distance of 0 passes, but then no squared distance lies below it and nothing is claimed.
void GuidedMatchingOptions::Check() const {
  CHECK_GT(cell_size, 0);
  CHECK_GT(ratio, 0);
  CHECK_GE(max_distance, 0);
}

// The options are copied and checked, and each descriptor block must have one row per keypoint of
// its image.
GuidedMatcher::GuidedMatcher(const GuidedMatchingOptions& options,
                             const FeatureDescriptors& descriptors1,
                             const FeatureDescriptors& descriptors2,
                             const FeatureKeypoints& keypoints1,
                             const FeatureKeypoints& keypoints2,
                             const Eigen::Matrix3d* F)
    : options_(options),
      descriptors1_(descriptors1),
      descriptors2_(descriptors2),
      keypoints1_(keypoints1),
      keypoints2_(keypoints2),
      F_(CHECK_NOTNULL(F)) {
  options_.Check();
  CHECK_EQ(static_cast<size_t>(descriptors1_.rows()), keypoints1_.size());
  CHECK_EQ(static_cast<size_t>(descriptors2_.rows()), keypoints2_.size());
}

GuidedMatcher::~GuidedMatcher() = default;

// Both tables must already hold one entry per feature of image 2; they are read as well as
// written, because a claim must beat the distance already stored.
bool GuidedMatcher::Match(std::vector<int32_t>* partners2,
                          std::vector<float>* distances2,
                          TwoViewGeometry* geometry,
                          const double max_squared_error) {
  CHECK_NOTNULL(geometry);
  CHECK_EQ(partners2->size(), keypoints2_.size());
  CHECK_EQ(distances2->size(), keypoints2_.size());

  // Any index in the inlier list outside either image is fatal.
  std::vector<char> matched1(keypoints1_.size(), 0);
  std::vector<char> matched2(keypoints2_.size(), 0);
  for (const FeatureMatch& match : geometry->inlier_matches) {
    CHECK_LT(match.point2D_idx1, matched1.size());
    CHECK_LT(match.point2D_idx2, matched2.size());
    matched1[match.point2D_idx1] = 1;
    matched2[match.point2D_idx2] = 1;
  }
  // Also sets box_min_ and box_max_, which CollectGridCandidates clips against. Returns false when
  // no feature of image 2 is both unmatched and finite.
  const bool has_unmatched2 = BuildGrids(matched2);
  // The caller keeps its own copy of the inliers.
  geometry->inlier_matches.clear();
  // Nothing in image 2 is left to claim, though the list has already been emptied.
  if (!has_unmatched2) {
    return true;
  }

  const std::vector<Group> groups =
      GroupSegments(CollectGridCandidates(matched1));
  // candidate_stamps[g] == stamp: feature g of image 2 is a candidate of the
  // group being searched.
  std::vector<int> candidate_stamps(keypoints2_.size(), -1);
  std::vector<uint32_t> candidates;
  // The group index serves as the stamp, so candidate_stamps never needs a reset: a stamp left by
  // an earlier group never equals the current index.
  for (size_t group_idx = 0; group_idx < groups.size(); ++group_idx) {
    candidates.clear();
    SampleSegment(groups[group_idx], static_cast<int>(group_idx),
                  &candidate_stamps, &candidates);
    // The ratio test needs a second-nearest candidate; a group whose mean segment is shorter than
    // h has no samples and no candidates at all.
    if (candidates.size() < 2) {
      continue;
    }
    SearchCandidates(groups[group_idx], candidates, *geometry,
                     max_squared_error, partners2, distances2);
  }
  return true;
}

// Offsets are (0, 0), (h, 0), (0, h) and (h, h). Every unmatched, finite feature of image 2 is
// binned into each grid and grows the bounding box; the result says whether any was binned.
bool GuidedMatcher::BuildGrids(const std::vector<char>& matched2) {
  const double h = options_.cell_size;
  const double offsets[kNumGrids][2] = {{0, 0}, {h, 0}, {0, h}, {h, h}};
  grids_.assign(kNumGrids, Grid());
  for (int i = 0; i < kNumGrids; ++i) {
    grids_[i].h = h;
    grids_[i].ox = offsets[i][0];
    grids_[i].oy = offsets[i][1];
  }
  // Starting inverted lets the first feature set both corners; when no feature is binned the box
  // stays inverted, and BuildOccupancy is not called.
  box_min_.setConstant(std::numeric_limits<float>::max());
  box_max_.setConstant(std::numeric_limits<float>::lowest());
  bool any = false;
  for (size_t feature2 = 0; feature2 < keypoints2_.size(); ++feature2) {
    const FeatureKeypoint& keypoint = keypoints2_[feature2];
    if (matched2[feature2] || !IsFinite(keypoint)) {
      continue;
    }
    any = true;
    // Each feature goes into all four grids, so whichever grid a sample picks can find it.
    for (Grid& grid : grids_) {
      const Eigen::Vector2i centre = grid.CellCentre(keypoint.x, keypoint.y);
      grid.cells[CellKey(centre.x(), centre.y())].push_back(
          static_cast<uint32_t>(feature2));
    }
    box_min_ = box_min_.cwiseMin(Eigen::Vector2f(keypoint.x, keypoint.y));
    box_max_ = box_max_.cwiseMax(Eigen::Vector2f(keypoint.x, keypoint.y));
  }
  if (any) {
    for (Grid& grid : grids_) BuildOccupancy(matched2, &grid);
  }
  return any;
}

// Leaves the table empty when the bounds below fail, and SampleSegment then goes straight to the
// hash lookup.
void GuidedMatcher::BuildOccupancy(const std::vector<char>& matched2,
                                   Grid* grid) const {
  // Centres of neighbouring cells lie 2h apart; with 2h >= 3 their
  // truncations differ, and with coordinates this small nothing is clamped:
  // distinct cell indices then give distinct keys. Samples lie between
  // int16 segment ends.
  constexpr double kMaxCoordinate = 1e8;
  // At most 2^24 bits, or 2 MiB of words, per grid.
  constexpr double kMaxCells = 1 << 24;
  grid->occupied.clear();
  // Any failed bound, or a NaN, leaves the table empty.
  if (!(grid->h >= 1.5 && grid->h <= kMaxCoordinate &&
        box_min_.cast<double>().cwiseAbs().maxCoeff() <= kMaxCoordinate &&
        box_max_.cast<double>().cwiseAbs().maxCoeff() <= kMaxCoordinate)) {
    return;
  }
  // Example with h = 4 and the box (0, 0) to (100, 100): for ox = 0 the columns run from 0 to
  // floor(100 / 8) = 12, giving 13; for ox = 4 they run from floor(-4 / 8) = -1 to 12, giving 14.
  const double first_column = grid->CellIndex(box_min_.x(), grid->ox);
  const double first_row = grid->CellIndex(box_min_.y(), grid->oy);
  const double num_columns =
      grid->CellIndex(box_max_.x(), grid->ox) - first_column + 1;
  const double num_rows =
      grid->CellIndex(box_max_.y(), grid->oy) - first_row + 1;
  if (num_columns * num_rows > kMaxCells) {
    return;
  }
  grid->first_column = first_column;
  grid->first_row = first_row;
  grid->num_columns = num_columns;
  grid->num_rows = num_rows;
  const size_t num_bits =
      static_cast<size_t>(num_columns) * static_cast<size_t>(num_rows);
  // The count is rounded up to whole words: 169 bits take 3 words.
  grid->occupied.assign((num_bits + 63) / 64, 0);
  // These are the same features and the same skip rule as in BuildGrids, and the box encloses them
  // all, so every index falls inside the table.
  for (size_t feature2 = 0; feature2 < keypoints2_.size(); ++feature2) {
    const FeatureKeypoint& keypoint = keypoints2_[feature2];
    if (matched2[feature2] || !IsFinite(keypoint)) {
      continue;
    }
    const size_t column = static_cast<size_t>(
        grid->CellIndex(keypoint.x, grid->ox) - first_column);
    const size_t row =
        static_cast<size_t>(grid->CellIndex(keypoint.y, grid->oy) - first_row);
    const size_t bit = row * static_cast<size_t>(num_columns) + column;
    grid->occupied[bit >> 6] |= uint64_t{1} << (bit & 63);
  }
}

// Features whose line is degenerate, misses the box or meets it at other than two points get no
// segment.
std::vector<GuidedMatcher::Segment> GuidedMatcher::CollectGridCandidates(
    const std::vector<char>& matched1) const {
  const Eigen::Matrix3f F = F_->cast<float>();
  std::vector<Segment> segments;
  for (size_t feature1 = 0; feature1 < keypoints1_.size(); ++feature1) {
    if (matched1[feature1]) {
      continue;
    }
    const FeatureKeypoint& keypoint = keypoints1_[feature1];
    Eigen::Vector3f line = F * Eigen::Vector3f(keypoint.x, keypoint.y, 1.0f);
    // Dividing by the length of (l0, l1) makes l0·x + l1·y + l2 a signed distance in pixels, as
    // ClipLineToBox requires. A zero, NaN or infinite length skips the feature.
    const float norm = std::sqrt(line(0) * line(0) + line(1) * line(1));
    if (!(norm > 0.0f) || !std::isfinite(norm)) {
      continue;
    }
    line /= norm;
    Eigen::Vector2f p;
    Eigen::Vector2f q;
    if (!internal::ClipLineToBox(line, box_min_, box_max_, &p, &q)) {
      continue;
    }
    // Example: (97.8, 99.6) becomes (97, 99). The key, p and q all use these truncated values, so
    // grouping and sampling both see them.
    const int16_t px = TruncateClamped<int16_t>(p.x());
    const int16_t py = TruncateClamped<int16_t>(p.y());
    const int16_t qx = TruncateClamped<int16_t>(q.x());
    const int16_t qy = TruncateClamped<int16_t>(q.y());
    Segment segment;
    segment.feature1 = static_cast<uint32_t>(feature1);
    segment.key = internal::PackGridKey(px, py, qx, qy);
    segment.p = Eigen::Vector2d(px, py);
    segment.q = Eigen::Vector2d(qx, qy);
    segments.push_back(segment);
  }
  return segments;
}

// The sort orders segments by the packed fields p.x, p.y, q.x, q.y in turn. A single sweep
// follows, and only the last group is compared, so segments that sort between two nearby groups
// can keep them apart.
std::vector<GuidedMatcher::Group> GuidedMatcher::GroupSegments(
    std::vector<Segment> segments) const {
  // Equal keys keep ascending feature order.
  std::stable_sort(
      segments.begin(), segments.end(),
      [](const Segment& a, const Segment& b) { return a.key < b.key; });
  // Compared squared: with h = 4, a squared offset of 16 still joins the group, and 17 opens a new
  // one.
  const double max_squared_offset = options_.cell_size * options_.cell_size;
  std::vector<Group> groups;
  for (const Segment& segment : segments) {
    if (groups.empty() ||
        (segment.p - groups.back().mean_p).squaredNorm() > max_squared_offset) {
      groups.emplace_back();
    }
    Group& group = groups.back();
    group.members.push_back(segment.feature1);
    // Running means: after the k-th member, (1 - 1/k)·mean + (1/k)·new.
    const double weight = 1.0 / static_cast<double>(group.members.size());
    group.mean_p = (1.0 - weight) * group.mean_p + weight * segment.p;
    group.mean_q = (1.0 - weight) * group.mean_q + weight * segment.q;
  }
  return groups;
}

// Steps from mean_q toward mean_p at k / n of the way for k = 1..n, so mean_p is the last sample
// and mean_q is never sampled. Each sample looks in one cell only, that of the grid whose centre
// is nearest.
void GuidedMatcher::SampleSegment(const Group& group, const int stamp,
                                  std::vector<int>* candidate_stamps,
                                  std::vector<uint32_t>* candidates) const {
  const double h = options_.cell_size;
  const Eigen::Vector2d direction = group.mean_p - group.mean_q;
  // Example with h = 2 and length 5: floor(2.5) = 2 samples, at half and full length. A length
  // below h gives 0, so the loop never runs and never divides by zero.
  const int64_t num_samples = TruncateClamped<int32_t>(direction.norm() / h);
  // Grid i is offset by (x_offsets[i & 1], y_offsets[i >> 1]): the cell of
  // a sample is worked out once per axis and offset.
  const double x_offsets[2] = {grids_[0].ox, grids_[1].ox};
  const double y_offsets[2] = {grids_[0].oy, grids_[2].oy};
  for (int i = 0; i < kNumGrids; ++i) {
    DCHECK_EQ(grids_[i].ox, x_offsets[i & 1]);
    DCHECK_EQ(grids_[i].oy, y_offsets[i >> 1]);
  }
  // CellIndex and CentreOfIndex read only h, which all four grids share, so grid 0 serves for
  // every offset.
  const Grid& axes = grids_[0];
  for (int64_t k = 1; k <= num_samples; ++k) {
    const Eigen::Vector2d sample =
        group.mean_q +
        static_cast<double>(k) * direction / static_cast<double>(num_samples);
    double x_indices[2];
    double y_indices[2];
    int32_t x_centres[2];
    int32_t y_centres[2];
    for (int o = 0; o < 2; ++o) {
      x_indices[o] = axes.CellIndex(sample.x(), x_offsets[o]);
      y_indices[o] = axes.CellIndex(sample.y(), y_offsets[o]);
      x_centres[o] = axes.CentreOfIndex(x_indices[o], x_offsets[o]);
      y_centres[o] = axes.CentreOfIndex(y_indices[o], y_offsets[o]);
    }
    // The grid whose cell centre is nearest; the first wins a tie.
    int nearest_grid = 0;
    double nearest_squared_distance = std::numeric_limits<double>::max();
    for (int i = 0; i < kNumGrids; ++i) {
      const Eigen::Vector2i centre(x_centres[i & 1], y_centres[i >> 1]);
      const double squared_distance =
          (sample - centre.cast<double>()).squaredNorm();
      if (squared_distance < nearest_squared_distance) {
        nearest_squared_distance = squared_distance;
        nearest_grid = i;
      }
    }
    const Grid& grid = grids_[nearest_grid];
    // A clear bit skips the hash lookup; with no table this test always passes.
    if (!grid.MayHoldFeatures(x_indices[nearest_grid & 1],
                              y_indices[nearest_grid >> 1])) {
      continue;
    }
    const auto cell = grid.cells.find(
        CellKey(x_centres[nearest_grid & 1], y_centres[nearest_grid >> 1]));
    if (cell == grid.cells.end()) {
      continue;
    }
    // Features already stamped for this group are skipped, so a cell hit by several samples adds
    // its features only once.
    for (const uint32_t feature2 : cell->second) {
      if ((*candidate_stamps)[feature2] != stamp) {
        (*candidate_stamps)[feature2] = stamp;
        candidates->push_back(feature2);
      }
    }
  }
}

// Each member of the group queries a kd-tree built over the candidates' descriptors for its two
// nearest candidates. When several members claim the same feature of image 2, the one with the
// smallest distance is kept.
void GuidedMatcher::SearchCandidates(const Group& group,
                                     const std::vector<uint32_t>& candidates,
                                     const TwoViewGeometry& geometry,
                                     const double max_squared_error,
                                     std::vector<int32_t>* partners2,
                                     std::vector<float>* distances2) const {
  const size_t dimension = static_cast<size_t>(descriptors2_.cols());
  CHECK_EQ(static_cast<size_t>(descriptors1_.cols()), dimension);
  // The rows are copied into contiguous row-major buffers, which flann::Matrix wraps in place; the
  // buffers must outlive the search.
  std::vector<float> candidate_data(candidates.size() * dimension);
  for (size_t i = 0; i < candidates.size(); ++i) {
    Eigen::Map<Eigen::VectorXf>(candidate_data.data() + i * dimension,
                                dimension) =
        descriptors2_.row(candidates[i]).transpose();
  }
  std::vector<float> query_data(group.members.size() * dimension);
  for (size_t i = 0; i < group.members.size(); ++i) {
    Eigen::Map<Eigen::VectorXf>(query_data.data() + i * dimension, dimension) =
        descriptors1_.row(group.members[i]).transpose();
  }

  const flann::Matrix<float> dataset(candidate_data.data(), candidates.size(),
                                     dimension);
  const flann::Matrix<float> queries(query_data.data(), group.members.size(),
                                     dimension);
  flann::Index<flann::L2<float>> index(
      dataset, flann::KDTreeSingleIndexParams(kLeafMaxSize));
  index.buildIndex();
  std::vector<int> indices(group.members.size() * kNumNeighbors);
  std::vector<float> squared_distances(group.members.size() * kNumNeighbors);
  flann::Matrix<int> index_matrix(indices.data(), group.members.size(),
                                  kNumNeighbors);
  flann::Matrix<float> distance_matrix(squared_distances.data(),
                                       group.members.size(), kNumNeighbors);
  // Arguments are 128 checks, eps 0 and sorted results, so column 0 of each row holds the nearest
  // candidate and column 1 the second nearest.
  flann::SearchParams search_params(kNumChecks, 0.0f, true);
  // The pair loop already runs one pair per thread.
  search_params.cores = 1;
  index.knnSearch(queries, index_matrix, distance_matrix, kNumNeighbors,
                  search_params);

  // flann::L2 yields squared distances, so the ratio and the limit are squared too: with ratio
  // 0.8, d0 = 1 passes only when d1 > 1.5625.
  const double ratio_squared = options_.ratio * options_.ratio;
  const float max_squared_distance =
      static_cast<float>(options_.max_distance * options_.max_distance);
  for (size_t i = 0; i < group.members.size(); ++i) {
    const uint32_t feature1 = group.members[i];
    const int nearest = indices[i * kNumNeighbors];
    // An index outside the candidate list leaves the member unclaimed.
    if (nearest < 0 || static_cast<size_t>(nearest) >= candidates.size()) {
      continue;
    }
    const uint32_t feature2 = candidates[nearest];
    const float d0 = squared_distances[i * kNumNeighbors];
    const float d1 = squared_distances[i * kNumNeighbors + 1];
    // The table test is strict, so an equal distance keeps the earlier claim, and the geometric
    // test runs only after the cheaper comparisons pass.
    if (ratio_squared * d1 > d0 && d0 < (*distances2)[feature2] &&
        d0 < max_squared_distance &&
        !geometry.IsGeometricOutlier(keypoints1_, keypoints2_,
                                     FeatureMatch(feature1, feature2),
                                     max_squared_error)) {
      (*partners2)[feature2] = static_cast<int32_t>(feature1);
      (*distances2)[feature2] = d0;
    }
  }
}

namespace internal {

// Each of the four side tests adds at most one point, so `points` never holds more than four.
bool ClipLineToBox(const Eigen::Vector3f& line, const Eigen::Vector2f& box_min,
                   const Eigen::Vector2f& box_max, Eigen::Vector2f* p,
                   Eigen::Vector2f* q) {
  Eigen::Vector2f points[4];
  int num_points = 0;
  // Side x = x0: y = -(l2 + l0·x0) / l1; none when the line is parallel.
  const auto on_vertical_side = [&](const float x0) {
    if (line(1) == 0.0f) {
      return;
    }
    // Example: line (0, -1, 30) at x0 = 0 gives y = -(30 + 0) / -1 = 30, which lies inside 0..100.
    const float y = -(line(2) + line(0) * x0) / line(1);
    if (box_min.y() <= y && y <= box_max.y()) {
      points[num_points++] = Eigen::Vector2f(x0, y);
    }
  };
  const auto on_horizontal_side = [&](const float y0) {
    if (line(0) == 0.0f) {
      return;
    }
    const float x = -(line(2) + line(1) * y0) / line(0);
    if (box_min.x() <= x && x <= box_max.x()) {
      points[num_points++] = Eigen::Vector2f(x, y0);
    }
  };
  on_vertical_side(box_min.x());
  on_horizontal_side(box_min.y());
  on_vertical_side(box_max.x());
  on_horizontal_side(box_max.y());
  // A corner counts once for each side it lies on: y = x across a 100-pixel box yields (0, 0)
  // twice and (100, 100) twice.
  if (num_points != 2) {
    return false;
  }
  *p = points[0];
  *q = points[1];
  return true;
}

// The uint16_t cast keeps the bit pattern, so -1 fills its field with 0xFFFF.
uint64_t PackGridKey(const int16_t px, const int16_t py, const int16_t qx,
                     const int16_t qy) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(px)) << 48) |
         (static_cast<uint64_t>(static_cast<uint16_t>(py)) << 32) |
         (static_cast<uint64_t>(static_cast<uint16_t>(qx)) << 16) |
         static_cast<uint64_t>(static_cast<uint16_t>(qy));
}

}  // namespace internal

}  // namespace zephal
