// The pair-matching stage on the 11 Sceaux photographs: 55 pairs, every
// earlier image, the cascade hasher or the kd-tree, two-view verification
// and the bands of guided and epipolar-filtered matching included. The
// features (4096 per photograph, the engine's default cap) are extracted
// once per run.
//
//   build/bench/zephal_bench --benchmark_filter='PairMatching|TwoView'
//
// BM_SceauxPairMatchingStage/hashing/threads: wall time of the stage on
// `threads` workers (0: one per hardware thread); threads 1 is the
// single-thread reference of the same run. Counters: pairs kept and the
// mean final matches per kept pair. Aim: hashing on all of 8 cores under
// 1.5 s.
// BM_SceauxTwoViewVerification: the verification alone (calibrated, as for
// photographs with a focal prior) of the mutual putative matches of the
// pair with the most of them, on one thread. Aim: under 50 ms for a pair
// of 2000 matches.
//
// Needs the photographs in ../shared/data/sceaux from the project's root
// (or the folder named by ZEPHAL_SCEAUX_DIR); without them the benchmarks
// skip.

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/pair_matrix.h"
#include "base/run_state.h"
#include "engine/cascade_hasher.h"
#include "engine/extraction_stage.h"
#include "engine/feature_matcher.h"
#include "engine/pair_claims.h"
#include "engine/pair_matching_stage.h"
#include "engine/status_sender.h"
#include "optim/random.h"
#include "sceaux_photos.h"
#include "util/threading.h"

