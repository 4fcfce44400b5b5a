#include "engine/sift_simd_variant.h"

#include <gtest/gtest.h>

#include <cstddef>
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

// The index of the first element whose bits differ between `a` and `b` (of
// one size), -1 for none.
template <typename T>
ptrdiff_t FirstBitDifference(const std::vector<T>& a, const std::vector<T>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) {
      return static_cast<ptrdiff_t>(i);
    }
  }
  return -1;
}

// Whether the processor (and the system, which must save its wide
// registers) lets a program use AVX2, asked of the processor itself.
bool ProcessorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// A width that is no whole number of vectors.
constexpr int kWidth = 301;
constexpr int kHeight = 222;
constexpr int kOctaves[] = {0, -1};
constexpr int kLevels = 3;

// What one variant computes of the test photograph: its next pyramid level,
// the Gaussian levels of octaves 0 and -1, and per octave the orientations
// of given keypoints with the descriptor at each.
struct VariantOutput {
  SiftBuffer coarse_buffer;
  SiftPlane coarse;
  SiftScaleSpace spaces[2];
  // Per octave: kSiftMaxOrientations angles per keypoint, of which the
  // first orientation_counts[k] are set, and a descriptor per angle.
  std::vector<int> orientation_counts[2];
  std::vector<double> angles[2];
  std::vector<float> descriptors[2];
};

void ComputeWithVariant(const SiftTestOctaves& octaves,
                        const std::vector<SiftKeypoint> (&keypoints)[2],
                        const SimdVariant variant, VariantOutput* output) {
  output->coarse = MakeSiftPlane((kWidth + 1) / 2, (kHeight + 1) / 2,
                                 &output->coarse_buffer);
  DownsamplePlane(octaves.Picture(), nullptr, output->coarse, variant);
  for (int o = 0; o < 2; ++o) {
    const int octave = kOctaves[o];
    SiftScaleSpace& space = output->spaces[o];
    space.Compute(octave == 0 ? octaves.Picture() : octaves.Doubled(),
                  octave == 0 ? 0.5 : 1.0, kLevels, nullptr, variant);
    const size_t count = keypoints[o].size();
    output->orientation_counts[o].assign(count, 0);
    output->angles[o].assign(count * kSiftMaxOrientations, 0.0);
    output->descriptors[o].assign(
        count * kSiftMaxOrientations * kSiftDescriptorSize, 0.0f);
    for (size_t k = 0; k < count; ++k) {
      double* angles = &output->angles[o][k * kSiftMaxOrientations];
      const int orientations =
          ComputeOrientations(space, octave, keypoints[o][k], angles, variant);
      output->orientation_counts[o][k] = orientations;
      for (int a = 0; a < orientations; ++a) {
        ComputeDescriptor(
            space, octave, keypoints[o][k], angles[a],
            &output->descriptors[o][(k * kSiftMaxOrientations + a) *
                                    kSiftDescriptorSize],
            variant);
      }
    }
  }
}

// The runs of each variant on this thread during `call`.
template <typename Call>
SimdVariantRuns RunsDuring(const Call& call) {
  const SimdVariantRuns before = SimdVariantRunsOfThisThread();
  call();
  const SimdVariantRuns after = SimdVariantRunsOfThisThread();
  SimdVariantRuns runs;
  runs.baseline = after.baseline - before.baseline;
  runs.avx2 = after.avx2 - before.avx2;
  return runs;
}

// The baseline variant and the AVX2 one give the same bits on one
// photograph (VariantOutput), and each computes it alone, in as many
// loops as the other. The processor picks one variant for every other
// test, so this is where the other one runs.
TEST(SiftSimdVariant, BaselineAndAvx2GiveTheSameBits) {
  const SiftTestOctaves octaves(kWidth, kHeight, /*view=*/2);
  std::vector<SiftKeypoint> keypoints[2];
  for (int o = 0; o < 2; ++o) {
    SiftScaleSpace space;
    octaves.Compute(kOctaves[o], kLevels, &space);
    keypoints[o] = DetectKeypoints(space, kOctaves[o], {}, nullptr);
    ASSERT_GT(keypoints[o].size(), 100u) << "octave " << kOctaves[o];
  }

  VariantOutput outputs[2];
  const SimdVariantRuns baseline_runs = RunsDuring([&] {
    ComputeWithVariant(octaves, keypoints, SimdVariant::kBaseline, &outputs[0]);
  });
  EXPECT_GT(baseline_runs.baseline, 0);
  EXPECT_EQ(baseline_runs.avx2, 0) << "AVX2 loops ran for the baseline";
  // The dispatcher's answer is what this test checks, so the processor is
  // asked directly: a dispatcher that wrongly said "baseline" would
  // otherwise skip the rest on an AVX2 machine.
  const bool processor_has_avx2 = ProcessorHasAvx2();
  const bool dispatcher_says_avx2 =
      ProcessorSimdVariant() == SimdVariant::kAvx2;
  ASSERT_EQ(dispatcher_says_avx2, processor_has_avx2)
      << "the dispatcher says " << (dispatcher_says_avx2 ? "AVX2" : "baseline")
      << " on a processor " << (processor_has_avx2 ? "with" : "without")
      << " AVX2";
  if (!processor_has_avx2) {
    GTEST_SKIP() << "the processor has no AVX2: only the baseline ran";
  }
  const SimdVariantRuns avx2_runs = RunsDuring([&] {
    ComputeWithVariant(octaves, keypoints, SimdVariant::kAvx2, &outputs[1]);
  });
  EXPECT_EQ(avx2_runs.avx2, baseline_runs.baseline);
  EXPECT_EQ(avx2_runs.baseline, 0) << "baseline loops ran for AVX2";

  EXPECT_TRUE(SamePixels(outputs[0].coarse, outputs[1].coarse))
      << "downsampled";
  for (int o = 0; o < 2; ++o) {
    const int octave = kOctaves[o];
    for (int s = -1; s <= kLevels + 1; ++s) {
      EXPECT_TRUE(SamePixels(outputs[0].spaces[o].Gaussian(s),
                             outputs[1].spaces[o].Gaussian(s)))
          << "octave " << octave << " level " << s;
    }
    EXPECT_EQ(outputs[0].orientation_counts[o],
              outputs[1].orientation_counts[o])
        << "octave " << octave;
    // Unset angles and descriptors are zeros in both.
    EXPECT_EQ(FirstBitDifference(outputs[0].angles[o], outputs[1].angles[o]),
              -1)
        << "octave " << octave << ": first differing orientation";
    EXPECT_EQ(FirstBitDifference(outputs[0].descriptors[o],
                                 outputs[1].descriptors[o]),
              -1)
        << "octave " << octave << ": first differing descriptor float";
  }
}

}  // namespace
}  // namespace zephal
