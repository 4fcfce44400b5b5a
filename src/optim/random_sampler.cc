/*
 * Draws index samples by partially shuffling a persistent list of all indices: Initialize fills it
 * with 0 to n-1, and each Sample shuffles the first k places of the order the previous call left,
 * then copies them out.
 */
#include "optim/random_sampler.h"

#include <cstdio>
#include <limits>
#include <numeric>
#include <string>

#include "optim/random.h"

namespace zephal {
namespace {

void PrintSample(const std::vector<size_t>& sample) {
  // One write per sample keeps lines whole when several threads print.
  std::string line;
  for (const size_t index : sample) {
    line += std::to_string(static_cast<int>(index));
    line += ',';
  }
  line += '\n';
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

RandomSampler::RandomSampler(const size_t num_samples, const bool print_samples)
    : num_samples_(num_samples), print_samples_(print_samples) {}

void RandomSampler::Initialize(const size_t total_num_samples) {
  CHECK_LE(num_samples_, total_num_samples);
  sample_idxs_.resize(total_num_samples);
  std::iota(sample_idxs_.begin(), sample_idxs_.end(), 0);
}

size_t RandomSampler::MaxNumSamples() {
  return std::numeric_limits<size_t>::max();
}

std::vector<size_t> RandomSampler::Sample() {
  // Swaps only permute the list, so it holds each index exactly once and a sample never repeats
  // one.
  Shuffle(static_cast<uint32_t>(num_samples_), &sample_idxs_);
  std::vector<size_t> sampled_idxs(sample_idxs_.begin(),
                                   sample_idxs_.begin() + num_samples_);
  if (print_samples_) {
    PrintSample(sampled_idxs);
  }
  return sampled_idxs;
}

}  // namespace zephal
