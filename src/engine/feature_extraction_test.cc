/*
 * Tests the argument list, configuration, resizing and extraction with RecordingKit, a SiftKit
 * fake that stores the arguments, size and pixels it receives and hands out one fixed keypoint and
 * descriptor. Its public fields let each test choose the support level, maximum dimension and run
 * result, and then inspect what the code under test passed in. Death tests cover the fatal checks
 * on options, null kits and colour bitmaps. The last test uses the real kit from CreateSiftKit on
 * two rendered synthetic views and checks descriptor matches against the pixel that the scene's
 * known geometry predicts.
 */
#include "engine/feature_extraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "testing/synthetic_photos.h"

namespace zephal {
namespace {

// A kit that records what it was given and hands out fixed features.
class RecordingKit : public SiftKit {
 public:
  // Copies every argv entry into a string, so the test can compare against the expected list after
  // the caller's buffers are gone.
  bool ParseArguments(int argc, const char* const* argv) override {
    arguments.assign(argv, argv + argc);
    return true;
  }
  // Defaults to full support; a test sets it to another value to see configuration rejected.
  int CheckContext() override { return support; }
  int MaxDimension() const override { return max_dimension; }
  int Run(int width, int height, const uint8_t* pixels) override {
    run_width = width;
    run_height = height;
    // Exactly width * height bytes are copied, so a buffer whose rows carried padding would show
    // up as shifted bytes when compared with ToRowMajorBytes.
    run_pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
    return run_result;
  }
  void SetStopCheck(std::function<bool()>) override {}
  int NumFeatures() const override { return 1; }
  void GetFeatures(float* keypoints, float* descriptors) const override {
    // One keypoint at (50, 30) with scale 2 and orientation 0.5; its descriptor repeats the values
    // 0 to 7, giving a nonzero row that normalisation can act on.
    const float kKeypoint[4] = {50.0f, 30.0f, 2.0f, 0.5f};
    std::copy(kKeypoint, kKeypoint + 4, keypoints);
    for (int d = 0; d < kSiftDescriptorSize; ++d) {
      descriptors[d] = static_cast<float>(d % 8);
    }
  }

  std::vector<std::string> arguments;
  int support = kSiftFullSupport;
  int max_dimension = kSiftDefaultMaxDimension;
  int run_result = 1;
  int run_width = 0;
  int run_height = 0;
  std::vector<uint8_t> run_pixels;
};

Bitmap GreyRamp(int width, int height) {
  Bitmap bitmap;
  EXPECT_TRUE(bitmap.Allocate(width, height, /*as_rgb=*/false));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      PixelColour<uint8_t> colour;
      // The value (x + 3y) mod 256 changes along both rows and columns, so rows read with the
      // wrong stride would not reproduce the same bytes.
      colour.r = static_cast<uint8_t>((x + 3 * y) % 256);
      bitmap.SetPixel(x, y, colour);
    }
  }
  return bitmap;
}

TEST(SiftExtractionOptions, FeatureCapMustBePositive) {
  SiftExtractionOptions options;
  EXPECT_TRUE(options.Check());
  options.max_num_features = 0;
  ::testing::internal::CaptureStderr();
  // A cap of 0 fails the check, and the glog-style message names the failed comparison.
  EXPECT_FALSE(options.Check());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Check failed: max_num_features > 0 (0 vs. 0)"),
            std::string::npos);
}

TEST(SiftExtractionOptionsDeathTest, ZeroCapEndsTheProcess) {
  SiftExtractionOptions options;
  options.max_num_features = 0;
  RecordingKit kit;
  // The options check runs before the null check, so this call dies on the options even though the
  // kit is valid.
  EXPECT_DEATH(MakeSiftGpuExtractor(options, &kit),
               "Check failed: options.Check\\(\\)");
  EXPECT_DEATH(MakeSiftGpuExtractor(SiftExtractionOptions(), nullptr),
               "'sift_gpu' Must be non NULL");
}

TEST(MakeSiftGpuExtractor, HandsTheKitItsFifteenArguments) {
  SiftExtractionOptions options;
  options.max_num_features = 4096;
  RecordingKit kit;
  EXPECT_TRUE(MakeSiftGpuExtractor(options, &kit));
  const std::vector<std::string> kExpected = {
      "./binary", "-v", "0",        "-tc2", "4096",      "-fo", "-1", "-d",
      "3",        "-t", "0.006667", "-e",   "10.000000", "-mo", "2"};
  EXPECT_EQ(kit.arguments, kExpected);
  kit.support = 1;
  // The arguments are still accepted, but support level 1 is not full support, so the result is
  // false.
  EXPECT_FALSE(MakeSiftGpuExtractor(options, &kit));
}

