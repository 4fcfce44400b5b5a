/*
 * Extracts SIFT features from one grey bitmap with a SiftKit. SiftKitArguments builds a fixed
 * argument list in which only the feature cap varies, and MakeSiftGpuExtractor passes it to the
 * kit under a process-wide mutex and accepts only full support. ExtractSiftGpu does not configure
 * the kit itself: it shrinks a copy of the bitmap to the kit's maximum dimension with
 * ResizeToMaxDimension and runs the kit on tightly packed rows. It then maps the keypoints back to
 * the input's pixels and L1-root normalises the descriptors.
 */
#include "engine/feature_extraction.h"

#include <glog/logging.h>

#include <algorithm>
#include <mutex>

#include "util/string.h"

namespace zephal {
namespace {

// Kits are configured one at a time, whatever thread asks.
std::mutex& SiftKitSetupMutex() {
  // A function-local static is constructed once, even under concurrent first calls, so every
  // caller locks the same mutex.
  static std::mutex mutex;
  return mutex;
}

// The values the kit is always configured with.
constexpr int kKitFirstOctave = -1;
constexpr int kKitLevelsPerOctave = 3;
constexpr double kKitPeakThreshold = 0.02 / 3;
constexpr double kKitEdgeThreshold = 10.0;
constexpr int kKitMaxOrientations = 2;

}  // namespace

std::vector<std::string> SiftKitArguments(
    const SiftExtractionOptions& options) {
  // The first entry fills the program-name slot of an argv-style list. std::to_string(-1) yields
  // "-1" and %f prints six decimals, so the thresholds arrive as "0.006667" and "10.000000".
  return {"./binary",
          "-v",
          "0",
          "-tc2",
          std::to_string(options.max_num_features),
          "-fo",
          std::to_string(kKitFirstOctave),
          "-d",
          std::to_string(kKitLevelsPerOctave),
          "-t",
          FormatString("%f", kKitPeakThreshold),
          "-e",
          FormatString("%f", kKitEdgeThreshold),
          "-mo",
          std::to_string(kKitMaxOrientations)};
}

bool MakeSiftGpuExtractor(const SiftExtractionOptions& options,
                          SiftKit* sift_gpu) {
  CHECK(options.Check());
  CHECK_NOTNULL(sift_gpu);
  std::lock_guard<std::mutex> lock(SiftKitSetupMutex());
  const std::vector<std::string> arguments = SiftKitArguments(options);
  // These pointers point into `arguments`, which stays alive until ParseArguments has returned.
  std::vector<const char*> texts;
  for (const std::string& argument : arguments) {
    texts.push_back(argument.c_str());
  }
  if (!sift_gpu->ParseArguments(static_cast<int>(texts.size()), texts.data())) {
    return false;
  }
  // Any support level other than full support is reported as false, even though the arguments were
  // accepted.
  return sift_gpu->CheckContext() == kSiftFullSupport;
}

void ResizeToMaxDimension(const int max_dimension, double* scale_x,
                          double* scale_y, Bitmap* bitmap, std::ostream* log) {
  const int width = bitmap->Width();
  const int height = bitmap->Height();
  if (width <= max_dimension && height <= max_dimension) {
    *scale_x = 1.0;
    *scale_y = 1.0;
    return;
  }
  // Example: 6000x4000 with a maximum of 3264 gives a scale of 0.544 and a size of 3264x2176.
  // Because each side is truncated, the factors written below come from the sizes actually used,
  // not from `scale`.
  const double scale =
      static_cast<double>(max_dimension) / std::max(width, height);
  const int new_width = static_cast<int>(width * scale);
  const int new_height = static_cast<int>(height * scale);
  if (log != nullptr) {
    *log << FormatString(
        "  WARNING: Image exceeds maximum dimensions - resizing to %dx%d.\n",
        new_width, new_height);
  }
  *scale_x = new_width / static_cast<double>(width);
  *scale_y = new_height / static_cast<double>(height);
  bitmap->Rescale(new_width, new_height);
}

bool ExtractSiftGpu(const SiftExtractionOptions& options, const Bitmap& bitmap,
                    SiftKit* sift_gpu, FeatureKeypoints* keypoints,
                    FeatureDescriptors* descriptors_float, std::ostream* log) {
  CHECK(options.Check());
  CHECK(bitmap.IsGrey());
  CHECK_NOTNULL(keypoints);
  CHECK_NOTNULL(descriptors_float);
  CHECK_NOTNULL(sift_gpu);

  // Resizing works on a copy, so the caller's bitmap keeps its size.
  Bitmap working = bitmap.Clone();
  double scale_x = 1.0;
  double scale_y = 1.0;
  ResizeToMaxDimension(sift_gpu->MaxDimension(), &scale_x, &scale_y, &working,
                       log);

  // The kit gets the true width and rows without the 4-byte padding:
  // padding read as picture would add a false stripe at the right edge and
  // keypoints beyond the photograph.
  const std::vector<uint8_t> pixels = working.ToRowMajorBytes();
  if (sift_gpu->Run(working.Width(), working.Height(), pixels.data()) != 1) {
    return false;
  }

  const int num_features = sift_gpu->NumFeatures();
  keypoints->resize(num_features);
  FeatureDescriptors descriptors(num_features, kSiftDescriptorSize);
  // The keypoints are handed to the kit as a flat float array, so FeatureKeypoint's memory has to
  // hold plain floats in the order the kit writes them; the test fake writes four per keypoint: x,
  // y, scale, orientation.
  sift_gpu->GetFeatures(reinterpret_cast<float*>(keypoints->data()),
                        descriptors.data());

  if (scale_x != 1.0 || scale_y != 1.0) {
    const float inverse_scale_x = static_cast<float>(1.0 / scale_x);
    const float inverse_scale_y = static_cast<float>(1.0 / scale_y);
    // The scale gets the mean of both inverse factors. Shrinking 300x200 to 120x80 gives 2.5 in
    // each direction, so a keypoint at (50, 30) with scale 2 becomes (125, 75) with scale 5;
    // orientation is left unchanged.
    const float scale_factor = (inverse_scale_x + inverse_scale_y) / 2.0f;
    for (FeatureKeypoint& keypoint : *keypoints) {
      keypoint.x *= inverse_scale_x;
      keypoint.y *= inverse_scale_y;
      keypoint.scale *= scale_factor;
    }
  }

  *descriptors_float = L1RootNormalizeDescriptors(descriptors);
  return true;
}

}  // namespace zephal
