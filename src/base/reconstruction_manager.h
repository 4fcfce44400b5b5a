#ifndef ZEPHAL_BASE_RECONSTRUCTION_MANAGER_H_
#define ZEPHAL_BASE_RECONSTRUCTION_MANAGER_H_

// The models of one mapping run, by index: the reconstruction loop adds one
// per model it starts and deletes the ones it discards; the index of a kept
// model is the second number of its result file names.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/reconstruction.h"

namespace zephal {

class ReconstructionManager {
 public:
  size_t Size() const { return reconstructions_.size(); }

  // Throws std::out_of_range for an index at or past Size().
  const Reconstruction& Get(size_t idx) const;
  Reconstruction& Get(size_t idx);

  // Appends an empty model and returns its index.
  size_t Add();

  // Frees the model at `idx`; the later ones move down by one index.
  void Delete(size_t idx);

  void Clear() { reconstructions_.clear(); }

  // Appends the model read from the three text files in `path` and returns
  // its index. A folder that cannot be read adds nothing and throws the
  // reader's error.
  size_t Read(const std::string& path);

  // Writes the run's options into the file it is given (the option manager
  // lives above the scene model, so it comes in as a writer).
  using OptionsWriter = std::function<void(const std::string& ini_path)>;

  // Writes every model in the three-file text layout into the subfolder of
  // `path` named by its index ("0", "1", ...), creating it when missing, and
  // with a writer the options into "project.ini" beside them.
  void Write(const std::string& path,
             const OptionsWriter& write_options = nullptr) const;

 private:
  // Each model in its own allocation, so references stay valid while models
  // are added and deleted.
  std::vector<std::unique_ptr<Reconstruction>> reconstructions_;
};

}  // namespace zephal

#endif  // ZEPHAL_BASE_RECONSTRUCTION_MANAGER_H_