TEST(ResizeToMaxDimension, ShrinksTheLargerSideToTheMaximum) {
  struct Case {
    int width;
    int height;
    int new_width;
    int new_height;
  };
  // With a maximum of 3264, 6000x4000 scales by 0.544 to 3264x2176 (and likewise when turned). A
  // 3264 square equals the maximum and is kept, as is 3000x2000, which lies below it.
  const Case kCases[] = {{6000, 4000, 3264, 2176},
                         {4000, 6000, 2176, 3264},
                         {3264, 3264, 3264, 3264},
                         {3000, 2000, 3000, 2000}};
  for (const Case& c : kCases) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.Allocate(c.width, c.height, /*as_rgb=*/false));
    double scale_x = 0;
    double scale_y = 0;
    std::ostringstream log;
    ResizeToMaxDimension(3264, &scale_x, &scale_y, &bitmap, &log);
    EXPECT_EQ(bitmap.Width(), c.new_width) << c.width << "x" << c.height;
    EXPECT_EQ(bitmap.Height(), c.new_height) << c.width << "x" << c.height;
    EXPECT_DOUBLE_EQ(scale_x, c.new_width / static_cast<double>(c.width));
    EXPECT_DOUBLE_EQ(scale_y, c.new_height / static_cast<double>(c.height));
    // In every case here a resize changes the width, so comparing widths tells whether a warning
    // was due.
    const bool resized = c.new_width != c.width;
    EXPECT_EQ(log.str(), resized
                             ? "  WARNING: Image exceeds maximum dimensions - "
                               "resizing to " +
                                   std::to_string(c.new_width) + "x" +
                                   std::to_string(c.new_height) + ".\n"
                             : "");
  }
}

TEST(ExtractSiftGpu, KitSeesTheTrueWidthWithPackedRows) {
  const Bitmap bitmap = GreyRamp(301, 7);
  // A width of 301 is not a multiple of 4, so the bitmap's rows carry padding that must not reach
  // the kit.
  ASSERT_GT(bitmap.Pitch(), 301u);
  RecordingKit kit;
  FeatureKeypoints keypoints;
  FeatureDescriptors descriptors;
  ASSERT_TRUE(ExtractSiftGpu(SiftExtractionOptions(), bitmap, &kit, &keypoints,
                             &descriptors));
  EXPECT_EQ(kit.run_width, 301);
  EXPECT_EQ(kit.run_height, 7);
  EXPECT_EQ(kit.run_pixels, bitmap.ToRowMajorBytes());
  ASSERT_EQ(keypoints.size(), 1u);
  EXPECT_EQ(keypoints[0].x, 50.0f) << "not resized: unchanged";
  EXPECT_EQ(keypoints[0].scale, 2.0f);
  ASSERT_EQ(descriptors.rows(), 1);
  ASSERT_EQ(descriptors.cols(), 128);
  // The test expects an L1-root normalised row to have unit Euclidean norm.
  EXPECT_NEAR(descriptors.row(0).norm(), 1.0f, 1e-5f) << "L1-root";

  // Any run result other than 1 makes the extraction fail.
  kit.run_result = 0;
  EXPECT_FALSE(ExtractSiftGpu(SiftExtractionOptions(), bitmap, &kit, &keypoints,
                              &descriptors));
}

TEST(ExtractSiftGpu, KeypointsOfAShrunkPhotographComeBackInItsPixels) {
  const Bitmap bitmap = GreyRamp(300, 200);
  RecordingKit kit;
  // With a maximum of 120, 300x200 is scaled by 0.4 to 120x80, so both inverse factors are 2.5.
  kit.max_dimension = 120;
  FeatureKeypoints keypoints;
  FeatureDescriptors descriptors;
  std::ostringstream log;
  ASSERT_TRUE(ExtractSiftGpu(SiftExtractionOptions(), bitmap, &kit, &keypoints,
                             &descriptors, &log));
  EXPECT_EQ(kit.run_width, 120);
  EXPECT_EQ(kit.run_height, 80);
  EXPECT_EQ(bitmap.Width(), 300) << "the caller's bitmap is left alone";
  ASSERT_EQ(keypoints.size(), 1u);
  const float inverse_x = static_cast<float>(1.0 / (120.0 / 300.0));
  const float inverse_y = static_cast<float>(1.0 / (80.0 / 200.0));
  EXPECT_EQ(keypoints[0].x, 50.0f * inverse_x);
  EXPECT_EQ(keypoints[0].y, 30.0f * inverse_y);
  EXPECT_EQ(keypoints[0].scale, 2.0f * ((inverse_x + inverse_y) / 2.0f));
  EXPECT_EQ(keypoints[0].orientation, 0.5f);
}

