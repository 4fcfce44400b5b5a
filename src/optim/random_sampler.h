#ifndef ZEPHAL_OPTIM_RANDOM_SAMPLER_H_
#define ZEPHAL_OPTIM_RANDOM_SAMPLER_H_

#include <cstddef>
#include <vector>

#include "optim/sampler.h"

namespace zephal {

// Draws samples of k distinct indices uniformly at random from the calling
// thread's engine, without limit on their number. Each sample reshuffles the
// order the previous one left, so samples are independent but never contain
// a repeated index. With `print_samples`, every sample is printed on one
// line ("4,0,2,").
class RandomSampler : public Sampler {
 public:
  explicit RandomSampler(size_t num_samples, bool print_samples = false);

  void Initialize(size_t total_num_samples) override;
  size_t MaxNumSamples() override;
  std::vector<size_t> Sample() override;

 private:
  const size_t num_samples_;
  const bool print_samples_;
  std::vector<size_t> sample_idxs_;
};

}  // namespace zephal

#endif  // ZEPHAL_OPTIM_RANDOM_SAMPLER_H_
