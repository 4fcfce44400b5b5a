#ifndef ZEPHAL_OPTIM_LORANSAC_H_
#define ZEPHAL_OPTIM_LORANSAC_H_

// Locally optimised RANSAC (Chum, Matas and Kittler, 2003), the loop behind
// every robust estimation of the engine. Each trial fits candidate models to a
// minimal sample; every candidate that beats the best support so far is refit
// once by the local estimator on all of its inliers, and the trial budget
// shrinks with the best inlier ratio. The minimal and the local estimator
// must compute the same residual and produce the same model type.
//
// Build a fresh object per estimation and read the report; a report with
// `succeeded` false is an ordinary outcome. Random draws come from the calling
// thread's own engine, so loops on different threads share nothing.

#include <glog/logging.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "optim/random_sampler.h"
#include "optim/ransac.h"

namespace zephal {

template <typename Estimator, typename LocalEstimator = Estimator,
          typename SupportMeasurer = InlierSupportMeasurer,
          typename Sampler = RandomSampler>
class LORANSAC : public RANSAC<Estimator, SupportMeasurer, Sampler> {
 public:
  typedef RANSAC<Estimator, SupportMeasurer, Sampler> Base;
  typedef typename Base::Report Report;
  typedef typename Estimator::X_t X_t;
  typedef typename Estimator::Y_t Y_t;
  typedef typename Estimator::M_t M_t;

  static_assert(std::is_same<M_t, typename LocalEstimator::M_t>::value,
                "the local estimator must refine the minimal one's model");

  explicit LORANSAC(const RANSACOptions& options) : Base(options) {}

  // Requires X.size() == Y.size(). The inlier mask of a successful report has
  // one entry per correspondence, in input order.
  Report Estimate(const std::vector<X_t>& X, const std::vector<Y_t>& Y);

  LocalEstimator& local_estimator() { return local_estimator_; }

 private:
  LocalEstimator local_estimator_;
};

template <typename Estimator, typename LocalEstimator, typename SupportMeasurer,
          typename Sampler>
typename LORANSAC<Estimator, LocalEstimator, SupportMeasurer, Sampler>::Report
LORANSAC<Estimator, LocalEstimator, SupportMeasurer, Sampler>::Estimate(
    const std::vector<X_t>& X, const std::vector<Y_t>& Y) {
  CHECK_EQ(X.size(), Y.size());
  const size_t num_samples = X.size();
  const size_t kSampleSize = Estimator::kSampleSize;
  const size_t kLocalSampleSize = LocalEstimator::kSampleSize;

  Report report;
  if (num_samples < kSampleSize) {
    return report;
  }

  const RANSACOptions& options = this->options_;
  typename SupportMeasurer::Support best_support;
  M_t best_model = internal::UnsetModel<M_t>::Get();
  bool best_model_is_local = false;
  bool abort = false;
  const double max_residual = options.max_error * options.max_error;

  // Buffers reused by every trial.
  std::vector<double> residuals(num_samples);
  std::vector<X_t> X_inlier;
  std::vector<Y_t> Y_inlier;
  std::vector<X_t> X_rand(kSampleSize);
  std::vector<Y_t> Y_rand(kSampleSize);

  this->sampler_.Initialize(num_samples);
  const size_t max_num_trials =
      std::min<size_t>(options.max_num_trials, this->sampler_.MaxNumSamples());
  size_t dyn_max_num_trials = max_num_trials;

  size_t num_trials = 0;
  for (; num_trials < max_num_trials; ++num_trials) {
    if (abort) {
      break;
    }

    this->sampler_.SampleXY(X, Y, &X_rand, &Y_rand);
    const std::vector<M_t> sample_models =
        this->estimator_.Estimate(X_rand, Y_rand);

    for (const M_t& sample_model : sample_models) {
      this->estimator_.Residuals(X, Y, sample_model, &residuals);
      CHECK_EQ(residuals.size(), X.size());
      const auto support =
          this->support_measurer_.Measure(residuals, max_residual);

      if (this->support_measurer_.IsBetter(support, best_support)) {
        best_support = support;
        best_model = sample_model;
        best_model_is_local = false;

        if (support.inlier_count > kSampleSize &&
            support.inlier_count >= kLocalSampleSize) {
          X_inlier.clear();
          Y_inlier.clear();
          X_inlier.reserve(support.inlier_count);
          Y_inlier.reserve(support.inlier_count);
          for (size_t i = 0; i < num_samples; ++i) {
            if (residuals[i] <= max_residual) {
              X_inlier.push_back(X[i]);
              Y_inlier.push_back(Y[i]);
            }
          }

          // Each local model competes with the sample model's support, not
          // with the running best, so the last that beats it wins.
          const std::vector<M_t> local_models =
              local_estimator_.Estimate(X_inlier, Y_inlier);
          for (const M_t& local_model : local_models) {
            local_estimator_.Residuals(X, Y, local_model, &residuals);
            CHECK_EQ(residuals.size(), X.size());
            const auto local_support =
                this->support_measurer_.Measure(residuals, max_residual);
            if (this->support_measurer_.IsBetter(local_support, support)) {
              best_support = local_support;
              best_model = local_model;
              best_model_is_local = true;
            }
          }
        }

        dyn_max_num_trials = Base::RequiredTrials(
            best_support.inlier_count, num_samples, options.confidence);
      }

      if (num_trials >= dyn_max_num_trials &&
          num_trials >= options.min_num_trials) {
        abort = true;
        break;
      }
    }
  }

  report.trial_count = num_trials;
  report.support = best_support;
  report.model = best_model;

  if (best_support.inlier_count < kSampleSize) {
    return report;
  }

  report.succeeded = true;
  if (best_model_is_local) {
    local_estimator_.Residuals(X, Y, best_model, &residuals);
  } else {
    this->estimator_.Residuals(X, Y, best_model, &residuals);
  }
  CHECK_EQ(residuals.size(), X.size());
  report.inlier_mask.resize(num_samples);
  for (size_t i = 0; i < num_samples; ++i) {
    report.inlier_mask[i] = residuals[i] <= max_residual;
  }
  return report;
}

}  // namespace zephal

#endif  // ZEPHAL_OPTIM_LORANSAC_H_
