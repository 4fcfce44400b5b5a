// The correspondence graph of a run:
//   BM_SceneGraphBuild      200 pairs of 1000 matches around a ring of 100
//                           images (bounded overlap);
//   BM_SceneGraphBuildAllOverlapping
//                           96 photographs that all see one scene, every pair
//                           matched: 4560 pairs of about 1500 matches, each
//                           feature in about 40 pairs;
//   BM_PlainCorrespondenceLists
//                           the reference for the latter: the same matches
//                           appended to per-feature lists without any check,
//                           the work a graph cannot avoid;
//   BM_CollectTransitiveCorrespondences  walks through the ring's graph.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "base/scene_graph.h"

namespace zephal {
namespace {

// Image ids run from 1 to kNumImages, and BuildGraph gives each image kNumPoints2D features, so
// every match index drawn below stays under 4000.
constexpr image_t kNumImages = 100;
constexpr size_t kNumPairs = 200;
constexpr size_t kNumMatches = 1000;
constexpr size_t kNumPoints2D = 4000;

// One image pair with its matches, passed as it stands to SceneGraph::AddCorrespondences.
struct VerifiedPair {
  image_t image_id1;
  image_t image_id2;
  FeatureMatches matches;
};

// 200 distinct pairs of 1000 matches each, without duplicate points.
std::vector<VerifiedPair> MakeVerifiedPairs() {
  // The fixed seed makes every call yield the same pairs, so runs can be compared.
  std::mt19937 rng(7);
  std::vector<VerifiedPair> pairs;
  std::vector<point2D_t> order1(kNumPoints2D);
  std::vector<point2D_t> order2(kNumPoints2D);
  for (size_t k = 0; k < kNumPairs; ++k) {
    // Neighbours at distance 1 and 2 around the image ring: 200 pairs.
    const image_t image_id1 = static_cast<image_t>(k % kNumImages) + 1;
    // Worked: k = 5 gives images 6 and 7 (distance 1); k = 105 gives 6 and (5 + 1 + 1) % 100 + 1 =
    // 8 (distance 2); k = 99 wraps to 100 and 1. The two passes of 100 make 200 distinct pairs.
    const image_t image_id2 =
        static_cast<image_t>((k % kNumImages + 1 + k / kNumImages) %
                             kNumImages) +
        1;
    // Both orders are reset and reshuffled for each pair; the first 1000 entries of a permutation
    // are distinct, so no feature appears twice within one pair's matches.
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

// Every image is added before any correspondence, and Finalize is called only after all pairs.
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
    // Reading a result of the graph keeps the build from being optimised away; the pairs are
    // generated outside the timed loop.
    benchmark::DoNotOptimize(graph.ImagePairs().size());
  }
}
BENCHMARK(BM_SceneGraphBuild)->Unit(benchmark::kMillisecond);

// 96 photographs of one scene of 6000 points: each sees a point with
// probability 0.6 (its features in random order), and a pair keeps 70% of
// the points both see as matches.
constexpr image_t kNumPhotos = 96;
// With the 0.6 and 0.7 probabilities, a pair shares about 6000 * 0.6 * 0.6 = 2160 points and keeps
// about 1512 of them as matches; 96 * 95 / 2 = 4560 pairs.
constexpr int kNumScenePoints = 6000;

struct PhotoSet {
  std::vector<size_t> num_features;
  std::vector<VerifiedPair> pairs;
  size_t num_matches = 0;
};

// A function-local static, built on first use and shared by both benchmarks that use it, so
// generation stays out of their timing and both see identical data.
const PhotoSet& AllOverlappingPhotoSet() {
  static const PhotoSet set = [] {
    std::mt19937 rng(11);
    std::bernoulli_distribution seen(0.6);
    std::bernoulli_distribution kept(0.7);
    // feature[photo][point]: the point's feature index, -1 when unseen.
    std::vector<std::vector<int>> feature(kNumPhotos);
    PhotoSet photos;
    for (image_t photo = 0; photo < kNumPhotos; ++photo) {
      std::vector<int> points;
      for (int point = 0; point < kNumScenePoints; ++point) {
        if (seen(rng)) points.push_back(point);
      }
      std::shuffle(points.begin(), points.end(), rng);
      // A point's position k in the shuffled list becomes its feature index, so a photo's features
      // are numbered 0 to points.size() - 1.
      feature[photo].assign(kNumScenePoints, -1);
      for (size_t k = 0; k < points.size(); ++k) {
        feature[photo][points[k]] = static_cast<int>(k);
      }
      photos.num_features.push_back(points.size());
    }
    for (image_t photo1 = 0; photo1 < kNumPhotos; ++photo1) {
      for (image_t photo2 = photo1 + 1; photo2 < kNumPhotos; ++photo2) {
        // Photos are counted from 0 here, while image ids are one higher.
        VerifiedPair pair{photo1 + 1, photo2 + 1, {}};
        for (int point = 0; point < kNumScenePoints; ++point) {
          const int idx1 = feature[photo1][point];
          const int idx2 = feature[photo2][point];
          // kept is drawn only for points both photos see, so the random sequence depends on what
          // each photo sees.
          if (idx1 >= 0 && idx2 >= 0 && kept(rng)) {
            pair.matches.emplace_back(idx1, idx2);
          }
        }
        photos.num_matches += pair.matches.size();
        photos.pairs.push_back(std::move(pair));
      }
    }
    return photos;
  }();
  return set;
}

void SetPhotoSetCounters(benchmark::State& state, const PhotoSet& photos) {
  state.counters["pairs"] = static_cast<double>(photos.pairs.size());
  state.counters["matches"] = static_cast<double>(photos.num_matches);
}

void BM_SceneGraphBuildAllOverlapping(benchmark::State& state) {
  const PhotoSet& photos = AllOverlappingPhotoSet();
  for (auto _ : state) {
    SceneGraph graph;
    for (image_t photo = 0; photo < kNumPhotos; ++photo) {
      graph.AddImage(photo + 1, photos.num_features[photo]);
    }
    for (const VerifiedPair& pair : photos.pairs) {
      graph.AddCorrespondences(pair.image_id1, pair.image_id2, pair.matches);
    }
    graph.Finalize();
    benchmark::DoNotOptimize(graph.ImageCorrespondenceCount(1));
  }
  SetPhotoSetCounters(state, photos);
}
// A fixed count of three iterations, since a single build over 4560 pairs is long.
BENCHMARK(BM_SceneGraphBuildAllOverlapping)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_PlainCorrespondenceLists(benchmark::State& state) {
  const PhotoSet& photos = AllOverlappingPhotoSet();
  for (auto _ : state) {
    // lists[photo][feature] is indexed by image id minus one and sized by that photo's feature
    // count, so every match index has a slot.
    std::vector<std::vector<std::vector<Correspondence>>> lists(kNumPhotos);
    for (image_t photo = 0; photo < kNumPhotos; ++photo) {
      lists[photo].resize(photos.num_features[photo]);
    }
    for (const VerifiedPair& pair : photos.pairs) {
      auto& lists1 = lists[pair.image_id1 - 1];
      auto& lists2 = lists[pair.image_id2 - 1];
      for (const FeatureMatch& match : pair.matches) {
        // Each match is appended to both features' lists, one entry on each side, with no check
        // for duplicates.
        lists1[match.point2D_idx1].emplace_back(pair.image_id2,
                                                match.point2D_idx2);
        lists2[match.point2D_idx2].emplace_back(pair.image_id1,
                                                match.point2D_idx1);
      }
    }
    benchmark::DoNotOptimize(lists[0][0].size());
  }
  SetPhotoSetCounters(state, photos);
}
BENCHMARK(BM_PlainCorrespondenceLists)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_CollectTransitiveCorrespondences(benchmark::State& state) {
  // The ring graph is built once, outside the timed loop.
  const SceneGraph graph = BuildGraph(MakeVerifiedPairs());
  // The transitivity handed to every query: 1, 2 or 5, from the registration's arguments.
  const uint64_t transitivity = state.range(0);
  size_t num_found = 0;
  for (auto _ : state) {
    for (image_t image_id = 1; image_id <= kNumImages; ++image_id) {
      if (!graph.ExistsImage(image_id)) continue;
      // Every 16th feature is queried: 250 per image, 25,000 per iteration.
      for (point2D_t idx = 0; idx < kNumPoints2D; idx += 16) {
        num_found +=
            graph.CollectTransitiveCorrespondences(image_id, idx, transitivity)
                .size();
      }
    }
  }
  // num_found sums over all iterations; it is kept only so the queries are not optimised away.
  benchmark::DoNotOptimize(num_found);
  // Items are queries: 100 * 4000 / 16 = 25,000 per iteration. This counts every image, which
  // matches the loop because BuildGraph adds all 100.
  state.SetItemsProcessed(state.iterations() * kNumImages * kNumPoints2D / 16);
}
BENCHMARK(BM_CollectTransitiveCorrespondences)->Arg(1)->Arg(2)->Arg(5);

}  // namespace
}  // namespace zephal