TEST(ExtractSiftGpuDeathTest, ColourBitmapIsACallerBug) {
  Bitmap colour;
  ASSERT_TRUE(colour.Allocate(16, 16, /*as_rgb=*/true));
  RecordingKit kit;
  FeatureKeypoints keypoints;
  FeatureDescriptors descriptors;
  EXPECT_DEATH(ExtractSiftGpu(SiftExtractionOptions(), colour, &kit, &keypoints,
                              &descriptors),
               "Check failed: bitmap.IsGrey\\(\\)");
}

// Both views of the synthetic set through the real kit.
struct ViewFeatures {
  FeatureKeypoints keypoints;
  FeatureDescriptors descriptors;
};

ViewFeatures ExtractView(const testing::SyntheticPhotoSet& set, int view,
                         int width) {
  testing::SyntheticPhotoOptions photo_options;
  photo_options.rgb = false;
  // Each view gets its own noise seed, so the two photographs differ beyond their viewpoint.
  photo_options.noise_seed = view + 1;
  const Bitmap photo =
      RenderSyntheticPhoto(set.scene, set.views[view], photo_options);
  EXPECT_EQ(photo.Width(), width);
  SiftExtractionOptions options;
  options.max_num_features = 1500;
  std::unique_ptr<SiftKit> kit = CreateSiftKit();
  EXPECT_TRUE(MakeSiftGpuExtractor(options, kit.get()));
  ViewFeatures features;
  EXPECT_TRUE(ExtractSiftGpu(options, photo, kit.get(), &features.keypoints,
                             &features.descriptors));
  return features;
}

TEST(ExtractSiftGpu, FeaturesOfTwoViewsMatchWhereTheTruthSays) {
  testing::SyntheticPhotoSetOptions set_options;
  set_options.num_views = 2;
  // Not a multiple of 4: the row padding must not reach the kit.
  set_options.width = 637;
  const testing::SyntheticPhotoSet set =
      testing::MakeSyntheticPhotoSet(set_options);
  const ViewFeatures first = ExtractView(set, 0, 637);
  const ViewFeatures second = ExtractView(set, 1, 637);
  // Each view must give more than 800 of the at most 1500 features the options allow.
  ASSERT_GT(first.keypoints.size(), 800u);
  ASSERT_GT(second.keypoints.size(), 800u);
  for (const ViewFeatures* view : {&first, &second}) {
    for (const FeatureKeypoint& keypoint : view->keypoints) {
      ASSERT_GE(keypoint.x, 0.0f);
      ASSERT_LT(keypoint.x, 637.0f) << "no keypoint beyond the width";
      ASSERT_LT(keypoint.y, 480.0f);
    }
  }

  // Nearest neighbours under the ratio test, checked against the pixel that
  // the truth gives in the second view.
  int num_matches = 0;
  int num_correct = 0;
  // Brute-force nearest neighbour over squared descriptor distances. Keeping a match when the best
  // distance is at most 0.64 times the second best is the same as a ratio of 0.8 on plain
  // distances.
  for (size_t i = 0; i < first.keypoints.size(); ++i) {
    const Eigen::VectorXf distances =
        (second.descriptors.rowwise() - first.descriptors.row(i))
            .rowwise()
            .squaredNorm();
    Eigen::Index best = 0;
    const float best_distance = distances.minCoeff(&best);
    // When the second view has a single keypoint this stays at the float maximum, so that lone
    // neighbour always passes the ratio test.
    float second_distance = std::numeric_limits<float>::max();
    for (Eigen::Index k = 0; k < distances.size(); ++k) {
      if (k != best) second_distance = std::min(second_distance, distances[k]);
    }
    if (best_distance > 0.64f * second_distance) continue;

    const Eigen::Vector2d pixel(first.keypoints[i].x, first.keypoints[i].y);
    Eigen::Vector3d X;
    Eigen::Vector2d expected;
    Eigen::Vector3d seen;
    // The point seen in view 0 is projected into view 1 and cast back into the scene. If it lands
    // more than 1e-3 away from the original point, something else hides it in view 1 and the pair
    // is not scored.
    if (!testing::PixelToWorld(set.scene, set.views[0], pixel, &X) ||
        !testing::ProjectToPixel(set.views[1], X, &expected) ||
        !testing::PixelToWorld(set.scene, set.views[1], expected, &seen) ||
        (seen - X).norm() > 1e-3) {
      continue;  // not visible in the second view
    }
    ++num_matches;
    const Eigen::Vector2d found(second.keypoints[best].x,
                                second.keypoints[best].y);
    // A match counts as correct when the matched keypoint lies within 3 pixels of where the
    // geometry says it should be.
    if ((found - expected).norm() < 3.0) ++num_correct;
  }
  // More than 200 scored matches are required, and more than 85 percent of them must be correct.
  EXPECT_GT(num_matches, 200);
  EXPECT_GT(num_correct, 0.85 * num_matches)
      << num_correct << " of " << num_matches;
}

}  // namespace
}  // namespace zephal
