/*
 * Cuts a picture into tiles and finds, orients and describes the SIFT keypoints of one octave in a
 * tile, either on the kit's own scale space or on VLFeat's filter as a reference. A
 * SiftTileDetector is used in order: Prepare builds the octave (scale space, or a VLFeat run that
 * already finds every keypoint), Detect turns the keypoints of a range of levels into candidates,
 * one per orientation, and Describe fills the descriptor of a candidate by its index. The octave,
 * the path taken, the keypoints and the candidates are kept between these calls, so Describe
 * indexes the candidates of the last Detect.
 */
#include "engine/sift_tiles.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <vl/sift.h>
}

#include "engine/sift_description.h"
#include "engine/sift_vlfeat.h"
#include "util/threading.h"

namespace zephal {
namespace {

// The nominal blur of a picture, in its pixels.
constexpr double kPictureBlur = 0.5;

// Start of core k of n over a side of `length` pixels.
int CoreStart(int k, int n, int length) {
  // The product is taken in 64 bits so that big pictures do not overflow. For length 10 and n 3
  // the starts are 0, 3, 6 and 10, so the cores cover the side without gaps and differ in size by
  // at most one pixel.
  return static_cast<int>(static_cast<long long>(length) * k / n);
}

}  // namespace

// Each tile is a core, which owns the keypoints found in it, grown by `margin` on every side and
// clipped to the picture, so that the blur near a core's edge sees real neighbours.
std::vector<SiftTile> SplitIntoTiles(const int width, const int height,
                                     const int max_core_area,
                                     const int margin) {
  const double area = static_cast<double>(width) * height;
  // As many cores as keep each core's area at or below max_core_area.
  const int num_cores =
      std::max(1, static_cast<int>(std::ceil(area / max_core_area)));
  // Rows are chosen so that cores come out near square. For 4000 x 3000 and max_core_area 4000000:
  // 3 cores, rows lround(sqrt(3 * 0.75)) = lround(1.5) = 2, cols 2, so 4 cores of 2000 x 1500.
  // rows * cols can exceed num_cores.
  int rows = std::max(
      1, static_cast<int>(std::lround(
             std::sqrt(num_cores * static_cast<double>(height) / width))));
  rows = std::min(rows, num_cores);
  const int cols = (num_cores + rows - 1) / rows;

  std::vector<SiftTile> tiles;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      SiftTile tile;
      tile.core_x0 = CoreStart(c, cols, width);
      tile.core_x1 = CoreStart(c + 1, cols, width);
      tile.core_y0 = CoreStart(r, rows, height);
      tile.core_y1 = CoreStart(r + 1, rows, height);
      tile.x = std::max(0, tile.core_x0 - margin);
      tile.y = std::max(0, tile.core_y0 - margin);
      tile.width = std::min(width, tile.core_x1 + margin) - tile.x;
      tile.height = std::min(height, tile.core_y1 + margin) - tile.y;
      tiles.push_back(tile);
    }
  }
  return tiles;
}

// One tile whose core is the whole picture; the other fields keep SiftTile's defaults.
SiftTile WholePictureTile(const int width, const int height) {
  SiftTile tile;
  tile.width = width;
  tile.height = height;
  tile.core_x1 = width;
  tile.core_y1 = height;
  return tile;
}

// Builds the octave's Gaussian levels on the kit's own scale space, each step spread over the
// pool.
void SiftTileDetector::ComputeScaleSpace(const SiftPlane& picture,
                                         const SiftTile& tile, const int octave,
                                         const int levels_per_octave,
                                         ThreadPool* pool) {
  // Our SIFT spreads each step of a whole octave over the threads: tiles
  // are VLFeat's only.
  CHECK(tile.x == 0 && tile.y == 0 && tile.width == picture.width &&
        tile.height == picture.height)
      << "our SIFT runs on the whole picture, not on tiles";
  SiftPlane base = picture;
  // A negative octave starts from the picture doubled, kept in doubled_buffer_ so that its memory
  // is reused.
  if (octave < 0) {
    base =
        MakeSiftPlane(2 * picture.width, 2 * picture.height, &doubled_buffer_);
    UpsamplePlane(picture, pool, base);
  }
  // The base's blur in its own pixels: 0.5 for octave 0, and 1.0 for octave -1, whose pixels are
  // half as wide.
  scale_space_.Compute(base, std::ldexp(kPictureBlur, -octave),
                       levels_per_octave, pool);
}

