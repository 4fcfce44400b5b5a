#include "engine/sift_scale_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <vl/imopv.h>
#include <vl/sift.h>
}

#include "testing/synthetic_photos.h"
#include "util/threading.h"

namespace zephal {
namespace {

// A rendered grey photograph: texture at every scale, flat sky, edges.
struct Photo {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

Photo RenderPhoto(int width, int height) {
  return {width, height, testing::RenderGreyPhotoBytes(width, height)};
}

std::vector<float> ToFloats(const Photo& photo) {
  std::vector<float> values(photo.pixels.size());
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = photo.pixels[i] * (1.0f / 255.0f);
  }
  return values;
}

// Largest difference between a plane and packed rows.
float MaxDifference(const SiftPlane& plane, const float* packed) {
  float largest = 0.0f;
  for (int y = 0; y < plane.height; ++y) {
    for (int x = 0; x < plane.width; ++x) {
      largest = std::max(
          largest, std::abs(plane.At(x, y) -
                            packed[static_cast<size_t>(y) * plane.width + x]));
    }
  }
  return largest;
}

// The octave levels agree with VLFeat's own (octave 0 from the picture,
// octave -1 from the picture doubled), up to the order of the sums, on one
// thread and on several, and with the picture's width not a whole number of
// vectors.
TEST(SiftScaleSpace, LevelsAreVlfeatsOnAnyNumberOfThreads) {
  const Photo photo = RenderPhoto(203, 150);
  const std::vector<float> values = ToFloats(photo);
  SiftBuffer picture_buffer;
  const SiftPlane picture =
      MakeSiftPlane(photo.width, photo.height, &picture_buffer);
  BytesToPlane(photo.pixels.data(), picture);
  SiftBuffer doubled_buffer;
  const SiftPlane doubled =
      MakeSiftPlane(2 * photo.width, 2 * photo.height, &doubled_buffer);
  ThreadPool pool(3);
  UpsamplePlane(picture, &pool, doubled);

  for (const int octave : {0, -1}) {
    VlSiftFilt* filter = vl_sift_new(photo.width, photo.height, 1, 3, octave);
    ASSERT_EQ(vl_sift_process_first_octave(filter, values.data()), 0);
    for (ThreadPool* threads : {static_cast<ThreadPool*>(nullptr), &pool}) {
      SiftScaleSpace space;
      space.Compute(octave == 0 ? picture : doubled, octave == 0 ? 0.5 : 1.0, 3,
                    threads);
      ASSERT_EQ(space.Width(), vl_sift_get_octave_width(filter));
      ASSERT_EQ(space.Height(), vl_sift_get_octave_height(filter));
      for (int s = -1; s <= 4; ++s) {
        EXPECT_LT(
            MaxDifference(space.Gaussian(s), vl_sift_get_octave(filter, s)),
            2e-6)
            << "octave " << octave << " level " << s;
      }
    }
    vl_sift_delete(filter);
  }
}

// Same planes on one thread and on several, bit for bit.
TEST(SiftScaleSpace, ThreadsDoNotChangeAValue) {
  const Photo photo = RenderPhoto(170, 333);
  SiftBuffer picture_buffer;
  const SiftPlane picture =
      MakeSiftPlane(photo.width, photo.height, &picture_buffer);
  BytesToPlane(photo.pixels.data(), picture);
  ThreadPool pool(4);
  SiftScaleSpace one;
  SiftScaleSpace four;
  one.Compute(picture, 0.5, 2, nullptr);
  four.Compute(picture, 0.5, 2, &pool);
  for (int s = -1; s <= 3; ++s) {
    for (int y = 0; y < photo.height; ++y) {
      ASSERT_TRUE(std::equal(one.Gaussian(s).Row(y),
                             one.Gaussian(s).Row(y) + photo.width,
                             four.Gaussian(s).Row(y)))
          << s << " " << y;
    }
  }
}

// The coarser pyramid level is VLFeat's blur of the finer one, sampled at
// every second pixel; odd sizes round up.
TEST(SiftScaleSpace, DownsampleIsTheBlurredPictureAtEvenPixels) {
  const Photo photo = RenderPhoto(151, 97);
  const std::vector<float> values = ToFloats(photo);
  std::vector<float> blurred(values.size());
  vl_imsmooth_f(blurred.data(), photo.width, values.data(), photo.width,
                photo.height, photo.width, 0.8660254037844386,
                0.8660254037844386);
  SiftBuffer fine_buffer;
  SiftBuffer coarse_buffer;
  const SiftPlane fine = MakeSiftPlane(photo.width, photo.height, &fine_buffer);
  BytesToPlane(photo.pixels.data(), fine);
  const SiftPlane coarse = MakeSiftPlane(76, 49, &coarse_buffer);
  DownsamplePlane(fine, nullptr, coarse);
  for (int y = 0; y < coarse.height; ++y) {
    for (int x = 0; x < coarse.width; ++x) {
      ASSERT_NEAR(coarse.At(x, y),
                  blurred[static_cast<size_t>(2 * y) * photo.width + 2 * x],
                  1e-6)
          << x << " " << y;
    }
  }
}

}  // namespace
}  // namespace zephal
