// Minimal and linear two-view solvers, one sample per iteration on one core.
// Each LO-RANSAC trial of a pair verification runs one of these.

#include <benchmark/benchmark.h>

#include <vector>

#include "estimators/essential_matrix_eight_point.h"
#include "estimators/essential_matrix_five_point.h"
#include "estimators/fundamental_matrix.h"
#include "estimators/homography_matrix.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

// points1[k] and points2[k] are the two views' projections of the same synthetic scene, so one
// index picks a matching pair of point lists.
struct Samples {
  std::vector<std::vector<Eigen::Vector2d>> points1;
  std::vector<std::vector<Eigen::Vector2d>> points2;
};

// Distinct exact samples of `size` correspondences, in pixels or in
// normalised coordinates.
Samples MakeSamples(int size, bool normalized) {
  // Seeds 100 to 163 give 64 different scenes; the timed loop cycles through them, so successive
  // calls get different inputs.
  constexpr int kNumSamples = 64;
  Samples samples;
  for (int k = 0; k < kNumSamples; ++k) {
    testing::SyntheticSceneOptions options;
    options.num_points = size;
    options.seed = 100 + k;
    const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
    // The essential-matrix benchmarks ask for normalised coordinates, while the fundamental and
    // homography benchmarks take pixels.
    samples.points1.push_back(normalized ? scene.normalized[0]
                                         : scene.pixels[0]);
    samples.points2.push_back(normalized ? scene.normalized[1]
                                         : scene.pixels[1]);
  }
  return samples;
}

// Estimator must have a static Estimate that takes two vectors of Eigen::Vector2d.
template <typename Estimator>
void BM_Solver(benchmark::State& state, bool normalized) {
  const int size = state.range(0);
  // The samples are built before the timed loop, so scene generation is not counted in the timing.
  const Samples samples = MakeSamples(size, normalized);
  size_t k = 0;
  for (auto _ : state) {
    // The index wraps modulo the sample count: iteration 64 reuses sample 0, iteration 65 reuses
    // sample 1.
    const size_t i = k++ % samples.points1.size();
    // DoNotOptimize keeps the returned models, so the solve cannot be dropped as dead code.
    benchmark::DoNotOptimize(
        Estimator::Estimate(samples.points1[i], samples.points2[i]));
  }
}

void BM_EssentialFivePoint(benchmark::State& state) {
  BM_Solver<EssentialMatrixFivePointEstimator>(state, true);
}
void BM_EssentialEightPoint(benchmark::State& state) {
  BM_Solver<EssentialMatrixEightPointEstimator>(state, true);
}
void BM_FundamentalSevenPoint(benchmark::State& state) {
  BM_Solver<FundamentalMatrixSevenPointEstimator>(state, false);
}
void BM_FundamentalEightPoint(benchmark::State& state) {
  BM_Solver<FundamentalMatrixEightPointEstimator>(state, false);
}
void BM_HomographyDlt(benchmark::State& state) {
  BM_Solver<HomographyMatrixEstimator>(state, false);
}

// The argument is the sample size: the minimal count for each solver (5, 7, 8 or 4) and an
// over-determined 100-point sample; the seven-point solver runs only at 7.
BENCHMARK(BM_EssentialFivePoint)->Arg(5)->Arg(100);
BENCHMARK(BM_EssentialEightPoint)->Arg(8)->Arg(100);
BENCHMARK(BM_FundamentalSevenPoint)->Arg(7);
BENCHMARK(BM_FundamentalEightPoint)->Arg(8)->Arg(100);
BENCHMARK(BM_HomographyDlt)->Arg(4)->Arg(100);

}  // namespace
}  // namespace zephal
