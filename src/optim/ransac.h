#ifndef ZEPHAL_OPTIM_RANSAC_H_
#define ZEPHAL_OPTIM_RANSAC_H_

// The shared pieces of every robust estimation: its options, the support
// (inlier count and residual total) by which candidate models are ranked, the
// number of random trials needed for a wanted confidence, and the report an
// estimation answers with. The loop itself is LORANSAC (optim/loransac.h).
//
// An estimator is a stateless class with
//   typedef ... X_t;  typedef ... Y_t;  typedef ... M_t;
//   static const int kSampleSize;
//   static std::vector<M_t> Estimate(const std::vector<X_t>& X,
//                                    const std::vector<Y_t>& Y);
//   static void Residuals(const std::vector<X_t>& X,
//                         const std::vector<Y_t>& Y, const M_t& model,
//                         std::vector<double>* residuals);
// where Residuals writes one squared error per correspondence; a
// correspondence is an inlier when its residual is at most max_error².

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

#include "optim/random_sampler.h"

namespace zephal {

struct RANSACOptions {
  // Largest error, before squaring, at which a correspondence is an inlier,
  // in the unit of the estimator's residual (pixels, normalised units...).
  // Every user sets it: the check rejects the default.
  double max_error = 0.0;

  // Inlier ratio assumed before any estimation; caps the trial budget.
  double min_inlier_ratio = 0.1;

  // Wanted probability of drawing at least one all-inlier sample.
  double confidence = 0.99;

  // The loop never stops early before this many trials.
  size_t min_num_trials = 0;
  size_t max_num_trials = std::numeric_limits<size_t>::max();

  // Print every random sample on one line ("4,0,2,"); samplers that do not
  // draw at random print nothing.
  bool print_samples = false;

  // Fatal on the first field out of range; a NaN fails its first condition.
  void Check() const;
};

// How well a model explains the correspondences: its inliers and the sum of
// their squared residuals. The default support is worse than any measured
// one, so the first model a loop scores always becomes its best.
struct InlierSupport {
  size_t inlier_count = 0;
  double residual_total = std::numeric_limits<double>::max();
};

class InlierSupportMeasurer {
 public:
  typedef InlierSupport Support;

  // Counts the residuals at most `max_residual` (NaN never counts) and sums
  // them.
  static InlierSupport Measure(const std::vector<double>& residuals,
                               double max_residual);

  // More inliers win; equal counts are decided by the strictly smaller
  // residual total. Equal supports are not better than each other.
  static bool IsBetter(const InlierSupport& a, const InlierSupport& b);
};

namespace internal {

// The number of random trials after which, with probability `confidence`, at
// least one sample of `sample_size` correspondences held inliers only, when
// inlier_count of sample_count correspondences are inliers. Saturates at 2^63
// when no finite count suffices (no inlier at all), and gives the largest
// size_t for a confidence of 1.
size_t RequiredTrials(size_t inlier_count, size_t sample_count,
                      double confidence, int sample_size);

// A model that no estimation produced: zeros for Eigen types, a
// value-initialised object otherwise, never indeterminate memory.
template <typename T, typename = void>
struct UnsetModel {
  static T Get() { return T{}; }
};
template <typename T>
struct UnsetModel<T, std::void_t<decltype(T::Zero())>> {
  static T Get() { return T::Zero(); }
};

// The sampler of a loop: samplers that can print their samples are told
// whether to.
template <typename Sampler>
Sampler MakeSampler(size_t sample_size, bool print_samples) {
  if constexpr (std::is_constructible_v<Sampler, size_t, bool>) {
    return Sampler(sample_size, print_samples);
  } else {
    return Sampler(sample_size);
  }
}

}  // namespace internal

// The parts a robust estimation holds for one call: the estimator, the
// sampler, the support measurer and its own copy of the options, whose trial
// budget the constructor caps from the assumed inlier ratio.
template <typename Estimator, typename SupportMeasurer = InlierSupportMeasurer,
          typename Sampler = RandomSampler>
class RANSAC {
 public:
  struct Report {
    // Whether the best model has at least kSampleSize inliers.
    bool succeeded = false;

    // Number of trials drawn.
    size_t trial_count = 0;

    // Support of the best model; the default support when none was scored.
    typename SupportMeasurer::Support support;

    // One entry per correspondence, 1 for an inlier of the best model; filled
    // only when the estimation succeeded.
    std::vector<char> inlier_mask;

    // The best model; zeros when no model was scored.
    typename Estimator::M_t model =
        internal::UnsetModel<typename Estimator::M_t>::Get();
  };

  explicit RANSAC(const RANSACOptions& options);

  static size_t RequiredTrials(size_t inlier_count, size_t sample_count,
                               double confidence) {
    return internal::RequiredTrials(inlier_count, sample_count, confidence,
                                    Estimator::kSampleSize);
  }

  // The options with the capped trial budget.
  const RANSACOptions& options() const { return options_; }

  // Estimators may carry settings; callers set them here after construction.
  Estimator& estimator() { return estimator_; }

 protected:
  RANSACOptions options_;
  Estimator estimator_;
  Sampler sampler_;
  SupportMeasurer support_measurer_;
};

template <typename Estimator, typename SupportMeasurer, typename Sampler>
RANSAC<Estimator, SupportMeasurer, Sampler>::RANSAC(
    const RANSACOptions& options)
    : options_(options),
      sampler_(internal::MakeSampler<Sampler>(Estimator::kSampleSize,
                                              options.print_samples)) {
  options.Check();
  // The budget needed if only the assumed share of the correspondences were
  // inliers; estimating with more inliers stops earlier anyway.
  const size_t kNumAssumedSamples = 100000;
  const size_t num_assumed_inliers = static_cast<size_t>(
      options.min_inlier_ratio * static_cast<double>(kNumAssumedSamples));
  const size_t max_num_trials = RequiredTrials(
      num_assumed_inliers, kNumAssumedSamples, options.confidence);
  if (max_num_trials < options_.max_num_trials) {
    options_.max_num_trials = max_num_trials;
  }
}

}  // namespace zephal

#endif  // ZEPHAL_OPTIM_RANSAC_H_
