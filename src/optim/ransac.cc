#include "optim/ransac.h"

#include <glog/logging.h>

namespace zephal {

void RANSACOptions::Check() const {
  CHECK_GT(max_error, 0);
  CHECK_GE(min_inlier_ratio, 0);
  CHECK_LE(min_inlier_ratio, 1);
  CHECK_GE(confidence, 0);
  CHECK_LE(confidence, 1);
  CHECK_LE(min_num_trials, max_num_trials);
}

InlierSupport InlierSupportMeasurer::Measure(
    const std::vector<double>& residuals, const double max_residual) {
  InlierSupport support;
  support.inlier_count = 0;
  support.residual_total = 0.0;
  for (const double residual : residuals) {
    if (residual <= max_residual) {
      ++support.inlier_count;
      support.residual_total += residual;
    }
  }
  return support;
}

bool InlierSupportMeasurer::IsBetter(const InlierSupport& a,
                                     const InlierSupport& b) {
  if (a.inlier_count != b.inlier_count) {
    return a.inlier_count > b.inlier_count;
  }
  return a.residual_total < b.residual_total;
}

namespace internal {

size_t RequiredTrials(const size_t inlier_count, const size_t sample_count,
                      const double confidence, const int sample_size) {
  const double nom = 1 - confidence;
  if (nom <= 0) {
    return std::numeric_limits<size_t>::max();
  }

  const double inlier_ratio =
      static_cast<double>(inlier_count) / static_cast<double>(sample_count);
  // Square-and-multiply, as std::pow with an integer exponent used to do.
  double prob_all_inliers = 1;
  double power = inlier_ratio;
  for (int exponent = sample_size; exponent > 0; exponent >>= 1) {
    if (exponent & 1) {
      prob_all_inliers *= power;
    }
    if (exponent > 1) {
      power *= power;
    }
  }
  const double denom = 1 - prob_all_inliers;
  if (denom <= 0) {
    return 1;
  }

  const double num_trials = std::ceil(std::log(nom) / std::log(denom));
  // No finite number of trials reaches the confidence when no sample can be
  // all inliers (the quotient is infinite or NaN). Converting such a value,
  // or one beyond 64 bits, to an integer is undefined, so test it first.
  constexpr double kTwoPow64 = 18446744073709551616.0;
  constexpr size_t kUnreachable = size_t{1} << 63;
  if (!std::isfinite(num_trials) || num_trials >= kTwoPow64) {
    return kUnreachable;
  }
  // Only a confidence below 0, which the options check rejects, gives a
  // negative count.
  if (num_trials < 0) {
    return 0;
  }
  return static_cast<size_t>(num_trials);
}

}  // namespace internal
}  // namespace zephal