// Runs VLFeat over one octave of the tile and keeps its keypoints in vlfeat_keypoints_. It returns
// false, leaving none, when VLFeat refuses the tile.
bool SiftTileDetector::RunVlfeat(const SiftPlane& picture, const SiftTile& tile,
                                 const int octave,
                                 const SiftTileSettings& settings) {
  // A detector of the same shape is used again: its buffers are already
  // in memory, where fresh ones would fault in page by page.
  if (filter_ != nullptr &&
      (vl_sift_get_octave_first(filter_) != octave ||
       filter_->width != tile.width || filter_->height != tile.height ||
       vl_sift_get_nlevels(filter_) != settings.levels_per_octave)) {
    vl_sift_delete(filter_);
    filter_ = nullptr;
  }
  if (filter_ == nullptr) {
    filter_ = vl_sift_new(tile.width, tile.height, /*noctaves=*/1,
                          settings.levels_per_octave, octave);
  }
  // The thresholds are set on every run, since a reused filter keeps the last ones.
  vl_sift_set_peak_thresh(filter_, settings.peak_threshold);
  vl_sift_set_edge_thresh(filter_, settings.edge_threshold);
  // VLFeat reads rows packed `width` floats apart, so the tile's window is copied out of the
  // padded plane.
  pixels_.resize(static_cast<size_t>(tile.width) * tile.height);
  for (int y = 0; y < tile.height; ++y) {
    std::memcpy(pixels_.data() + static_cast<size_t>(y) * tile.width,
                picture.Row(tile.y + y) + tile.x, sizeof(float) * tile.width);
  }
  keypoints_.clear();
  if (vl_sift_process_first_octave(filter_, pixels_.data()) != 0) {
    return false;
  }
  // VLFeat computes an octave's gradients once, when the first keypoint is
  // oriented, and keeps them for its octave number: those of the last
  // picture would be taken for this one's.
  filter_->grad_o = octave - 1;
  vl_sift_detect(filter_);
  const VlSiftKeypoint* found = vl_sift_get_keypoints(filter_);
  vlfeat_keypoints_.resize(vl_sift_get_nkeypoints(filter_));
  for (size_t k = 0; k < vlfeat_keypoints_.size(); ++k) {
    SiftKeypoint& keypoint = vlfeat_keypoints_[k];
    keypoint.ix = found[k].ix;
    keypoint.iy = found[k].iy;
    keypoint.is = found[k].is;
    keypoint.x = found[k].x;
    keypoint.y = found[k].y;
    keypoint.s = found[k].s;
    keypoint.sigma = found[k].sigma;
  }
  return true;
}

// Frees the VLFeat filter, if one was made.
SiftTileDetector::~SiftTileDetector() {
  if (filter_ != nullptr) vl_sift_delete(filter_);
}

// Must come before Detect for each picture, tile and octave. It clears the last call's results and
// records which path Detect, Orient and Describe take.
void SiftTileDetector::Prepare(const SiftPlane& picture, const SiftTile& tile,
                               const int octave,
                               const SiftTileSettings& settings,
                               ThreadPool* pool) {
  octave_ = octave;
  vlfeat_ = settings.vlfeat_reference;
  candidates_.clear();
  keypoints_.clear();
  vlfeat_keypoints_.clear();
  if (vlfeat_) {
    // A tile too small for VLFeat has no keypoints.
    RunVlfeat(picture, tile, octave, settings);
    return;
  }
  ComputeScaleSpace(picture, tile, octave, settings.levels_per_octave, pool);
}

