#ifndef ZEPHAL_ENGINE_SIFT_CPU_KIT_H_
#define ZEPHAL_ENGINE_SIFT_CPU_KIT_H_

// The SIFT kit on the CPU: our own Gaussian scale space
// (engine/sift_scale_space.h), detection (engine/sift_detection.h),
// orientations and descriptors (engine/sift_description.h), with VLFeat's
// kept as the reference.
//
// With a feature cap m it works from the coarsest octave down: each octave is
// detected and its keypoints oriented, and of its features only those that
// rank among the m of largest scale so far are described. Once m features
// are kept above every scale a finer octave can give, the finer octaves are
// skipped. The result is exactly the m features of largest scale of the
// octaves at and above 0, and the fine octaves, where most of the time goes,
// need only part of their descriptors. The upsampled octave (-fo -1) is
// computed only when octaves 0 and above gave fewer than m features: it costs
// about four times all the others together for few kept features.
//
// The octaves at and above 0 come from a pyramid of the picture: each level
// is the one below blurred (sigma 0.866, so that the nominal 0.5 blur holds
// at the new resolution) and subsampled by two, and one octave runs on each
// level.
//
// Our SIFT spreads each step of an octave over the kit's threads (bands of
// rows, runs of keypoints); with VLFeat's reference, large octaves are cut
// into overlapping tiles (engine/sift_tiles.h) that the threads detect,
// orient and describe at the same time. Neither depends on the number of
// threads, so the features do not either.
//
// Features come by falling scale. Those of equal scale come in the order
// their levels are worked: the coarser pyramid level first, within an
// octave the higher detection level first, the upsampled octave last; on
// one level by position (y, then x), the orientations of one keypoint in
// the order they were found.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/sift_kit.h"
#include "engine/sift_scale_space.h"
#include "engine/sift_tiles.h"

namespace zephal {

class ThreadPool;

struct CpuSiftSettings {
  int verbose = 0;
  // 0: no cap.
  int max_features = 0;
  // -1 or above.
  int first_octave = 0;
  int levels_per_octave = 3;
  double peak_threshold = 0.02 / 3;
  double edge_threshold = 10.0;
  // 1 to 4.
  int max_orientations = 2;
  int max_dimension = kSiftDefaultMaxDimension;
  // Threads sharing the work of one picture.
  int num_threads = 1;
  // With `vlfeat_reference`, octaves of more pixels than this are cut into
  // tiles of about this many owned pixels, each with a margin of
  // `tile_margin` pixels around.
  int tile_core_area = 1600000;
  int tile_margin = 96;
  // VLFeat's own scale space, detection, orientations and descriptors: the
  // kit as it was before it had its own, kept as the reference that tests
  // and benchmarks compare with.
  bool vlfeat_reference = false;

  bool IsValid() const;
};

class CpuSiftKit : public SiftKit {
 public:
  CpuSiftKit();
  // The thread count is fixed at construction; ParseArguments keeps it.
  explicit CpuSiftKit(const CpuSiftSettings& settings);
  ~CpuSiftKit() override;

  bool ParseArguments(int argc, const char* const* argv) override;
  int CheckContext() override;
  int MaxDimension() const override;
  int Run(int width, int height, const uint8_t* pixels) override;
  void SetStopCheck(std::function<bool()> should_stop) override;
  int NumFeatures() const override;
  void GetFeatures(float* keypoints, float* descriptors) const override;

  const CpuSiftSettings& Settings() const { return settings_; }

  // One found feature, as GetFeatures hands it out.
  struct Feature {
    float x = 0.0f;
    float y = 0.0f;
    float scale = 0.0f;
    float orientation = 0.0f;
    float descriptor[kSiftDescriptorSize] = {};
  };

 private:
  // Runs octave `octave` (0 or -1) on `picture` and keeps the
  // `cap` features of largest scale among those found so far and the new
  // ones, describing only the new ones it keeps. `factor` takes the
  // picture's coordinates to the photograph's. False, with the features
  // unchanged, when the stop check ended it.
  bool AddOctave(const SiftPlane& picture, int octave, float factor, int cap);
  // AddOctave's work for one detection level of the prepared `detectors`.
  bool AddLevel(const std::vector<SiftTile>& tiles,
                std::vector<SiftTileDetector>* detectors, int level,
                float factor, const SiftTileSettings& tile_settings, int cap);
  // Asks the stop check (on any of the kit's threads); true from the first
  // true answer until the next Run.
  bool ShouldStop();
  // Run's answer when the stop check ended it: no features.
  int Stopped();

  CpuSiftSettings settings_;
  std::unique_ptr<ThreadPool> pool_;
  // The memory of the picture's pyramid, kept for the next picture.
  std::vector<SiftBuffer> level_buffers_;
  // The tile detectors of every octave (the octave number and the level's
  // factor), kept for the next picture.
  std::map<std::pair<int, float>, std::vector<SiftTileDetector>> detectors_;
  std::vector<Feature> features_;
  std::function<bool()> should_stop_;
  std::atomic<bool> stopped_{false};
};

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_SIFT_CPU_KIT_H_
