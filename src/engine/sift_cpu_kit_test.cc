/*
 * Builds one seeded picture of Gaussian blobs and one uncapped run of the default kit per suite,
 * then checks other runs against that run: capped, upsampled, threaded, tiled with VLFeat's
 * reference, and a kit used again after another picture. The features are compared bit for bit, or
 * within 1e-4 for the tiled reference, so every run must be deterministic. The remaining tests
 * cover argument parsing, the rejection of empty and oversized pictures, and the tile geometry of
 * SplitIntoTiles and WholePictureTile.
 */
#include "engine/sift_cpu_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "engine/sift_tiles.h"

namespace zephal {
namespace {

// A grey picture of Gaussian blobs of many sizes, light and dark, on mid grey:
// corners and blobs at every scale for the detector.
std::vector<uint8_t> BlobPicture(int width, int height, unsigned int seed) {
  // A fixed seed gives the same picture on every run, so the fixture's shared features and the
  // per-test runs all see identical input.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> picture(static_cast<size_t>(width) * height, 128.0);
  // One blob per 40 pixels: 360 x 270 gives 97200 / 40 = 2430 blobs, many of them overlapping.
  const int num_blobs = width * height / 40;
  for (int b = 0; b < num_blobs; ++b) {
    const double cx = unit(rng) * width;
    const double cy = unit(rng) * height;
    // 30 raised to a uniform exponent spreads sigma evenly in log scale from 0.8 to just under 24,
    // so every octave gets blobs of its own size.
    const double sigma = 0.8 * std::pow(30.0, unit(rng));
    // Uniform in [-80, 80): negative amplitudes make dark blobs, positive ones light.
    const double amplitude = (unit(rng) - 0.5) * 160.0;
    // Beyond 3 sigma the Gaussian is below exp(-4.5), about 1% of the amplitude, so the loops stop
    // at this reach; the min and max keep them inside the picture.
    const int reach = static_cast<int>(3 * sigma) + 1;
    for (int y = std::max(0, static_cast<int>(cy) - reach);
         y < std::min(height, static_cast<int>(cy) + reach); ++y) {
      for (int x = std::max(0, static_cast<int>(cx) - reach);
           x < std::min(width, static_cast<int>(cx) + reach); ++x) {
        const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        picture[static_cast<size_t>(y) * width + x] +=
            amplitude * std::exp(-d2 / (2 * sigma * sigma));
      }
    }
  }
  std::vector<uint8_t> bytes(picture.size());
  for (size_t i = 0; i < picture.size(); ++i) {
    // Overlapping blobs can push a sum past 0 or 255; the clamp comes before the cast because
    // converting an out-of-range double to uint8_t is undefined.
    bytes[i] = static_cast<uint8_t>(std::clamp(picture[i], 0.0, 255.0));
  }
  return bytes;
}

// Keypoints are stored flat, four floats per feature in GetFeatures' order: x, y, scale,
// orientation.
struct Features {
  std::vector<float> keypoints;
  std::vector<float> descriptors;
  int Count() const { return static_cast<int>(keypoints.size() / 4); }
  float Scale(int i) const { return keypoints[4 * i + 2]; }
};

// Each call uses a fresh kit, so nothing carries over from earlier runs; EXPECT rather than ASSERT
// because gtest's ASSERT only works in functions returning void.
Features RunKit(const CpuSiftSettings& settings, int width, int height,
                const std::vector<uint8_t>& picture) {
  CpuSiftKit kit(settings);
  EXPECT_EQ(kit.Run(width, height, picture.data()), 1);
  Features features;
  features.keypoints.resize(4 * kit.NumFeatures());
  features.descriptors.resize(kSiftDescriptorSize * kit.NumFeatures());
  kit.GetFeatures(features.keypoints.data(), features.descriptors.data());
  return features;
}

// The smaller side is 270, and floor(log2 270) = 8, so NumLevels gives 8 - 3 = 5 pyramid levels.
const int kWidth = 360;
const int kHeight = 270;

class CpuSiftKitTest : public ::testing::Test {
 protected:
  // Heap-allocated statics let every test of the fixture share a single uncapped run instead of
  // repeating it.
  static void SetUpTestSuite() {
    picture_ = new std::vector<uint8_t>(BlobPicture(kWidth, kHeight, 7));
    CpuSiftSettings all;
    all_ = new Features(RunKit(all, kWidth, kHeight, *picture_));
  }
  static void TearDownTestSuite() {
    delete picture_;
    delete all_;
  }
  static std::vector<uint8_t>* picture_;
  // Every feature of octaves 0 and above.
  static Features* all_;
};

std::vector<uint8_t>* CpuSiftKitTest::picture_ = nullptr;
Features* CpuSiftKitTest::all_ = nullptr;

TEST(CpuSiftKit, TakesTheExtractionArgumentsAndRejectsBadOnes) {
  const char* kExtraction[] = {"./binary", "-v", "0",         "-tc2", "4096",
                               "-fo",      "-1", "-d",        "3",    "-t",
                               "0.006667", "-e", "10.000000", "-mo",  "2"};
  CpuSiftKit kit;
  // argv[0] is skipped and the other 14 entries form seven name-value pairs.
  ASSERT_TRUE(kit.ParseArguments(15, kExtraction));
  EXPECT_EQ(kit.Settings().max_features, 4096);
  EXPECT_EQ(kit.Settings().first_octave, -1);
  EXPECT_EQ(kit.Settings().levels_per_octave, 3);
  EXPECT_DOUBLE_EQ(kit.Settings().peak_threshold, 0.006667);
  EXPECT_DOUBLE_EQ(kit.Settings().edge_threshold, 10.0);
  EXPECT_EQ(kit.Settings().max_orientations, 2);
  EXPECT_EQ(kit.CheckContext(), kSiftFullSupport);
  // The default limit, which the next test probes with widths of 3264 and 3300.
  EXPECT_EQ(kit.MaxDimension(), 3264);

  struct Case {
    std::vector<const char*> args;
    bool accepted;
  };
  // Rejections: a name with no value, trailing characters, a negative cap, an octave below -1,
  // more than 4 orientations, a zero peak threshold, a non-finite number (strtod accepts "nan" but
  // ParseDouble rejects it), and an unknown name.
  const Case kCases[] = {
      {{"./binary"}, true},
      {{"./binary", "-maxd", "4000"}, true},
      {{"./binary", "-tc2"}, false},
      {{"./binary", "-tc2", "12x"}, false},
      {{"./binary", "-tc2", "-5"}, false},
      {{"./binary", "-fo", "-2"}, false},
      {{"./binary", "-mo", "5"}, false},
      {{"./binary", "-t", "0"}, false},
      {{"./binary", "-e", "nan"}, false},
      {{"./binary", "-cuda", "0"}, false},
  };
  for (const Case& c : kCases) {
    CpuSiftKit other;
    EXPECT_EQ(
        other.ParseArguments(static_cast<int>(c.args.size()), c.args.data()),
        c.accepted)
        << c.args.back();
    // ParseArguments edits a copy and assigns it only on success, so a rejected kit still has the
    // default cap of 0.
    if (!c.accepted) {
      EXPECT_EQ(other.Settings().max_features, 0) << "settings kept";
    }
  }
}

TEST(CpuSiftKit, RejectsEmptyAndTooLargePictures) {
  CpuSiftKit kit;
  // The buffer holds 3300 x 10 bytes, enough for the widest call below.
  const std::vector<uint8_t> picture(3300 * 10, 128);
  EXPECT_EQ(kit.Run(0, 10, picture.data()), 0);
  EXPECT_EQ(kit.Run(10, 10, nullptr), 0);
  EXPECT_EQ(kit.Run(3300, 10, picture.data()), 0);
  // Both sides are within bounds and the smaller side, 10, is at least 8, so this runs one pyramid
  // level and succeeds.
  EXPECT_EQ(kit.Run(3264, 10, picture.data()), 1);
  // A uniform grey picture has no peaks above the threshold, so the accepted run gives no
  // features.
  EXPECT_EQ(kit.NumFeatures(), 0);
}

TEST_F(CpuSiftKitTest, FeaturesLieInThePictureWithUnitDescriptors) {
  // More than 300 features keeps the caps of the later tests, such as a third of the count, well
  // above 10.
  ASSERT_GT(all_->Count(), 300);
  for (int i = 0; i < all_->Count(); ++i) {
    const float* keypoint = &all_->keypoints[4 * i];
    // Positions are pixel centres moved by half a pixel, so they lie in [0, width) and [0,
    // height).
    EXPECT_GE(keypoint[0], 0.0f);
    EXPECT_LT(keypoint[0], kWidth);
    EXPECT_GE(keypoint[1], 0.0f);
    EXPECT_LT(keypoint[1], kHeight);
    EXPECT_GT(keypoint[2], 1.0f);
    double norm = 0.0;
    for (int d = 0; d < kSiftDescriptorSize; ++d) {
      const float value = all_->descriptors[kSiftDescriptorSize * i + d];
      EXPECT_GE(value, 0.0f);
      norm += value * value;
    }
    // Unit length is expected for every feature: AddLevel drops features whose descriptor is all
    // zero, so a zero norm never reaches the output.
    EXPECT_NEAR(norm, 1.0, 1e-3);
    if (i > 0) {
      EXPECT_GE(all_->Scale(i - 1), all_->Scale(i)) << "largest scale first";
    }
  }
}

// The capped run keeps exactly the first m features of the uncapped one,
// each with its position, scale, orientation and descriptor, bit for bit.
TEST_F(CpuSiftKitTest, CapKeepsTheFeaturesOfLargestScale) {
  // The last cap cuts only the single smallest-scale feature, so the merge's stopping point is
  // tested at its edge.
  for (const int cap : {10, all_->Count() / 3, all_->Count() - 1}) {
    CpuSiftSettings settings;
    settings.max_features = cap;
    const Features kept = RunKit(settings, kWidth, kHeight, *picture_);
    ASSERT_EQ(kept.Count(), cap);
    for (int i = 0; i < cap; ++i) {
      EXPECT_TRUE(std::equal(&kept.keypoints[4 * i], &kept.keypoints[4 * i + 4],
                             &all_->keypoints[4 * i]))
          << "cap " << cap << " keypoint #" << i;
      EXPECT_TRUE(std::equal(&kept.descriptors[kSiftDescriptorSize * i],
                             &kept.descriptors[kSiftDescriptorSize * (i + 1)],
                             &all_->descriptors[kSiftDescriptorSize * i]))
          << "cap " << cap << " descriptor #" << i;
    }
  }
}

TEST_F(CpuSiftKitTest, UpsampledOctaveOnlyWhenOctaveZeroFallsShort) {
  const int kExtra = 20;
  // A cap equal to the uncapped count is filled by octaves 0 and above, so the upsampled octave is
  // skipped; 20 more forces it to run.
  for (const int cap : {all_->Count(), all_->Count() + kExtra}) {
    CpuSiftSettings settings;
    settings.first_octave = -1;
    settings.max_features = cap;
    const Features features = RunKit(settings, kWidth, kHeight, *picture_);
    ASSERT_EQ(features.Count(), cap);
    // Every feature of octaves 0 and above is kept; the rest is new.
    int num_from_octave_zero = 0;
    // A plain search of the uncapped list, checking that each of its keypoints appears among the
    // capped run's features.
    for (int i = 0; i < features.Count(); ++i) {
      for (int k = 0; k < all_->Count(); ++k) {
        if (std::equal(&features.keypoints[4 * i],
                       &features.keypoints[4 * i + 4],
                       &all_->keypoints[4 * k])) {
          ++num_from_octave_zero;
          break;
        }
      }
    }
    EXPECT_EQ(num_from_octave_zero, all_->Count()) << cap;
  }
}

// Our SIFT gives the same features, bit for bit, on any number of threads.
TEST_F(CpuSiftKitTest, ThreadsDoNotChangeTheFeatures) {
  // All of the uncapped run was computed on one thread; 3 threads split rows and keypoints
  // unevenly, which the result must not show.
  for (const int num_threads : {2, 3}) {
    CpuSiftSettings settings;
    settings.num_threads = num_threads;
    const Features threaded = RunKit(settings, kWidth, kHeight, *picture_);
    EXPECT_EQ(threaded.keypoints, all_->keypoints) << num_threads;
    EXPECT_EQ(threaded.descriptors, all_->descriptors) << num_threads;
  }
}

// VLFeat's tiles with their margin see what the whole picture shows around
// every owned keypoint: the same features, up to the rounding of positions
// moved by the tile's offset, whatever the number of threads.
TEST_F(CpuSiftKitTest, TiledPictureGivesTheFeaturesOfTheWholeOne) {
  CpuSiftSettings whole_settings;
  whole_settings.vlfeat_reference = true;
  const Features whole = RunKit(whole_settings, kWidth, kHeight, *picture_);
  for (const int num_threads : {1, 3}) {
    CpuSiftSettings settings = whole_settings;
    settings.tile_core_area = 12000;  // 9 tiles at octave 0, 3 at octave 1
    settings.num_threads = num_threads;
    const Features tiled = RunKit(settings, kWidth, kHeight, *picture_);
    ASSERT_EQ(tiled.Count(), whole.Count()) << num_threads;
    for (int i = 0; i < tiled.Count(); ++i) {
      // Scales must match exactly; positions and orientations only within 1e-4, because each
      // tile's offset is added back in float.
      EXPECT_EQ(tiled.Scale(i), whole.Scale(i)) << i;
      // Indices 0, 1 and 3 are x, y and orientation; the scale at index 2 is compared exactly
      // above.
      for (const int k : {0, 1, 3}) {
        EXPECT_NEAR(tiled.keypoints[4 * i + k], whole.keypoints[4 * i + k],
                    1e-4)
            << "feature " << i << " value " << k;
      }
      for (int d = 0; d < kSiftDescriptorSize; ++d) {
        EXPECT_NEAR(tiled.descriptors[kSiftDescriptorSize * i + d],
                    whole.descriptors[kSiftDescriptorSize * i + d], 1e-4)
            << "feature " << i;
      }
    }
  }
}

// A kit keeps its detectors for the next picture: nothing of the last
// picture (its scale space, gradients or keypoints) may leak into the next.
TEST_F(CpuSiftKitTest, KitUsedAgainGivesTheFeaturesOfAFreshOne) {
  // A different seed, used to fill the kit's kept buffers and detectors before the real picture.
  const std::vector<uint8_t> other = BlobPicture(kWidth, kHeight, 8);
  struct Case {
    bool vlfeat_reference;
    int core_area;
  };
  // Our own SIFT on the whole picture, VLFeat's reference cut into several tiles, and VLFeat's
  // reference on one tile per octave.
  for (const Case c :
       {Case{false, 1600000}, Case{true, 12000}, Case{true, 1600000}}) {
    CpuSiftSettings settings;
    settings.vlfeat_reference = c.vlfeat_reference;
    settings.tile_core_area = c.core_area;
    const Features fresh = RunKit(settings, kWidth, kHeight, *picture_);
    CpuSiftKit kit(settings);
    // Running the other picture first leaves its pyramid and detectors in the kit, which the
    // second run reuses.
    ASSERT_EQ(kit.Run(kWidth, kHeight, other.data()), 1);
    ASSERT_EQ(kit.Run(kWidth, kHeight, picture_->data()), 1);
    ASSERT_EQ(kit.NumFeatures(), fresh.Count());
    Features again;
    again.keypoints.resize(4 * kit.NumFeatures());
    again.descriptors.resize(kSiftDescriptorSize * kit.NumFeatures());
    kit.GetFeatures(again.keypoints.data(), again.descriptors.data());
    EXPECT_EQ(again.keypoints, fresh.keypoints) << c.core_area;
    EXPECT_EQ(again.descriptors, fresh.descriptors) << c.core_area;
  }
}

TEST(SplitIntoTiles, CoresCoverThePictureOnceAndMarginsStayInside) {
  struct Case {
    int width, height, max_core_area, margin;
    int num_tiles;
  };
  const Case kCases[] = {
      {2832, 2128, 1600000, 96, 4},  // a photograph: 2 x 2
      {1416, 1064, 1600000, 96, 1},  // small enough for one tile
      {3000, 100, 60000, 10, 5},     // a strip: one row
      {100, 3000, 60000, 10, 5},     // and one column
      {7, 5, 1, 3, 35},              // one pixel per core
  };
  for (const Case& c : kCases) {
    const std::vector<SiftTile> tiles =
        SplitIntoTiles(c.width, c.height, c.max_core_area, c.margin);
    EXPECT_EQ(static_cast<int>(tiles.size()), c.num_tiles) << c.width;
    // Counts how many tile cores cover each pixel; every count must end as exactly 1.
    std::vector<int> owners(static_cast<size_t>(c.width) * c.height, 0);
    for (const SiftTile& tile : tiles) {
      for (int y = tile.core_y0; y < tile.core_y1; ++y) {
        for (int x = tile.core_x0; x < tile.core_x1; ++x) {
          ++owners[static_cast<size_t>(y) * c.width + x];
        }
      }
      // Margins are cut at the picture's edges, so a tile's extent is its core widened by the
      // margin and then clipped.
      EXPECT_EQ(tile.x, std::max(0, tile.core_x0 - c.margin));
      EXPECT_EQ(tile.y, std::max(0, tile.core_y0 - c.margin));
      EXPECT_EQ(tile.x + tile.width,
                std::min(c.width, tile.core_x1 + c.margin));
      EXPECT_EQ(tile.y + tile.height,
                std::min(c.height, tile.core_y1 + c.margin));
    }
    EXPECT_TRUE(
        std::all_of(owners.begin(), owners.end(), [](int n) { return n == 1; }))
        << c.width << " x " << c.height;
  }
}

// Our SIFT's one tile is the whole picture, owned whole, at any size (even
// one of more pixels than an int counts).
TEST(WholePictureTile, IsThePictureOwnedWhole) {
  // 50000 x 50000 is 2.5e9 pixels, more than INT_MAX, 2147483647, so the area must not be computed
  // in int.
  for (const auto& size :
       {std::make_pair(2832, 2128), std::make_pair(50000, 50000)}) {
    const SiftTile tile = WholePictureTile(size.first, size.second);
    EXPECT_EQ(tile.x, 0);
    EXPECT_EQ(tile.y, 0);
    EXPECT_EQ(tile.width, size.first);
    EXPECT_EQ(tile.height, size.second);
    EXPECT_EQ(tile.core_x0, 0);
    EXPECT_EQ(tile.core_y0, 0);
    EXPECT_EQ(tile.core_x1, size.first);
    EXPECT_EQ(tile.core_y1, size.second);
  }
}

}  // namespace
}  // namespace zephal
