#include "engine/sift_simd_variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/sift_description.h"
#include "engine/sift_detection.h"
#include "engine/sift_scale_space.h"
#include "engine/sift_test_octaves.h"

namespace zephal {
namespace {

bool SamePixels(const SiftPlane& a, const SiftPlane& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y) {
    if (std::memcmp(a.Row(y), b.Row(y), sizeof(float) * a.width) != 0) {
      return false;
    }
  }
  return true;
}

// The baseline variant and the AVX2 one give the same bits on one
// photograph: its next pyramid level, the Gaussian levels of octaves 0 and
// -1, and the orientations and descriptors of every keypoint. The
// processor picks one variant for every other test, so this is where the
// other one runs.
TEST(SiftSimdVariant, BaselineAndAvx2GiveTheSameBits) {
  if (ProcessorSimdVariant() != SimdVariant::kAvx2) {
    GTEST_SKIP() << "the processor has no AVX2";
  }
  const SimdVariant kVariants[] = {SimdVariant::kBaseline, SimdVariant::kAvx2};
  // A width that is no whole number of vectors.
  const int kWidth = 301;
  const int kHeight = 222;
  const SiftTestOctaves octaves(kWidth, kHeight, /*view=*/2);

  SiftBuffer coarse_buffers[2];
  SiftPlane coarse[2];
  for (int v = 0; v < 2; ++v) {
    coarse[v] =
        MakeSiftPlane((kWidth + 1) / 2, (kHeight + 1) / 2, &coarse_buffers[v]);
    DownsamplePlane(octaves.Picture(), nullptr, coarse[v], kVariants[v]);
  }
  EXPECT_TRUE(SamePixels(coarse[0], coarse[1])) << "downsampled";

  for (const int octave : {0, -1}) {
    const SiftPlane& base = octave == 0 ? octaves.Picture() : octaves.Doubled();
    const double base_blur = octave == 0 ? 0.5 : 1.0;
    SiftScaleSpace spaces[2];
    for (int v = 0; v < 2; ++v) {
      spaces[v].Compute(base, base_blur, 3, nullptr, kVariants[v]);
    }
    for (int s = -1; s <= 4; ++s) {
      EXPECT_TRUE(SamePixels(spaces[0].Gaussian(s), spaces[1].Gaussian(s)))
          << "octave " << octave << " level " << s;
    }

    const std::vector<SiftKeypoint> keypoints =
        DetectKeypoints(spaces[0], octave, {}, nullptr);
    ASSERT_GT(keypoints.size(), 100u) << octave;
    for (size_t k = 0; k < keypoints.size(); ++k) {
      double angles[2][kSiftMaxOrientations];
      int counts[2];
      float descriptors[2][kSiftDescriptorSize];
      for (int v = 0; v < 2; ++v) {
        counts[v] = ComputeOrientations(spaces[v], octave, keypoints[k],
                                        angles[v], kVariants[v]);
      }
      ASSERT_EQ(counts[0], counts[1]) << "octave " << octave << " #" << k;
      for (int a = 0; a < counts[0]; ++a) {
        ASSERT_EQ(angles[0][a], angles[1][a])
            << "octave " << octave << " #" << k << " orientation " << a;
        for (int v = 0; v < 2; ++v) {
          ComputeDescriptor(spaces[v], octave, keypoints[k], angles[0][a],
                            descriptors[v], kVariants[v]);
        }
        ASSERT_EQ(
            std::memcmp(descriptors[0], descriptors[1], sizeof(descriptors[0])),
            0)
            << "octave " << octave << " #" << k << " orientation " << a;
      }
    }
  }
}

}  // namespace
}  // namespace zephal
