// Matching the descriptors of two overlapping photographs: the cascade
// hasher against a FLANN kd-tree search (4 randomised trees, 128 checks),
// both on one core, in one direction (4096 queries against 4096). As in the
// pair-matching stage, the per-image work (hashing, building the index) is
// done once per image and measured apart from the per-pair search.
//
// The descriptors are SIFT features of two sceaux photographs, extracted
// once per run with the engine's SIFT kit (the 4096 of largest scale) and
// L1-root normalised. Both searches are scored against the exact nearest
// neighbours found by brute force: the counter `correct` is the number of
// matches whose partner is the exact nearest neighbour, `exact` the number
// of matches that the exact search accepts under the same tests.
//
// Needs the photographs in ../shared/data/sceaux from the project's root
// (or the folder named by ZEPHAL_SCEAUX_DIR); without them the benchmarks
// skip.

#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <cstdlib>
#include <flann/flann.hpp>
#include <memory>
#include <string>
#include <vector>

#include "base/features.h"
#include "engine/cascade_hasher.h"
#include "engine/sift_kit.h"
#include "sceaux_photos.h"
#include "util/bitmap.h"

namespace zephal {
namespace {

constexpr int kNumFeatures = 4096;
// The application's defaults for the first search.
constexpr float kMaxRatio = 0.8f;
constexpr double kMaxDistance = 0.4;

FeatureDescriptors ExtractDescriptors(const std::string& path) {
  Bitmap bitmap;
  if (!bitmap.Read(path, /*as_rgb=*/false)) {
    return FeatureDescriptors(0, 128);
  }
  const std::vector<uint8_t> pixels = bitmap.ToRowMajorBytes();
  std::unique_ptr<SiftKit> kit = CreateSiftKit();
  const std::string count = std::to_string(kNumFeatures);
  const char* args[] = {"./sift", "-tc2", count.c_str(), "-fo", "-1"};
  CHECK(kit->ParseArguments(5, args));
  if (kit->Run(bitmap.Width(), bitmap.Height(), pixels.data()) != 1) {
    return FeatureDescriptors(0, 128);
  }
  FeatureDescriptors descriptors(kit->NumFeatures(), kSiftDescriptorSize);
  kit->GetFeatures(nullptr, descriptors.data());
  return L1RootNormalizeDescriptors(descriptors);
}

// Exact nearest and second-nearest squared distances of every row of
// `queries` among the rows of `data`.
struct ExactNeighbors {
  std::vector<int> nearest;
  std::vector<float> best;
  std::vector<float> second;
};

ExactNeighbors FindExactNeighbors(const FeatureDescriptors& queries,
                                  const FeatureDescriptors& data) {
  ExactNeighbors exact;
  const Eigen::MatrixXf dots = queries * data.transpose();
  const Eigen::VectorXf query_norms = queries.rowwise().squaredNorm();
  const Eigen::VectorXf data_norms = data.rowwise().squaredNorm();
  for (Eigen::Index q = 0; q < queries.rows(); ++q) {
    int nearest = -1;
    float best = std::numeric_limits<float>::max();
    float second = std::numeric_limits<float>::max();
    for (Eigen::Index d = 0; d < data.rows(); ++d) {
      const float distance = query_norms(q) + data_norms(d) - 2 * dots(q, d);
      if (distance < best) {
        second = best;
        best = distance;
        nearest = static_cast<int>(d);
      } else if (distance < second) {
        second = distance;
      }
    }
    exact.nearest.push_back(nearest);
    exact.best.push_back(best);
    exact.second.push_back(second);
  }
  return exact;
}

struct PhotoPair {
  FeatureDescriptors descriptors1;
  FeatureDescriptors descriptors2;
  ExactNeighbors exact;
  int num_exact_matches = 0;
};

const PhotoPair& SceauxPair() {
  static const PhotoPair* pair = [] {
    auto* pair = new PhotoPair;
    pair->descriptors1 = ExtractDescriptors(SceauxFolder() + "/100_7100.JPG");
    pair->descriptors2 = ExtractDescriptors(SceauxFolder() + "/100_7101.JPG");
    if (pair->descriptors1.rows() > 0 && pair->descriptors2.rows() > 0) {
      pair->exact = FindExactNeighbors(pair->descriptors1, pair->descriptors2);
      const float max_squared_distance =
          static_cast<float>(kMaxDistance * kMaxDistance);
      for (size_t q = 0; q < pair->exact.best.size(); ++q) {
        if (pair->exact.best[q] <
                kMaxRatio * kMaxRatio * pair->exact.second[q] &&
            pair->exact.best[q] <= max_squared_distance) {
          ++pair->num_exact_matches;
        }
      }
    }
    return pair;
  }();
  return *pair;
}

bool SkipWithoutPhotographs(benchmark::State& state, const PhotoPair& pair) {
  if (pair.descriptors1.rows() == 0 || pair.descriptors2.rows() == 0) {
    state.SkipWithError("the sceaux photographs could not be read");
    return true;
  }
  return false;
}

void ReportMatches(benchmark::State& state, const PhotoPair& pair,
                   const std::vector<std::pair<int, int>>& matches) {
  int correct = 0;
  for (const auto& match : matches) {
    correct += pair.exact.nearest[match.first] == match.second ? 1 : 0;
  }
  state.counters["features"] = static_cast<double>(pair.descriptors1.rows());
  state.counters["matches"] = static_cast<double>(matches.size());
  state.counters["correct"] = correct;
  state.counters["exact"] = pair.num_exact_matches;
}

void BM_CascadeHashingHashImage(benchmark::State& state) {
  const PhotoPair& pair = SceauxPair();
  if (SkipWithoutPhotographs(state, pair)) return;
  CascadeHasher hasher;
  hasher.Initialize(CascadeHasher::kDescriptorDimension);
  for (auto _ : state) {
    benchmark::DoNotOptimize(hasher.HashDescriptors(pair.descriptors1));
  }
}

void BM_CascadeHashingMatchPair(benchmark::State& state) {
  const PhotoPair& pair = SceauxPair();
  if (SkipWithoutPhotographs(state, pair)) return;
  CascadeHasher hasher;
  hasher.Initialize(CascadeHasher::kDescriptorDimension);
  const HashedImage hashed1 = hasher.HashDescriptors(pair.descriptors1);
  const HashedImage hashed2 = hasher.HashDescriptors(pair.descriptors2);
  const float max_squared_distance =
      static_cast<float>(kMaxDistance * kMaxDistance);
  FeatureMatches matches;
  for (auto _ : state) {
    matches.clear();
    hasher.MatchHashed(hashed1, pair.descriptors1, hashed2, pair.descriptors2,
                       kMaxRatio, max_squared_distance, &matches);
    benchmark::DoNotOptimize(matches.data());
  }
  std::vector<std::pair<int, int>> found;
  for (const FeatureMatch& match : matches) {
    found.emplace_back(match.point2D_idx1, match.point2D_idx2);
  }
  ReportMatches(state, pair, found);
}

// The index over the descriptors of one image, as the kd-tree mode of the
// pair-matching stage builds it; the descriptor block must outlive it.
std::unique_ptr<flann::Index<flann::L2<float>>> BuildKdTreeIndex(
    const FeatureDescriptors& descriptors) {
  const flann::Matrix<float> data(const_cast<float*>(descriptors.data()),
                                  descriptors.rows(), descriptors.cols());
  auto index = std::make_unique<flann::Index<flann::L2<float>>>(
      data, flann::KDTreeIndexParams(4));
  index->buildIndex();
  return index;
}

void BM_FlannKdTreeBuildIndex(benchmark::State& state) {
  const PhotoPair& pair = SceauxPair();
  if (SkipWithoutPhotographs(state, pair)) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BuildKdTreeIndex(pair.descriptors2));
  }
}