namespace zephal {
namespace {

constexpr double kSceauxFocalLength = 2905.88;

// The features of the photographs, extracted once.
struct SceauxFeatures {
  std::vector<FeatureKeypoints> keypoints;
  std::vector<FeatureDescriptors> descriptors;
};

const SceauxFeatures* TheSceauxFeatures() {
  static const SceauxFeatures* features = []() -> const SceauxFeatures* {
    if (!boost::filesystem::exists(SceauxPhoto(0))) return nullptr;
    const boost::filesystem::path folder =
        boost::filesystem::temp_directory_path() /
        boost::filesystem::unique_path("zephal-bench-%%%%%%");
    boost::filesystem::create_directories(folder);
    ResetRunState();
    for (int i = 0; i < kNumSceauxPhotos; ++i) {
      photo_paths.push_back(SceauxPhoto(i));
      photo_records.push_back({2832, 2128, 1});
    }
    ExtractionStageOptions options;
    options.sift.max_num_features = 4096;
    options.project_dir = folder.string() + "/";
    options.use_opengl_context = false;
    StatusSender status;  // Without queues: no records, no stop.
    std::ostringstream quiet;
    std::streambuf* console = std::cout.rdbuf(quiet.rdbuf());
    const int result = ExtractPhotographs(options, &status);
    std::cout.rdbuf(console);
    boost::filesystem::remove_all(folder);
    if (result != 0 || image_keypoints.size() != kNumSceauxPhotos) {
      return nullptr;
    }
    auto* made = new SceauxFeatures;
    made->keypoints = image_keypoints;
    made->descriptors = image_descriptors;
    ResetRunState();
    return made;
  }();
  return features;
}

// The run state of a run over the photographs: one camera with the focal
// length of the photographs as a prior.
bool SetUpSceauxRun(benchmark::State& state) {
  const SceauxFeatures* features = TheSceauxFeatures();
  if (features == nullptr) {
    state.SkipWithError("the Sceaux photographs are missing");
    return false;
  }
  ResetRunState();
  Camera camera;
  camera.SetCameraId(1);
  camera.ConfigureModelByName("SIMPLE_RADIAL", kSceauxFocalLength, 2832, 2128);
  camera.SetPriorFocalLength(true);
  camera_records[1] = camera;
  for (int i = 0; i < kNumSceauxPhotos; ++i) {
    Image image;
    image.SetImageId(static_cast<image_t>(i + 1));
    image.SetCameraId(1);
    image.SetName(SceauxPhoto(i));
    image_records.push_back(image);
    image_names.push_back(image.Name());
  }
  image_keypoints = features->keypoints;
  image_descriptors = features->descriptors;
  return true;
}

// A 32-bit digest (FNV-1a), in hexadecimal, of the pair table in walk
// order: every pair's row, column, config and matches. Equal digests
// between builds show that a change of speed left the stage's result
// alone (with hashing; the kd-trees vary between runs).
std::string PairTableDigest() {
  uint32_t digest = 2166136261u;
  const auto mix = [&digest](uint32_t value) {
    for (int byte = 0; byte < 4; ++byte) {
      digest ^= (value >> (8 * byte)) & 0xFFu;
      digest *= 16777619u;
    }
  };
  for (const auto& entry : pair_matrix) {
    mix(entry.first.row);
    mix(entry.first.column);
    mix(static_cast<uint32_t>(entry.second->config));
    for (const FeatureMatch& match : entry.second->inlier_matches) {
      mix(match.point2D_idx1);
      mix(match.point2D_idx2);
    }
  }
  char text[9];
  std::snprintf(text, sizeof(text), "%08x", digest);
  return text;
}

void BM_SceauxPairMatchingStage(benchmark::State& state) {
  if (!SetUpSceauxRun(state)) return;
  PairMatchingOptions options;
  options.use_kd_tree = state.range(0) == 0;
  options.num_threads = static_cast<int>(state.range(1));
  if (state.range(2) == 0) {
    // Every verified pair stored as estimated.
    options.guided_max_num_inliers = 0;
  }
  std::vector<StoredPair> stored;
  for (auto _ : state) {
    stored.clear();
    std::ostringstream quiet;
    std::streambuf* console = std::cout.rdbuf(quiet.rdbuf());
    MatchImagePairs(options, PairMatchingStatus(), &stored);
    std::cout.rdbuf(console);
  }
  size_t num_matches = 0;
  for (const StoredPair& pair : stored) num_matches += pair.num_final;
  state.counters["pairs_kept"] = static_cast<double>(stored.size());
  state.counters["matches_per_pair"] =
      stored.empty() ? 0.0 : static_cast<double>(num_matches) / stored.size();
  state.counters["threads"] = EffectiveThreadCount(options.num_threads);
  state.SetLabel("table " + PairTableDigest());
  ResetRunState();
}
BENCHMARK(BM_SceauxPairMatchingStage)
    ->ArgNames({"hashing", "threads", "bands"})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 1})
    ->Args({0, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The mutual putative matches of images j and i by cascade hashing.
FeatureMatches HashedPutativeMatches(
    const CascadeHashingFeatureMatcher& matcher, size_t j, size_t i) {
  FeatureMatches j_to_i;
  FeatureMatches i_to_j;
  const image_t key_j = static_cast<image_t>(j + 1);
  const image_t key_i = static_cast<image_t>(i + 1);
  matcher.MatchPair(image_descriptors[j], image_descriptors[i], key_j, key_i,
                    &j_to_i);
  matcher.MatchPair(image_descriptors[i], image_descriptors[j], key_i, key_j,
                    &i_to_j);
  ClaimTable table_j;
  table_j.Reset(image_keypoints[j].size());
  ClaimTable table_i;
  table_i.Reset(image_keypoints[i].size());
  ClaimMatches(j_to_i, &table_i);
  ClaimMatches(i_to_j, &table_j);
  return MutualMatches(table_j, &table_i);
}

void BM_SceauxTwoViewVerification(benchmark::State& state) {
  if (!SetUpSceauxRun(state)) return;
  InMemoryFeaturesAndMatchesDatabase store;
  CascadeHashingFeatureMatcher matcher(FeatureMatcher::Options(), &store);
  for (int i = 0; i < kNumSceauxPhotos; ++i) {
    store.PutImageFeatures(static_cast<image_t>(i + 1), &image_descriptors[i]);
    matcher.AddImage(static_cast<image_t>(i + 1));
  }
  size_t best_j = 0;
  size_t best_i = 1;
  FeatureMatches putative;
  for (size_t i = 1; i < kNumSceauxPhotos; ++i) {
    const FeatureMatches matches = HashedPutativeMatches(matcher, i - 1, i);
    if (matches.size() > putative.size()) {
      putative = matches;
      best_j = i - 1;
      best_i = i;
    }
  }
  TwoViewGeometry::Options options;
  options.ransac_options.max_error = 4.0;
  options.ransac_options.min_inlier_ratio = 0.25;
  options.ransac_options.confidence = 0.99;
  options.ransac_options.max_num_trials = 10000;
  const std::vector<Eigen::Vector2d> points_j =
      KeypointsToPoints2D(image_keypoints[best_j]);
  const std::vector<Eigen::Vector2d> points_i =
      KeypointsToPoints2D(image_keypoints[best_i]);
  const Camera& camera = camera_records.at(1);
  TwoViewGeometry geometry;
  for (auto _ : state) {
    SeedThreadRandomEngine(PairRandomSeed(0, static_cast<uint32_t>(best_j),
                                          static_cast<uint32_t>(best_i)));
    geometry = TwoViewGeometry();
    geometry.EstimateCalibrated(camera, points_j, camera, points_i, putative,
                                options);
  }
  state.counters["putative"] = static_cast<double>(putative.size());
  state.counters["inliers"] =
      static_cast<double>(geometry.inlier_matches.size());
  state.counters["config"] = geometry.config;
  ResetRunState();
}
BENCHMARK(BM_SceauxTwoViewVerification)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephal
