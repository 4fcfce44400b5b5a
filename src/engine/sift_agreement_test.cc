// The kit's own scale space, detection, orientations and descriptors
// against VLFeat's (the kit's reference setting) on rendered photographs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/sift_cpu_kit.h"
#include "testing/synthetic_photos.h"

namespace zephal {
namespace {

std::vector<CpuSiftKit::Feature> RunKit(const CpuSiftSettings& settings,
                                        int width, int height,
                                        const std::vector<uint8_t>& pixels) {
  CpuSiftKit kit(settings);
  EXPECT_EQ(kit.Run(width, height, pixels.data()), 1);
  std::vector<float> keypoints(4 * kit.NumFeatures());
  std::vector<float> descriptors(kSiftDescriptorSize * kit.NumFeatures());
  kit.GetFeatures(keypoints.data(), descriptors.data());
  std::vector<CpuSiftKit::Feature> features(kit.NumFeatures());
  for (size_t i = 0; i < features.size(); ++i) {
    features[i].x = keypoints[4 * i];
    features[i].y = keypoints[4 * i + 1];
    features[i].scale = keypoints[4 * i + 2];
    features[i].orientation = keypoints[4 * i + 3];
    std::copy_n(&descriptors[kSiftDescriptorSize * i], kSiftDescriptorSize,
                features[i].descriptor);
  }
  return features;
}

double AngleBetween(double a, double b) {
  const double d = std::fmod(std::abs(a - b), 2 * M_PI);
  return std::min(d, 2 * M_PI - d);
}

double DescriptorDistance(const CpuSiftKit::Feature& a,
                          const CpuSiftKit::Feature& b) {
  double sum = 0.0;
  for (int d = 0; d < kSiftDescriptorSize; ++d) {
    sum += (a.descriptor[d] - b.descriptor[d]) *
           (a.descriptor[d] - b.descriptor[d]);
  }
  return std::sqrt(sum);
}

// How the features of `ours` meet those of `reference`: the share of
// reference features with one of ours within `position` pixels and a
// relative `scale`, and of those the share whose nearest such feature also
// has an orientation within `angle` radians and a descriptor within
// `descriptor` (L2, unit vectors).
struct Agreement {
  double found = 0.0;
  double alike = 0.0;
};

Agreement Compare(const std::vector<CpuSiftKit::Feature>& reference,
                  const std::vector<CpuSiftKit::Feature>& ours, double position,
                  double scale, double angle, double descriptor) {
  int num_found = 0;
  int num_alike = 0;
  for (const CpuSiftKit::Feature& r : reference) {
    bool found = false;
    bool alike = false;
    for (const CpuSiftKit::Feature& o : ours) {
      if (std::abs(o.x - r.x) > position || std::abs(o.y - r.y) > position ||
          std::abs(o.scale - r.scale) > scale * r.scale) {
        continue;
      }
      found = true;
      if (AngleBetween(o.orientation, r.orientation) < angle &&
          DescriptorDistance(o, r) < descriptor) {
        alike = true;
        break;
      }
    }
    num_found += found;
    num_alike += alike;
  }
  return {num_found / static_cast<double>(reference.size()),
          num_alike / std::max(1.0, static_cast<double>(num_found))};
}

// With the run's settings (cap, the upsampled octave where octaves 0 and up
// fall short), on photographs whose sizes are no whole number of vectors.
TEST(SiftAgreement, OwnFeaturesAreVlfeatsOnRenderedPhotographs) {
  struct Case {
    int width, height, cap;
  };
  const Case kCases[] = {
      {637, 480, 4096},  // the upsampled octave too
      {901, 677, 1500},  // octaves 0 and up only
  };
  for (const Case& c : kCases) {
    const std::vector<uint8_t> photo =
        testing::RenderGreyPhotoBytes(c.width, c.height);
    CpuSiftSettings settings;
    settings.first_octave = -1;
    settings.max_features = c.cap;
    settings.num_threads = 3;
    const std::vector<CpuSiftKit::Feature> ours =
        RunKit(settings, c.width, c.height, photo);
    settings.vlfeat_reference = true;
    const std::vector<CpuSiftKit::Feature> reference =
        RunKit(settings, c.width, c.height, photo);
    ASSERT_GT(reference.size(), 1000u);
    EXPECT_NEAR(static_cast<double>(ours.size()), reference.size(),
                0.01 * reference.size());
    const Agreement agreement =
        Compare(reference, ours, 0.05, 0.005, 0.05, 0.05);
    EXPECT_GT(agreement.found, 0.98) << c.width;
    EXPECT_GT(agreement.alike, 0.98) << c.width;
  }
}

}  // namespace
}  // namespace zephal
