#ifndef ZEPHAL_OPTIM_SAMPLER_H_
#define ZEPHAL_OPTIM_SAMPLER_H_

// The choice of the minimal sample of each robust-estimation trial. A sampler
// is initialised with the number of correspondences and then hands out one
// sample of indices per trial; `SampleXY` turns it into the two lists of
// sampled correspondences.

#include <glog/logging.h>

#include <cstddef>
#include <vector>

namespace zephal {

class Sampler {
 public:
  virtual ~Sampler() = default;

  // Prepares the sampler for a list of `total_num_samples` correspondences and
  // restarts its sequence.
  virtual void Initialize(size_t total_num_samples) = 0;

  // How many different samples the sampler can deliver for the current list.
  virtual size_t MaxNumSamples() = 0;

  // The indices of the next sample.
  virtual std::vector<size_t> Sample() = 0;

  // Fills the caller's buffers, already sized to the sample size, with the
  // correspondences of the next sample.
  template <typename X_t, typename Y_t>
  void SampleXY(const X_t& X, const Y_t& Y, X_t* X_rand, Y_t* Y_rand);
};

template <typename X_t, typename Y_t>
void Sampler::SampleXY(const X_t& X, const Y_t& Y, X_t* X_rand, Y_t* Y_rand) {
  CHECK_EQ(X.size(), Y.size());
  CHECK_EQ(X_rand->size(), Y_rand->size());
  const std::vector<size_t> indices = Sample();
  CHECK_LE(X_rand->size(), indices.size());
  for (size_t i = 0; i < X_rand->size(); ++i) {
    (*X_rand)[i] = X[indices[i]];
    (*Y_rand)[i] = Y[indices[i]];
  }
}

}  // namespace zephal

#endif  // ZEPHAL_OPTIM_SAMPLER_H_
