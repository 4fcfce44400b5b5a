#include "engine/sift_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/sift_scale_space.h"
#include "engine/sift_test_octaves.h"
#include "engine/sift_vlfeat.h"
#include "testing/synthetic_photos.h"
#include "util/threading.h"

namespace zephal {
namespace {

// VLFeat's detector on the levels of `space`, as if it had computed them.
std::vector<VlSiftKeypoint> VlfeatKeypoints(const SiftScaleSpace& space,
                                            int picture_width,
                                            int picture_height, int octave,
                                            const SiftDetectionSettings& s) {
  const VlfeatFilter filter =
      MakeVlfeatOctave(space, picture_width, picture_height, octave);
  vl_sift_set_peak_thresh(filter.get(), s.peak_threshold);
  vl_sift_set_edge_thresh(filter.get(), s.edge_threshold);
  vl_sift_detect(filter.get());
  return std::vector<VlSiftKeypoint>(vl_sift_get_keypoints(filter.get()),
                                     vl_sift_get_keypoints(filter.get()) +
                                         vl_sift_get_nkeypoints(filter.get()));
}

// Our detector finds VLFeat's keypoints, in its order and bit for bit, on
// octave 0 and on the doubled octave -1, for a width that is no whole
// number of vectors, with thresholds of the run and looser ones, on one
// thread and on several.
TEST(SiftDetection, KeypointsAreVlfeatsOnAnyNumberOfThreads) {
  const int kWidth = 301;
  const int kHeight = 222;
  const SiftTestOctaves octaves(kWidth, kHeight, /*view=*/0);
  ThreadPool pool(3);

  struct Case {
    int octave;
    int levels;
    double peak_threshold;
    double edge_threshold;
  };
  const Case kCases[] = {
      {0, 3, 0.02 / 3, 10.0},
      {-1, 3, 0.02 / 3, 10.0},
      {0, 4, 0.002, 4.0},
  };
  for (const Case& c : kCases) {
    SiftScaleSpace space;
    octaves.Compute(c.octave, c.levels, &space);
    SiftDetectionSettings settings;
    settings.peak_threshold = c.peak_threshold;
    settings.edge_threshold = c.edge_threshold;
    const std::vector<VlSiftKeypoint> reference =
        VlfeatKeypoints(space, kWidth, kHeight, c.octave, settings);
    ASSERT_GT(reference.size(), 50u) << c.octave;
    for (ThreadPool* threads : {static_cast<ThreadPool*>(nullptr), &pool}) {
      const std::vector<SiftKeypoint> ours =
          DetectKeypoints(space, c.octave, settings, threads);
      ASSERT_EQ(ours.size(), reference.size()) << c.octave;
      for (size_t k = 0; k < ours.size(); ++k) {
        const VlSiftKeypoint& r = reference[k];
        ASSERT_EQ(ours[k].ix, r.ix) << k;
        ASSERT_EQ(ours[k].iy, r.iy) << k;
        ASSERT_EQ(ours[k].is, r.is) << k;
        ASSERT_EQ(ours[k].x, r.x) << k;
        ASSERT_EQ(ours[k].y, r.y) << k;
        ASSERT_EQ(ours[k].s, r.s) << k;
        ASSERT_EQ(ours[k].sigma, r.sigma) << k;
      }
    }
  }
}

// Every keypoint of a level lies below the level's scale bound, and the
// bound is not loose: some keypoint comes within 0.75 level of it (refined
// offsets near the limit of 1.5 are rare).
TEST(SiftDetection, KeypointsOfALevelStayBelowItsScaleBound) {
  const int kWidth = 400;
  const int kHeight = 300;
  const SiftTestOctaves octaves(kWidth, kHeight, /*view=*/2);
  // Loose thresholds: many keypoints, some refined far up their level.
  SiftDetectionSettings settings;
  settings.peak_threshold = 0.001;
  settings.edge_threshold = 20.0;
  for (const int octave : {0, -1}) {
    for (const int levels : {2, 3, 5}) {
      SiftScaleSpace space;
      octaves.Compute(octave, levels, &space);
      double closest = 1.0;
      for (const SiftKeypoint& keypoint :
           DetectKeypoints(space, octave, settings, nullptr)) {
        const float bound = SiftScaleBound(keypoint.is, levels, octave);
        ASSERT_LT(keypoint.sigma, bound) << octave << " " << levels;
        closest = std::min(
            closest,
            std::log2(static_cast<double>(bound) / keypoint.sigma) * levels);
      }
      EXPECT_LT(closest, 0.75) << octave << " " << levels;
    }
  }
}

// Pictures too small for a neighbourhood give no keypoint and no fault.
TEST(SiftDetection, TinyOctavesHaveNoKeypoints) {
  for (const int size : {1, 2, 3}) {
    SiftBuffer buffer;
    const SiftPlane plane = MakeSiftPlane(size, size, &buffer);
    std::vector<uint8_t> pixels(size * size, 0);
    pixels[0] = 255;
    BytesToPlane(pixels.data(), plane);
    SiftScaleSpace space;
    space.Compute(plane, 0.5, 3, nullptr);
    EXPECT_TRUE(DetectKeypoints(space, 0, {}, nullptr).empty()) << size;
  }
}

}  // namespace
}  // namespace zephal