void BM_FlannKdTreeMatchPair(benchmark::State& state) {
  const PhotoPair& pair = SceauxPair();
  if (SkipWithoutPhotographs(state, pair)) return;
  const auto index = BuildKdTreeIndex(pair.descriptors2);
  const size_t num_queries = pair.descriptors1.rows();
  const flann::Matrix<float> queries(
      const_cast<float*>(pair.descriptors1.data()), num_queries,
      pair.descriptors1.cols());
  std::vector<int> indices(2 * num_queries);
  std::vector<float> distances(2 * num_queries);
  flann::Matrix<int> index_matrix(indices.data(), num_queries, 2);
  flann::Matrix<float> distance_matrix(distances.data(), num_queries, 2);
  flann::SearchParams params(128, 0.0f, true);
  params.cores = 1;
  const float ratio_squared = kMaxRatio * kMaxRatio;
  const float max_squared_distance =
      static_cast<float>(kMaxDistance * kMaxDistance);
  std::vector<std::pair<int, int>> found;
  for (auto _ : state) {
    index->knnSearch(queries, index_matrix, distance_matrix, 2, params);
    // The stage's tests: strict ratio, inclusive distance limit.
    found.clear();
    for (size_t q = 0; q < num_queries; ++q) {
      if (distances[2 * q] < ratio_squared * distances[2 * q + 1] &&
          distances[2 * q] <= max_squared_distance) {
        found.emplace_back(static_cast<int>(q), indices[2 * q]);
      }
    }
    benchmark::DoNotOptimize(found.data());
  }
  ReportMatches(state, pair, found);
}

BENCHMARK(BM_CascadeHashingHashImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CascadeHashingMatchPair)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlannKdTreeBuildIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlannKdTreeMatchPair)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephal
