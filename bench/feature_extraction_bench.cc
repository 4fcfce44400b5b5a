// Feature extraction of the 11 photographs of the Sceaux set (2832 x 2128
// JPEGs) with the run's settings (a cap of 4096 features, first octave -1),
// against single-thread VLFeat on the same photographs with first octave 0
// and -1 (detection, orientations and descriptors of every keypoint).
//
//   build/bench/zephal_bench --benchmark_filter='Sceaux'
//
// BM_SceauxExtractionStage/k: wall time of the stage's work for all 11
// photographs on one thread per hardware thread, k of them on each
// photograph (0: the stage's choice; reading and decoding included);
// counters give the features per photograph. The stage's aim: at most 1.25
// times the sum of the single-thread BM_SceauxSiftKit/i divided by the
// hardware threads.
// BM_SceauxScaleSpace, BM_SceauxDetection, BM_SceauxDescription: the steps
// of our SIFT on octave 0 of a photograph, one thread (least of five
// repetitions).
// BM_SceauxDecode/i: reading and decoding photograph i to grey and colour.
// BM_SceauxSiftKit/i/k: the kit alone on photograph i, one thread, with
// its own SIFT (k = 0) or VLFeat's (k = 1: the kit as it was before).
// BM_SceauxSiftKitThreads/i/t: the kit alone on photograph i, its own
// SIFT on t threads, used again (wall time).
// BM_SceauxVlfeatOctave{Zero,MinusOne}/i: VLFeat alone on photograph i,
// already decoded to grey. On a busy machine compare the kit and VLFeat per
// photograph: both run on one thread under the same load.
// BM_SceauxSiftKitStopLatency/i/t: the longest time the kit on t threads
// takes to give up once its stop check says stop (aim: about a second).
// OpenCV's SIFT on the same photographs: opencv_sift_bench.cc.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <vl/sift.h>
}

#include "base/run_state.h"
#include "engine/extraction_stage.h"
#include "engine/sift_cpu_kit.h"
#include "engine/sift_description.h"
#include "engine/sift_detection.h"
#include "engine/sift_scale_space.h"
#include "engine/sift_simd_variant.h"
#include "engine/status_sender.h"
#include "sceaux_photos.h"
#include "util/bitmap.h"
#include "util/threading.h"
#include "util/timer.h"

