#include "optim/combination_sampler.h"

#include <numeric>

#include "util/math.h"

namespace zephal {

CombinationSampler::CombinationSampler(const size_t num_samples)
    : num_samples_(num_samples) {}

void CombinationSampler::Initialize(const size_t total_num_samples) {
  CHECK_LE(num_samples_, total_num_samples);
  total_num_samples_ = total_num_samples;
  combination_.resize(num_samples_);
  std::iota(combination_.begin(), combination_.end(), 0);
}

size_t CombinationSampler::MaxNumSamples() {
  return BinomialCoefficient(total_num_samples_, num_samples_);
}

std::vector<size_t> CombinationSampler::Sample() {
  std::vector<size_t> sampled_idxs = combination_;

  // Advance to the next subset in lexicographic order: raise the rightmost
  // entry that is below its largest possible value and let the entries after
  // it follow consecutively. After the last subset, start again.
  const size_t k = num_samples_;
  const size_t n = total_num_samples_;
  size_t i = k;
  while (i > 0 && combination_[i - 1] == n - k + i - 1) {
    --i;
  }
  if (i == 0) {
    std::iota(combination_.begin(), combination_.end(), 0);
  } else {
    ++combination_[i - 1];
    std::iota(combination_.begin() + i, combination_.end(),
              combination_[i - 1] + 1);
  }
  return sampled_idxs;
}

}  // namespace zephal
