// The robust loop's own cost (sampling, support measurement, bookkeeping)
// next to the cost of the residual passes it drives. Compare the time per
// trial of the loop (time / trials counter) with one residual pass.

#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <random>
#include <vector>

#include "estimators/translation_transform.h"
#include "optim/loransac.h"

namespace zephal {
namespace {

constexpr int kNumCorrespondences = 2000;

struct Correspondences {
  std::vector<Eigen::Vector2d> points1;
  std::vector<Eigen::Vector2d> points2;
};

// Half of the points moved by one translation, half at random.
Correspondences HalfInlierTranslation() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> position(0, 2000);
  std::normal_distribution<double> noise(0, 0.5);
  const Eigen::Vector2d translation(25, -13);
  Correspondences data;
  for (int i = 0; i < kNumCorrespondences; ++i) {
    const Eigen::Vector2d point(position(rng), position(rng));
    data.points1.push_back(point);
    data.points2.push_back(
        i % 2 == 0 ? Eigen::Vector2d(point + translation +
                                     Eigen::Vector2d(noise(rng), noise(rng)))
                   : Eigen::Vector2d(position(rng), position(rng)));
  }
  return data;
}

// The cheapest estimator the loop can drive: a model taken from the sample's
// first correspondence and an absolute difference as residual.
struct CheapEstimator {
  typedef Eigen::Vector2d X_t;
  typedef Eigen::Vector2d Y_t;
  typedef Eigen::Vector2d M_t;
  static const int kSampleSize = 2;
  static std::vector<M_t> Estimate(const std::vector<X_t>& X,
                                   const std::vector<Y_t>& Y) {
    return {Y[0] - X[0]};
  }
  static void Residuals(const std::vector<X_t>& X, const std::vector<Y_t>& Y,
                        const M_t& model, std::vector<double>* residuals) {
    residuals->resize(X.size());
    for (size_t i = 0; i < X.size(); ++i) {
      (*residuals)[i] = std::abs(Y[i](0) - X[i](0) - model(0));
    }
  }
};

template <typename Estimator>
void BM_LORANSAC(benchmark::State& state) {
  const Correspondences data = HalfInlierTranslation();
  RANSACOptions options;
  options.max_error = 2;
  // A fixed number of trials, uncapped by the assumed inlier ratio.
  options.min_inlier_ratio = 0;
  options.min_num_trials = 200;
  options.max_num_trials = 200;
  size_t num_trials = 0;
  for (auto _ : state) {
    LORANSAC<Estimator> ransac(options);
    const auto report = ransac.Estimate(data.points1, data.points2);
    num_trials += report.trial_count;
    benchmark::DoNotOptimize(report.model);
  }
  state.counters["trials"] = benchmark::Counter(
      static_cast<double>(num_trials),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_TEMPLATE(BM_LORANSAC, TranslationTransformEstimator);
BENCHMARK_TEMPLATE(BM_LORANSAC, CheapEstimator);

// One residual pass and one support measurement: what each trial must pay.
template <typename Estimator>
void BM_ResidualPass(benchmark::State& state) {
  const Correspondences data = HalfInlierTranslation();
  std::vector<double> residuals;
  const Eigen::Vector2d model(25, -13);
  for (auto _ : state) {
    Estimator::Residuals(data.points1, data.points2, model, &residuals);
    benchmark::DoNotOptimize(InlierSupportMeasurer::Measure(residuals, 4));
  }
}
BENCHMARK_TEMPLATE(BM_ResidualPass, TranslationTransformEstimator);
BENCHMARK_TEMPLATE(BM_ResidualPass, CheapEstimator);

}  // namespace
}  // namespace zephal
