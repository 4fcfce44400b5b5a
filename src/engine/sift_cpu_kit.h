#ifndef ZEPHAL_ENGINE_SIFT_CPU_KIT_H_
#define ZEPHAL_ENGINE_SIFT_CPU_KIT_H_

// The SIFT kit on the CPU, over VLFeat's detector and descriptor.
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
// at the new resolution) and subsampled by two, and VLFeat runs one octave on
// each level.

#include <vector>

#include "engine/sift_kit.h"

namespace zephal {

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

  bool IsValid() const;
};

class CpuSiftKit : public SiftKit {
 public:
  CpuSiftKit() = default;
  explicit CpuSiftKit(const CpuSiftSettings& settings);

  bool ParseArguments(int argc, const char* const* argv) override;
  int CheckContext() override;
  int MaxDimension() const override;
  int Run(int width, int height, const uint8_t* pixels) override;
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
  CpuSiftSettings settings_;
  std::vector<Feature> features_;
};

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_SIFT_CPU_KIT_H_
