#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "base/scene_graph.h"

namespace zephal {
namespace {

constexpr image_t kNumImages = 100;
constexpr size_t kNumPairs = 200;
constexpr size_t kNumMatches = 1000;
constexpr size_t kNumPoints2D = 4000;

struct VerifiedPair {
  image_t image_id1;
  image_t image_id2;
  FeatureMatches matches;
};

// 200 distinct pairs of 1000 matches each, without duplicate points.
std::vector<VerifiedPair> MakeVerifiedPairs() {
  std::mt19937 rng(7);
  std::vector<VerifiedPair> pairs;
  std::vector<point2D_t> order1(kNumPoints2D);
  std::vector<point2D_t> order2(kNumPoints2D);
  for (size_t k = 0; k < kNumPairs; ++k) {
    // Neighbours at distance 1 and 2 around the image ring: 200 pairs.
    const image_t image_id1 = static_cast<image_t>(k % kNumImages) + 1;
    const image_t image_id2 =
        static_cast<image_t>((k % kNumImages + 1 + k / kNumImages) %
                             kNumImages) +
        1;
    std::iota(order1.begin(), order1.end(), 0);
    std::iota(order2.begin(), order2.end(), 0);
    std::shuffle(order1.begin(), order1.end(), rng);
    std::shuffle(order2.begin(), order2.end(), rng);
    VerifiedPair pair{image_id1, image_id2, {}};
    for (size_t i = 0; i < kNumMatches; ++i) {
      pair.matches.emplace_back(order1[i], order2[i]);
    }
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

SceneGraph BuildGraph(const std::vector<VerifiedPair>& pairs) {
  SceneGraph graph;
  for (image_t image_id = 1; image_id <= kNumImages; ++image_id) {
    graph.AddImage(image_id, kNumPoints2D);
  }
  for (const VerifiedPair& pair : pairs) {
    graph.AddCorrespondences(pair.image_id1, pair.image_id2, pair.matches);
  }
  graph.Finalize();
  return graph;
}

void BM_SceneGraphBuild(benchmark::State& state) {
  const std::vector<VerifiedPair> pairs = MakeVerifiedPairs();
  for (auto _ : state) {
    SceneGraph graph = BuildGraph(pairs);
    benchmark::DoNotOptimize(graph.ImagePairs().size());
  }
}
BENCHMARK(BM_SceneGraphBuild)->Unit(benchmark::kMillisecond);

void BM_CollectTransitiveCorrespondences(benchmark::State& state) {
  const SceneGraph graph = BuildGraph(MakeVerifiedPairs());
  const uint64_t transitivity = state.range(0);
  size_t num_found = 0;
  for (auto _ : state) {
    for (image_t image_id = 1; image_id <= kNumImages; ++image_id) {
      if (!graph.ExistsImage(image_id)) continue;
      for (point2D_t idx = 0; idx < kNumPoints2D; idx += 16) {
        num_found +=
            graph.CollectTransitiveCorrespondences(image_id, idx, transitivity)
                .size();
      }
    }
  }
  benchmark::DoNotOptimize(num_found);
  state.SetItemsProcessed(state.iterations() * kNumImages * kNumPoints2D / 16);
}
BENCHMARK(BM_CollectTransitiveCorrespondences)->Arg(1)->Arg(2)->Arg(5);

}  // namespace
}  // namespace zephal
