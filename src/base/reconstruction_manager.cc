/*
 * Keeps the models of a run as a vector of separately allocated reconstructions, addressed by
 * position. Add and Read append a model and return its index, Delete erases one and shifts the
 * later ones down, and Write saves each model into the subfolder named by its current index.
 */
#include "base/reconstruction_manager.h"

#include <glog/logging.h>

#include "base/join_path.h"
#include "base/reconstruction_io.h"
#include "util/misc.h"

namespace zephal {

const Reconstruction& ReconstructionManager::Get(const size_t idx) const {
  return *reconstructions_.at(idx);
}

Reconstruction& ReconstructionManager::Get(const size_t idx) {
  return *reconstructions_.at(idx);
}

// The index is taken before the push, so it is the new last position; on an empty manager the
// first Add returns 0.
size_t ReconstructionManager::Add() {
  const size_t idx = Size();
  reconstructions_.push_back(std::make_unique<Reconstruction>());
  return idx;
}

void ReconstructionManager::Delete(const size_t idx) {
  CHECK_LT(idx, reconstructions_.size());
  reconstructions_.erase(reconstructions_.begin() + idx);
}

size_t ReconstructionManager::Read(const std::string& path) {
  // Read in full before the model is added, so that a failed read leaves no
  // empty model behind.
  auto reconstruction = std::make_unique<Reconstruction>();
  ReadText(path, reconstruction.get());
  reconstructions_.push_back(std::move(reconstruction));
  return reconstructions_.size() - 1;
}

void ReconstructionManager::Write(const std::string& path,
                                  const OptionsWriter& write_options) const {
  for (size_t i = 0; i < reconstructions_.size(); ++i) {
    // Folder names come from current indices, so a Delete before Write changes which folder a
    // later model is written to.
    const std::string reconstruction_path = JoinPath(path, std::to_string(i));
    CreateDirectoryIfMissing(reconstruction_path);
    WriteText(*reconstructions_[i], reconstruction_path);
    if (write_options) {
      write_options(JoinPath(reconstruction_path, "project.ini"));
    }
  }
}

}  // namespace zephal
