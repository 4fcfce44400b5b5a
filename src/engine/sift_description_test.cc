#include "engine/sift_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/sift_scale_space.h"
#include "engine/sift_test_octaves.h"
#include "engine/sift_vlfeat.h"
#include "testing/synthetic_photos.h"

namespace zephal {
namespace {

double AngleBetween(double a, double b) {
  const double d = std::fmod(std::abs(a - b), 2 * M_PI);
  return std::min(d, 2 * M_PI - d);
}

double Distance(const float* a, const float* b) {
  double sum = 0.0;
  for (int i = 0; i < kSiftDescriptorSize; ++i) {
    sum += (a[i] - b[i]) * (a[i] - b[i]);
  }
  return std::sqrt(sum);
}

// On the keypoints of a rendered photograph, octave 0 and the doubled
// octave -1, our orientations and descriptors are VLFeat's on the same
// levels up to its approximations of atan2, exp and sqrt: the same
// orientations within 0.05 radian (they differ by up to about 0.03) for
// nearly every keypoint (a peak near 0.8 of the highest may come or go),
// and descriptors for the same orientation within 0.02 (unit vectors).
TEST(SiftDescription, OrientationsAndDescriptorsAreVlfeats) {
  const int kWidth = 301;
  const int kHeight = 222;
  const SiftTestOctaves octaves(kWidth, kHeight, /*view=*/1);

  for (const int octave : {0, -1}) {
    SiftScaleSpace space;
    octaves.Compute(octave, 3, &space);
    const VlfeatFilter filter =
        MakeVlfeatOctave(space, kWidth, kHeight, octave);
    const std::vector<SiftKeypoint> keypoints =
        DetectKeypoints(space, octave, {}, nullptr);
    ASSERT_GT(keypoints.size(), 100u);
    int same_orientations = 0;
    int num_descriptors = 0;
    int close_descriptors = 0;
    double largest_distance = 0.0;
    for (const SiftKeypoint& keypoint : keypoints) {
      const VlSiftKeypoint vlfeat = ToVlfeatKeypoint(keypoint, octave);
      double reference[4];
      const int num_reference =
          vl_sift_calc_keypoint_orientations(filter.get(), reference, &vlfeat);
      double ours[kSiftMaxOrientations];
      const int num_ours = ComputeOrientations(space, octave, keypoint, ours);
      bool same = num_ours == num_reference;
      for (int a = 0; same && a < num_ours; ++a) {
        same = AngleBetween(ours[a], reference[a]) < 0.05;
      }
      same_orientations += same;

      for (int a = 0; a < num_reference; ++a) {
        float expected[kSiftDescriptorSize];
        vl_sift_calc_keypoint_descriptor(filter.get(), expected, &vlfeat,
                                         reference[a]);
        float got[kSiftDescriptorSize];
        ComputeDescriptor(space, octave, keypoint, reference[a], got);
        const double distance = Distance(got, expected);
        largest_distance = std::max(largest_distance, distance);
        close_descriptors += distance < 0.02;
        ++num_descriptors;
      }
    }
    EXPECT_GT(same_orientations, 0.98 * keypoints.size()) << octave;
    EXPECT_GT(close_descriptors, 0.99 * num_descriptors) << octave;
    EXPECT_LT(largest_distance, 0.1) << octave;
  }
}

// A keypoint outside the octave or its detection levels gets no
// orientation and an all-zero descriptor; so does one on a flat picture.
TEST(SiftDescription, FlatOrOutsideKeypointsGiveNothing) {
  const int kWidth = 64;
  const int kHeight = 48;
  SiftBuffer textured_buffer;
  const SiftPlane textured = MakeSiftPlane(kWidth, kHeight, &textured_buffer);
  BytesToPlane(testing::RenderGreyPhotoBytes(kWidth, kHeight).data(), textured);
  SiftBuffer flat_buffer;
  const SiftPlane flat = MakeSiftPlane(kWidth, kHeight, &flat_buffer);
  BytesToPlane(std::vector<uint8_t>(kWidth * kHeight, 100).data(), flat);
  SiftScaleSpace textured_space;
  textured_space.Compute(textured, 0.5, 3, nullptr);
  SiftScaleSpace flat_space;
  flat_space.Compute(flat, 0.5, 3, nullptr);

  SiftKeypoint inside;
  inside.ix = inside.iy = 20;
  inside.x = inside.y = 20.2f;
  inside.is = 1;
  inside.s = 1.1f;
  inside.sigma = static_cast<float>(textured_space.Sigma(1.1));
  double angles[kSiftMaxOrientations];
  float descriptor[kSiftDescriptorSize];
  const auto is_zero = [&descriptor] {
    return std::all_of(descriptor, descriptor + kSiftDescriptorSize,
                       [](float v) { return v == 0.0f; });
  };
  ASSERT_GT(ComputeOrientations(textured_space, 0, inside, angles), 0);
  ComputeDescriptor(textured_space, 0, inside, angles[0], descriptor);
  ASSERT_FALSE(is_zero());

  struct Case {
    const char* name;
    float x;
    int level;
    const SiftScaleSpace* space;
  };
  const Case kCases[] = {
      {"left of the octave", -2.0f, 1, &textured_space},
      {"right of the octave", kWidth + 0.5f, 1, &textured_space},
      {"below the detection levels", 20.2f, -1, &textured_space},
      {"above the detection levels", 20.2f, 3, &textured_space},
      {"flat picture", 20.2f, 1, &flat_space},
  };
  for (const Case& c : kCases) {
    SiftKeypoint keypoint = inside;
    keypoint.x = c.x;
    keypoint.is = c.level;
    EXPECT_EQ(ComputeOrientations(*c.space, 0, keypoint, angles), 0) << c.name;
    std::fill(descriptor, descriptor + kSiftDescriptorSize, 1.0f);
    ComputeDescriptor(*c.space, 0, keypoint, 0.3, descriptor);
    EXPECT_TRUE(is_zero()) << c.name;
  }
}

}  // namespace
}  // namespace zephal