bool SiftTileDetector::Detect(const SiftTile& tile, const float factor,
                              const SiftTileSettings& settings,
                              const int first_level, const int last_level,
                              const float min_sigma, ThreadPool* pool,
                              const std::function<bool()>& should_stop) {
  // An empty should_stop never stops.
  const auto stop = [&should_stop] { return should_stop && should_stop(); };
  candidates_.clear();
  keypoints_.clear();
  if (vlfeat_) {
    for (const SiftKeypoint& keypoint : vlfeat_keypoints_) {
      // VLFeat has found every level already, so only those from first_level to last_level are
      // kept.
      if (keypoint.is >= first_level && keypoint.is <= last_level) {
        keypoints_.push_back(keypoint);
      }
    }
  } else {
    SiftDetectionSettings detection;
    detection.peak_threshold = settings.peak_threshold;
    detection.edge_threshold = settings.edge_threshold;
    keypoints_ = DetectKeypoints(scale_space_, octave_, detection, pool,
                                 first_level, last_level);
  }
  if (stop()) return false;

  // Keypoints oriented per step, the steps on the pool's threads; VLFeat
  // orients on this thread only, its first orientation computing the
  // octave's gradients.
  constexpr size_t kKeypointsPerStep = 256;
  // For example, 600 keypoints make 3 steps, of 256, 256 and 88.
  const size_t num_steps =
      (keypoints_.size() + kKeypointsPerStep - 1) / kKeypointsPerStep;
  // Each step writes only its own vector, and these are joined in step order, so the candidates
  // come in keypoint order whatever the number of threads.
  std::vector<std::vector<SiftCandidate>> found(num_steps);
  ParallelFor(vlfeat_ ? nullptr : pool, num_steps, [&](size_t step) {
    if (stop()) return;
    const size_t end =
        std::min(keypoints_.size(), (step + 1) * kKeypointsPerStep);
    for (size_t k = step * kKeypointsPerStep; k < end; ++k) {
      Orient(tile, static_cast<int>(k), factor, settings, min_sigma,
             &found[step]);
    }
  });
  // When stopped, false is returned with candidates_ still empty, since the steps are merged only
  // after this check.
  if (stop()) return false;
  for (const std::vector<SiftCandidate>& part : found) {
    candidates_.insert(candidates_.end(), part.begin(), part.end());
  }
  return true;
}

// Turns keypoint `index` into one candidate per orientation, appended to `candidates`, which
// belongs to one step only.
void SiftTileDetector::Orient(const SiftTile& tile, const int index,
                              const float factor,
                              const SiftTileSettings& settings,
                              const float min_sigma,
                              std::vector<SiftCandidate>* candidates) {
  const SiftKeypoint& keypoint = keypoints_[index];
  // The keypoint's integer position, in octave pixels, in picture pixels.
  const double octave_pixel = std::ldexp(1.0, octave_);
  const int x =
      tile.x + static_cast<int>(std::floor(keypoint.ix * octave_pixel));
  const int y =
      tile.y + static_cast<int>(std::floor(keypoint.iy * octave_pixel));
  // Only keypoints in the tile's core are kept, so a keypoint also found in a neighbour's margin
  // is dropped there, and each core pixel belongs to one tile.
  if (x < tile.core_x0 || x >= tile.core_x1 || y < tile.core_y0 ||
      y >= tile.core_y1) {
    return;
  }
  const float sigma = keypoint.sigma * factor;
  // Keypoints whose scaled sigma falls below min_sigma give no candidates.
  if (sigma < min_sigma) return;
  double angles[kSiftMaxOrientations];
  int num_angles = 0;
  if (vlfeat_) {
    const VlSiftKeypoint vlfeat = ToVlfeatKeypoint(keypoint, octave_);
    num_angles = vl_sift_calc_keypoint_orientations(filter_, angles, &vlfeat);
  } else {
    num_angles = ComputeOrientations(scale_space_, octave_, keypoint, angles);
  }
  // At most settings.max_orientations angles are kept, in the order they are returned.
  num_angles = std::min(num_angles, settings.max_orientations);
  for (int a = 0; a < num_angles; ++a) {
    SiftCandidate candidate;
    candidate.x = (keypoint.x + static_cast<float>(tile.x)) * factor;
    candidate.y = (keypoint.y + static_cast<float>(tile.y)) * factor;
    candidate.sigma = sigma;
    candidate.angle = angles[a];
    // The keypoint's index lets Describe find the keypoint again.
    candidate.keypoint = index;
    candidates->push_back(candidate);
  }
}

// `index` is a position in candidates_ from the last Detect, and the descriptor comes from the
// same path that oriented the candidate.
void SiftTileDetector::Describe(const int index, float* descriptor) {
  const SiftCandidate& candidate = candidates_[index];
  const SiftKeypoint& keypoint = keypoints_[candidate.keypoint];
  if (vlfeat_) {
    const VlSiftKeypoint vlfeat = ToVlfeatKeypoint(keypoint, octave_);
    vl_sift_calc_keypoint_descriptor(filter_, descriptor, &vlfeat,
                                     candidate.angle);
  } else {
    ComputeDescriptor(scale_space_, octave_, keypoint, candidate.angle,
                      descriptor);
  }
}

}  // namespace zephal