namespace zephal {
namespace {

void BM_SceauxExtractionStage(benchmark::State& state) {
  if (!boost::filesystem::exists(SceauxPhoto(0))) {
    state.SkipWithError("the Sceaux photographs are missing");
    return;
  }
  const boost::filesystem::path folder =
      boost::filesystem::temp_directory_path() /
      boost::filesystem::unique_path("zephal-bench-%%%%%%");
  boost::filesystem::create_directories(folder);
  ExtractionStageOptions options;
  options.sift.max_num_features = 4096;
  options.project_dir = folder.string() + "/";
  options.use_opengl_context = false;
  options.threads_per_photo = static_cast<int>(state.range(0));
  StatusSender status;  // Without queues: no records, no stop.

  std::vector<size_t> counts;
  for (auto _ : state) {
    state.PauseTiming();
    ResetRunState();
    for (int i = 0; i < kNumSceauxPhotos; ++i) {
      photo_paths.push_back(SceauxPhoto(i));
      photo_records.push_back({2832, 2128, 1});
    }
    std::ostringstream quiet;
    std::streambuf* console = std::cout.rdbuf(quiet.rdbuf());
    state.ResumeTiming();

    const int result = ExtractPhotographs(options, &status);

    state.PauseTiming();
    std::cout.rdbuf(console);
    if (result != 0) state.SkipWithError("the stage failed");
    counts.clear();
    for (const FeatureKeypoints& keypoints : image_keypoints) {
      counts.push_back(keypoints.size());
    }
    state.ResumeTiming();
  }
  boost::filesystem::remove_all(folder);
  ResetRunState();

  if (counts.empty()) return;
  state.counters["photos"] = static_cast<double>(counts.size());
  state.counters["features_min"] =
      static_cast<double>(*std::min_element(counts.begin(), counts.end()));
  state.counters["features_max"] =
      static_cast<double>(*std::max_element(counts.begin(), counts.end()));
  state.counters["threads"] = EffectiveThreadCount(options.num_threads);
  state.counters["threads_per_photo"] = options.threads_per_photo;
}
BENCHMARK(BM_SceauxExtractionStage)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Decoding photograph range(0) to grey and colour as the stage does, on one
// thread: the part of a photograph's work that the kit's threads do not
// share.
void BM_SceauxDecode(benchmark::State& state) {
  const std::string path = SceauxPhoto(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Bitmap grey;
    Bitmap rgb;
    if (!Bitmap::ReadGreyAndRGB(path, &grey, &rgb, kMaxBitmapPixels, nullptr)) {
      state.SkipWithError("the Sceaux photographs are missing");
      return;
    }
  }
}
BENCHMARK(BM_SceauxDecode)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Octave 0 of photograph 0 (2832 x 2128, three levels per octave) on one
// thread, its steps timed apart: the scale space (BM_SceauxScaleSpace),
// the detection of every level (BM_SceauxDetection), and the orientations
// and descriptors of the first 2000 keypoints (BM_SceauxDescription); the
// scale space and the description in both SIMD variants. The least of five
// repetitions is the figure least disturbed by other work on the machine.
class SceauxOctave {
 public:
  // False, with the benchmark skipped, when the photograph is missing.
  bool Load(benchmark::State& state) {
    Bitmap bitmap;
    if (!bitmap.Read(SceauxPhoto(0), /*as_rgb=*/false)) {
      state.SkipWithError("the Sceaux photographs are missing");
      return false;
    }
    const std::vector<uint8_t> bytes = bitmap.ToRowMajorBytes();
    picture_ = MakeSiftPlane(bitmap.Width(), bitmap.Height(), &buffer_);
    BytesToPlane(bytes.data(), picture_);
    space_.Compute(picture_, 0.5, 3, nullptr);
    return true;
  }
  const SiftPlane& Picture() const { return picture_; }
  SiftScaleSpace& Space() { return space_; }

