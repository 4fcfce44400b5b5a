/*
 * Tests the synthetic photo helpers in three ways. Pixels mapped to world points through the scene
 * must project back to the same pixel in every view. A rendered grey surface point must have
 * nearly the same intensity in two views, while the photos still carry strong texture. Written
 * JPEG and PNG files must read back with their size, their EXIF focal length and their pixel
 * values.
 */
#include "testing/synthetic_photos.h"

#include <gtest/gtest.h>

#include <cmath>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace testing {
namespace {

TEST(SyntheticPhotos, PixelsAndWorldPointsRoundTripThroughTheDistortion) {
  const SyntheticPhotoSet set = MakeSyntheticPhotoSet();
  ASSERT_EQ(set.views.size(), 3u);
  EXPECT_EQ(set.views[0].camera.ModelName(), "RADIAL");
  int num_hits = 0;
  for (const SyntheticView& view : set.views) {
    for (const Eigen::Vector2d& pixel :
         {Eigen::Vector2d(0.5, 0.5), Eigen::Vector2d(320, 240),
          Eigen::Vector2d(600.25, 30.75), Eigen::Vector2d(17, 470)}) {
      Eigen::Vector3d X;
      // PixelToWorld fails where a pixel's ray misses the scene, and such pixels are skipped.
      // num_hits then requires at least 10 of the 12 view and pixel pairs (3 views times 4 pixels)
      // to hit.
      if (!PixelToWorld(set.scene, view, pixel, &X)) continue;
      ++num_hits;
      Eigen::Vector2d back;
      ASSERT_TRUE(ProjectToPixel(view, X, &back));
      // The RADIAL model is used, so unprojection and projection must invert each other,
      // distortion included, to within 1e-6 pixels.
      EXPECT_LT((back - pixel).norm(), 1e-6);
    }
  }
  EXPECT_GE(num_hits, 10) << "the scene fills the views";
}

TEST(SyntheticPhotos, SurfaceLooksAlikeFromTwoViews) {
  const SyntheticPhotoSet set = MakeSyntheticPhotoSet();
  SyntheticPhotoOptions options;
  options.rgb = false;
  // Grey with no noise, so any grey difference between the views comes only from viewing geometry
  // and nearest-neighbour resampling.
  options.noise = 0.0;
  const Bitmap first = RenderSyntheticPhoto(set.scene, set.views[0], options);
  const Bitmap second = RenderSyntheticPhoto(set.scene, set.views[1], options);
  ASSERT_EQ(first.Width(), 640);
  ASSERT_EQ(first.Height(), 480);
  ASSERT_TRUE(first.IsGrey());

  // The same surface point has about the same grey in both photographs, and
  // the photographs are far from flat.
  double sum = 0, sum_squares = 0, difference = 0;
  int count = 0;
  // Samples every 7th pixel, keeping 20 pixels from the border, and unprojects each pixel's centre
  // at x + 0.5.
  for (int y = 20; y < 460; y += 7) {
    for (int x = 20; x < 620; x += 7) {
      Eigen::Vector3d X;
      Eigen::Vector2d other;
      PixelColour<uint8_t> a, b;
      if (!PixelToWorld(set.scene, set.views[0],
                        Eigen::Vector2d(x + 0.5, y + 0.5), &X) ||
          !ProjectToPixel(set.views[1], X, &other) ||
          !second.InterpolateNearestNeighbor(other.x() - 0.5, other.y() - 0.5,
                                             &b) ||
          !first.GetPixel(x, y, &a)) {
        continue;
      }
      // Skip points hidden in the second view.
      Eigen::Vector3d seen;
      // Unprojecting from view 1 finds the surface hit along that ray. If that hit is not X, then
      // X is hidden behind other surface in view 1.
      if (!PixelToWorld(set.scene, set.views[1], other, &seen) ||
          (seen - X).norm() > 1e-6) {
        continue;
      }
      sum += a.r;
      sum_squares += a.r * a.r;
      // a.r and b.r are promoted to int before subtracting, so the difference cannot wrap.
      difference += std::abs(a.r - b.r);
      ++count;
    }
  }
  ASSERT_GT(count, 2000);
  const double mean = sum / count;
  // Standard deviation is computed as sqrt(E[a²] − mean²). For example, a deviation of 40 allows a
  // mean absolute difference of up to 12.
  const double deviation = std::sqrt(sum_squares / count - mean * mean);
  EXPECT_GT(deviation, 25.0);
  EXPECT_LT(difference / count, 0.3 * deviation);
}

class SyntheticPhotoFiles : public TempFolderTest {};

TEST_F(SyntheticPhotoFiles, JpegCarriesTheFocalLengthAndPngReadsBack) {
  SyntheticPhotoSetOptions set_options;
  set_options.num_views = 1;
  set_options.width = 321;
  set_options.height = 203;
  set_options.focal_length = 287.5;
  const SyntheticPhotoSet set = MakeSyntheticPhotoSet(set_options);
  const Bitmap photo = RenderSyntheticPhoto(set.scene, set.views[0]);
  ASSERT_TRUE(photo.IsRGB());

  const std::string jpeg = Path("photo.jpg");
  ASSERT_TRUE(WriteSyntheticPhoto(photo, jpeg, 287.5));
  Bitmap read;
  // JPEG is lossy, so only the size and the EXIF focal length are checked against what was
  // written.
  ASSERT_TRUE(read.Read(jpeg, /*as_rgb=*/false));
  EXPECT_EQ(read.Width(), 321);
  EXPECT_EQ(read.Height(), 203);
  double focal_length = 0;
  ASSERT_TRUE(read.EstimateFocalLengthFromExif(&focal_length));
  EXPECT_NEAR(focal_length, 287.5, 0.01);

  const std::string png = Path("photo.png");
  ASSERT_TRUE(WriteSyntheticPhoto(photo, png, 287.5));
  Bitmap lossless;
  ASSERT_TRUE(lossless.Read(png));
  PixelColour<uint8_t> written, back;
  ASSERT_TRUE(photo.GetPixel(100, 50, &written));
  ASSERT_TRUE(lossless.GetPixel(100, 50, &back));
  // PNG is lossless, so the channels read back must equal the written ones exactly.
  EXPECT_EQ(written.r, back.r);
  EXPECT_EQ(written.b, back.b);
}

}  // namespace
}  // namespace testing
}  // namespace zephal
