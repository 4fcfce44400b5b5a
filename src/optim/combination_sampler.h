#ifndef ZEPHAL_OPTIM_COMBINATION_SAMPLER_H_
#define ZEPHAL_OPTIM_COMBINATION_SAMPLER_H_

#include <cstddef>
#include <vector>

#include "optim/sampler.h"

namespace zephal {

// Walks through every k-subset of the n indices in lexicographic order, each
// with ascending indices: (0, 1), (0, 2), ..., (n - 2, n - 1) for k = 2, then
// starts again. Used where each subset should be tried at most once (the
// robust triangulation tries each pair of views once).
class CombinationSampler : public Sampler {
 public:
  explicit CombinationSampler(size_t num_samples);

  void Initialize(size_t total_num_samples) override;
  // The number of k-subsets, saturating at the largest size_t.
  size_t MaxNumSamples() override;
  std::vector<size_t> Sample() override;

 private:
  const size_t num_samples_;
  size_t total_num_samples_ = 0;
  // The next subset to hand out, ascending.
  std::vector<size_t> combination_;
};

}  // namespace zephal

#endif  // ZEPHAL_OPTIM_COMBINATION_SAMPLER_H_
