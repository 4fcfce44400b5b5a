// OpenCV's SIFT on the Sceaux photographs, beside the kit and plain VLFeat
// of feature_extraction_bench.cc, in the same run:
//
//   build/bench/zephal_bench --benchmark_filter='Sceaux(SiftKit|Vlfeat|OpenCv)'
//
// Compiled in only where OpenCV's feature module is installed (Debian
// libopencv-features2d-dev); it is a reference, not a part of the engine.
// BM_SceauxOpenCvSift/i/t: detection and description of every feature of
// photograph i (already decoded to grey) on t threads (OpenCV's own pool).
// BM_SceauxOpenCvSiftKit/i/t: what the kit delivers: every keypoint
// detected, the 4096 of largest scale kept and only those described.

#ifdef ZEPHAL_HAVE_OPENCV

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <string>
#include <vector>

#include "sceaux_photos.h"
#include "util/bitmap.h"

namespace zephal {
namespace {

constexpr int kMaxFeatures = 4096;

// The grey photograph as an OpenCV matrix; empty when it cannot be read.
cv::Mat ReadGrey(int index) {
  Bitmap bitmap;
  if (!bitmap.Read(SceauxPhoto(index), /*as_rgb=*/false)) return cv::Mat();
  const std::vector<uint8_t> bytes = bitmap.ToRowMajorBytes();
  return cv::Mat(bitmap.Height(), bitmap.Width(), CV_8U,
                 const_cast<uint8_t*>(bytes.data()))
      .clone();
}

// The settings of the kit: 3 levels per octave, edge threshold 10 and the
// same peak threshold on the difference of Gaussians of [0, 1] pixels
// (OpenCV refuses a refined extremum below its contrast threshold divided
// by the levels per octave: 0.02 / 3).
cv::Ptr<cv::SIFT> MakeSift() { return cv::SIFT::create(0, 3, 0.02, 10, 1.6); }

// Runs `extract` on photograph range(0) with OpenCV on range(1) threads and
// counts the features it gives.
template <typename Extract>
void RunOnSceauxPhoto(benchmark::State& state, Extract extract) {
  const cv::Mat image = ReadGrey(static_cast<int>(state.range(0)));
  if (image.empty()) {
    state.SkipWithError("the Sceaux photographs are missing");
    return;
  }
  cv::setNumThreads(static_cast<int>(state.range(1)));
  const cv::Ptr<cv::SIFT> sift = MakeSift();
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  for (auto _ : state) {
    extract(*sift, image, &keypoints, &descriptors);
  }
  state.counters["features"] = static_cast<double>(keypoints.size());
}

void BM_SceauxOpenCvSift(benchmark::State& state) {
  RunOnSceauxPhoto(
      state, [](cv::SIFT& sift, const cv::Mat& image,
                std::vector<cv::KeyPoint>* keypoints, cv::Mat* descriptors) {
        sift.detectAndCompute(image, cv::noArray(), *keypoints, *descriptors);
      });
}
BENCHMARK(BM_SceauxOpenCvSift)
    ->ArgsProduct({{0, 5}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_SceauxOpenCvSiftKit(benchmark::State& state) {
  RunOnSceauxPhoto(
      state, [](cv::SIFT& sift, const cv::Mat& image,
                std::vector<cv::KeyPoint>* keypoints, cv::Mat* descriptors) {
        sift.detect(image, *keypoints);
        std::stable_sort(keypoints->begin(), keypoints->end(),
                         [](const cv::KeyPoint& a, const cv::KeyPoint& b) {
                           return a.size > b.size;
                         });
        if (keypoints->size() > kMaxFeatures) keypoints->resize(kMaxFeatures);
        sift.compute(image, *keypoints, *descriptors);
      });
}
BENCHMARK(BM_SceauxOpenCvSiftKit)
    ->ArgsProduct({{0, 5}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace zephal

#endif  // ZEPHAL_HAVE_OPENCV