 private:
  SiftBuffer buffer_;
  SiftPlane picture_;
  SiftScaleSpace space_;
};

double LeastTime(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

// Reports the least time of five repetitions of three iterations.
void LeastOfFive(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->Repetitions(5)
      ->ComputeStatistics("min", LeastTime)
      ->ReportAggregatesOnly(true);
}

// The SIMD variant of range(0): 0 the baseline, 1 AVX2 (what the kit runs
// where the processor has it), each the other's reference. False, with the
// benchmark skipped, for AVX2 on a processor without it.
bool BenchVariant(benchmark::State& state, SimdVariant* variant) {
  *variant = state.range(0) == 0 ? SimdVariant::kBaseline : SimdVariant::kAvx2;
  if (*variant == SimdVariant::kAvx2 &&
      ProcessorSimdVariant() != SimdVariant::kAvx2) {
    state.SkipWithError("the processor has no AVX2");
    return false;
  }
  return true;
}

void BM_SceauxScaleSpace(benchmark::State& state) {
  SimdVariant variant;
  if (!BenchVariant(state, &variant)) return;
  SceauxOctave octave;
  if (!octave.Load(state)) return;
  for (auto _ : state) {
    octave.Space().Compute(octave.Picture(), 0.5, 3, nullptr, variant);
  }
}
BENCHMARK(BM_SceauxScaleSpace)->Arg(0)->Arg(1)->Apply(LeastOfFive);

void BM_SceauxDetection(benchmark::State& state) {
  SceauxOctave octave;
  if (!octave.Load(state)) return;
  size_t num_keypoints = 0;
  for (auto _ : state) {
    num_keypoints = DetectKeypoints(octave.Space(), 0, {}, nullptr).size();
  }
  state.counters["keypoints"] = static_cast<double>(num_keypoints);
}
BENCHMARK(BM_SceauxDetection)->Apply(LeastOfFive);

void BM_SceauxDescription(benchmark::State& state) {
  SimdVariant variant;
  if (!BenchVariant(state, &variant)) return;
  SceauxOctave octave;
  if (!octave.Load(state)) return;
  std::vector<SiftKeypoint> keypoints =
      DetectKeypoints(octave.Space(), 0, {}, nullptr);
  keypoints.resize(std::min<size_t>(keypoints.size(), 2000));
  float descriptor[kSiftDescriptorSize];
  for (auto _ : state) {
    for (const SiftKeypoint& keypoint : keypoints) {
      double angles[kSiftMaxOrientations];
      const int num_angles =
          ComputeOrientations(octave.Space(), 0, keypoint, angles, variant);
      for (int a = 0; a < num_angles; ++a) {
        ComputeDescriptor(octave.Space(), 0, keypoint, angles[a], descriptor,
                          variant);
      }
    }
    benchmark::DoNotOptimize(descriptor);
  }
}
BENCHMARK(BM_SceauxDescription)->Arg(0)->Arg(1)->Apply(LeastOfFive);

// Plain VLFeat as a program would call it: every octave from `first_octave`,
// every keypoint oriented (at most two orientations) and described.
int RunVlfeat(const std::vector<float>& image, int width, int height,
              int first_octave) {
  VlSiftFilt* filter = vl_sift_new(width, height, -1, 3, first_octave);
  vl_sift_set_peak_thresh(filter, 0.02 / 3);
  vl_sift_set_edge_thresh(filter, 10.0);
  int num_features = 0;
  float descriptor[128];
  for (int status = vl_sift_process_first_octave(filter, image.data());
       status == 0; status = vl_sift_process_next_octave(filter)) {
    vl_sift_detect(filter);
    const VlSiftKeypoint* keypoints = vl_sift_get_keypoints(filter);
    for (int k = 0; k < vl_sift_get_nkeypoints(filter); ++k) {
      double angles[4];
      const int num_angles = std::min(
          vl_sift_calc_keypoint_orientations(filter, angles, keypoints + k), 2);
      for (int a = 0; a < num_angles; ++a) {
        vl_sift_calc_keypoint_descriptor(filter, descriptor, keypoints + k,
                                         angles[a]);
        ++num_features;
      }
    }
  }
  vl_sift_delete(filter);
  return num_features;
}

void VlfeatReference(benchmark::State& state, int first_octave) {
  Bitmap bitmap;
  if (!bitmap.Read(SceauxPhoto(static_cast<int>(state.range(0))),
                   /*as_rgb=*/false)) {
    state.SkipWithError("the Sceaux photographs are missing");
    return;
  }
  const std::vector<uint8_t> bytes = bitmap.ToRowMajorBytes();
  std::vector<float> image(bytes.begin(), bytes.end());
  for (float& value : image) value /= 255.0f;
  int num_features = 0;
  for (auto _ : state) {
    num_features =
        RunVlfeat(image, bitmap.Width(), bitmap.Height(), first_octave);
  }
  state.counters["features"] = num_features;
}

// Photograph range(0) decoded to grey and a kit on `num_threads` threads
// configured as the stage configures it (with VLFeat's SIFT when
// `vlfeat_reference`); false (the benchmark skipped) when either cannot be
// had.
bool PrepareKit(benchmark::State& state, int num_threads,
                const SiftExtractionOptions& options, bool vlfeat_reference,
                Bitmap* bitmap, std::unique_ptr<SiftKit>* kit) {
  if (!bitmap->Read(SceauxPhoto(static_cast<int>(state.range(0))),
                    /*as_rgb=*/false)) {
    state.SkipWithError("the Sceaux photographs are missing");
    return false;
  }
  CpuSiftSettings settings;
  settings.num_threads = num_threads;
  settings.vlfeat_reference = vlfeat_reference;
  *kit = std::make_unique<CpuSiftKit>(settings);
  if (!MakeSiftGpuExtractor(options, kit->get())) {
    state.SkipWithError("the kit is not fully supported");
    return false;
  }
  return true;
}

SiftExtractionOptions RunOptions() {
  SiftExtractionOptions options;
  options.max_num_features = 4096;
  return options;
}

// The kit alone on photograph range(0), one thread: its own SIFT
// (range(1) = 0) or VLFeat's on the same tiles (1, the kit before it had
// its own). The first run, with fresh memory, is timed apart (counter
// first_ms); the figure is a run of the kit used again, as the stage uses
// it for photograph after photograph.
void BM_SceauxSiftKit(benchmark::State& state) {
  const SiftExtractionOptions options = RunOptions();
  Bitmap bitmap;
  std::unique_ptr<SiftKit> kit;
  if (!PrepareKit(state, 1, options, state.range(1) == 1, &bitmap, &kit)) {
    return;
  }
  FeatureKeypoints keypoints;
  FeatureDescriptors descriptors;
  const int64_t start = MonotonicTicks();
  ExtractSiftGpu(options, bitmap, kit.get(), &keypoints, &descriptors, nullptr);
  state.counters["first_ms"] = (MonotonicTicks() - start) / 1e4;
  for (auto _ : state) {
    ExtractSiftGpu(options, bitmap, kit.get(), &keypoints, &descriptors,
                   nullptr);
  }
  state.counters["features"] = static_cast<double>(keypoints.size());
}
BENCHMARK(BM_SceauxSiftKit)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kNumSceauxPhotos - 1, 1),
                   {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The kit (its own SIFT) alone on photograph range(0) on range(1) threads,
// used again: how a photograph's work spreads over threads.
void BM_SceauxSiftKitThreads(benchmark::State& state) {
  const SiftExtractionOptions options = RunOptions();
  Bitmap bitmap;
  std::unique_ptr<SiftKit> kit;
  if (!PrepareKit(state, static_cast<int>(state.range(1)), options, false,
                  &bitmap, &kit)) {
    return;
  }
  FeatureKeypoints keypoints;
  FeatureDescriptors descriptors;
  ExtractSiftGpu(options, bitmap, kit.get(), &keypoints, &descriptors, nullptr);
  for (auto _ : state) {
    ExtractSiftGpu(options, bitmap, kit.get(), &keypoints, &descriptors,
                   nullptr);
  }
  state.counters["features"] = static_cast<double>(keypoints.size());
}
BENCHMARK(BM_SceauxSiftKitThreads)
    ->ArgsProduct({{0}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_SceauxVlfeatOctaveZero(benchmark::State& state) {
  VlfeatReference(state, 0);
}
BENCHMARK(BM_SceauxVlfeatOctaveZero)
    ->DenseRange(0, kNumSceauxPhotos - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_SceauxVlfeatOctaveMinusOne(benchmark::State& state) {
  VlfeatReference(state, -1);
}
BENCHMARK(BM_SceauxVlfeatOctaveMinusOne)
    ->DenseRange(0, kNumSceauxPhotos - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// How long the kit takes to give up once a stop is requested, on photograph
// i with t threads: a run is timed without a stop, then stops are requested
// at a tenth, two tenths ... nine tenths of that time; the figure is the
// longest time from a request to Run's return, in milliseconds.
void BM_SceauxSiftKitStopLatency(benchmark::State& state) {
  Bitmap bitmap;
  std::unique_ptr<SiftKit> kit;
  if (!PrepareKit(state, static_cast<int>(state.range(1)), RunOptions(), false,
                  &bitmap, &kit)) {
    return;
  }
  const std::vector<uint8_t> pixels = bitmap.ToRowMajorBytes();
  double longest = 0;
  for (auto _ : state) {
    const int64_t start = MonotonicTicks();
    kit->Run(bitmap.Width(), bitmap.Height(), pixels.data());
    const int64_t whole = MonotonicTicks() - start;
    for (int tenth = 1; tenth <= 9; ++tenth) {
      const int64_t requested = MonotonicTicks() + whole * tenth / 10;
      kit->SetStopCheck([requested] { return MonotonicTicks() >= requested; });
      kit->Run(bitmap.Width(), bitmap.Height(), pixels.data());
      // Ticks of 100 ns.
      longest = std::max(longest, (MonotonicTicks() - requested) / 1e4);
    }
    kit->SetStopCheck(nullptr);
  }
  state.counters["longest_ms"] = longest;
}
BENCHMARK(BM_SceauxSiftKitStopLatency)
    ->Args({0, 1})
    ->Args({0, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace zephal
