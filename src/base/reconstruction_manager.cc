#include "base/reconstruction_manager.h"

#include <glog/logging.h>

namespace zephal {

const Reconstruction& ReconstructionManager::Get(const size_t idx) const {
  return *reconstructions_.at(idx);
}

Reconstruction& ReconstructionManager::Get(const size_t idx) {
  return *reconstructions_.at(idx);
}

size_t ReconstructionManager::Add() {
  const size_t idx = Size();
  reconstructions_.push_back(std::make_unique<Reconstruction>());
  return idx;
}

void ReconstructionManager::Delete(const size_t idx) {
  CHECK_LT(idx, reconstructions_.size());
  reconstructions_.erase(reconstructions_.begin() + idx);
}

}  // namespace zephal
