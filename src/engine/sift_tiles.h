#ifndef ZEPHAL_ENGINE_SIFT_TILES_H_
#define ZEPHAL_ENGINE_SIFT_TILES_H_

// One octave of a picture, whole for our SIFT (whose steps share the
// threads) and, for VLFeat's reference, cut into overlapping tiles that are
// detected and described one by one (and so at the same time on several
// threads). Each tile owns the keypoints found in its core; around the core
// lies a margin wide enough that the blurring, the detection, the
// orientation and the descriptor of a keypoint in the core see the same
// pixels as on the whole picture. The tiles of a picture depend only on its
// size, never on the number of threads, so the features do not either.

#include <functional>
#include <memory>
#include <vector>

#include "engine/sift_detection.h"
#include "engine/sift_kit.h"
#include "engine/sift_scale_space.h"

struct _VlSiftFilt;

namespace zephal {

class ThreadPool;

struct SiftTile {
  // The part of the picture that the tile's octave sees.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // The owned part [core_x0, core_x1) x [core_y0, core_y1), picture pixels.
  int core_x0 = 0;
  int core_y0 = 0;
  int core_x1 = 0;
  int core_y1 = 0;
};

// Cuts a width x height picture into a grid of about width * height /
// max_core_area cores, as square as the picture allows, each widened by
// `margin` on every side that is not the picture's edge. A picture of at
// most max_core_area pixels is one tile.
std::vector<SiftTile> SplitIntoTiles(int width, int height, int max_core_area,
                                     int margin);

// The one tile of a width x height picture that is not cut.
SiftTile WholePictureTile(int width, int height);

// What runs on every tile.
struct SiftTileSettings {
  int levels_per_octave = 3;
  double peak_threshold = 0.02 / 3;
  double edge_threshold = 10.0;
  int max_orientations = 2;
  // VLFeat's own scale space, detection, orientations and descriptors
  // instead of ours: the reference.
  bool vlfeat_reference = false;
};

// One oriented keypoint of a tile, in the whole picture's coordinates
// multiplied by the level's factor (the photograph's pixels, pixel centres
// at integers).
struct SiftCandidate {
  float x = 0.0f;
  float y = 0.0f;
  float sigma = 0.0f;
  double angle = 0.0;
  // The keypoint in its tile's detector.
  int keypoint = 0;
};

// Octave `octave` (0 or -1) on one tile of a picture: scale space,
// detection and orientations of the owned keypoints, then descriptors on
// request (engine/sift_scale_space.h, sift_detection.h, sift_description.h;
// VLFeat's with vlfeat_reference). Keeps its memory (the tile's scale space)
// for the next picture until destroyed.
class SiftTileDetector {
 public:
  SiftTileDetector() = default;
  ~SiftTileDetector();
  SiftTileDetector(const SiftTileDetector&) = delete;
  SiftTileDetector& operator=(const SiftTileDetector&) = delete;

  // Computes the octave `octave` (0 or -1) of `tile`: our scale space on
  // `pool`'s threads (null: this one), for a tile that is the whole
  // picture, or VLFeat's scale space and detection on this thread. Forgets
  // the candidates of an earlier call.
  void Prepare(const SiftPlane& picture, const SiftTile& tile, int octave,
               const SiftTileSettings& settings, ThreadPool* pool);

  // Finds and orients the owned keypoints of the prepared octave's
  // detection levels first_level ... last_level with a scale (times
  // `factor`) of at least `min_sigma`, putting them in Candidates() by
  // level, row and column of the extremum, the orientations of a keypoint
  // one after another. Our steps run on `pool`'s threads; VLFeat's on this
  // thread. Asks `should_stop` (when given) between its steps and gives up,
  // returning false, once it says stop.
  bool Detect(const SiftTile& tile, float factor,
              const SiftTileSettings& settings, int first_level, int last_level,
              float min_sigma, ThreadPool* pool,
              const std::function<bool()>& should_stop = nullptr);

  const std::vector<SiftCandidate>& Candidates() const { return candidates_; }

  // The descriptor of candidate `index` (kSiftDescriptorSize floats). With
  // our SIFT, candidates may be described on several threads at once.
  void Describe(int index, float* descriptor);

 private:
  // Our scale space of the tile, the whole picture.
  void ComputeScaleSpace(const SiftPlane& picture, const SiftTile& tile,
                         int octave, int levels_per_octave, ThreadPool* pool);
  // Appends the orientations of keypoint `index` when it is owned and of a
  // scale (times `factor`) of at least `min_sigma`.
  void Orient(const SiftTile& tile, int index, float factor,
              const SiftTileSettings& settings, float min_sigma,
              std::vector<SiftCandidate>* candidates);
  // VLFeat's scale space and detection of the tile; false when the tile is
  // too small for it.
  bool RunVlfeat(const SiftPlane& picture, const SiftTile& tile, int octave,
                 const SiftTileSettings& settings);

  int octave_ = 0;
  bool vlfeat_ = false;
  _VlSiftFilt* filter_ = nullptr;
  // The keypoints of the levels asked for; with VLFeat, those of every
  // level that its detection found.
  std::vector<SiftKeypoint> keypoints_;
  std::vector<SiftKeypoint> vlfeat_keypoints_;
  std::vector<float> pixels_;
  SiftBuffer doubled_buffer_;
  SiftScaleSpace scale_space_;
  std::vector<SiftCandidate> candidates_;
};

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_SIFT_TILES_H_
