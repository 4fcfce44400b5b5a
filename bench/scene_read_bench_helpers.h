#ifndef ZEPHAL_BENCH_SCENE_READ_BENCH_HELPERS_H_
#define ZEPHAL_BENCH_SCENE_READ_BENCH_HELPERS_H_

// A reading program and the scene file it reads, as the desktop has them,
// for a bench's reads of one file.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "gui/scene_read/window/handover.h"
#include "gui/scene_read/window/reader_process.h"
#include "util/file_opening.h"

namespace zephal {

class BenchSceneRead {
 public:
  // Starts `program` and opens `path`; skips the bench with the reason
  // when either fails.
  BenchSceneRead(benchmark::State& state, const std::string& program,
                 const std::string& path)
      : path_(path) {
    std::string error;
    process_ = SceneReaderProcess::Start(program, &error);
    if (process_ == nullptr) {
      state.SkipWithError(error.c_str());
      return;
    }
    file_ = OpenFileToRead(path, &error);
    if (file_ < 0) state.SkipWithError(error.c_str());
  }
  ~BenchSceneRead() {
    if (file_ >= 0) close(file_);
  }
  BenchSceneRead(const BenchSceneRead&) = delete;
  BenchSceneRead& operator=(const BenchSceneRead&) = delete;

  bool ready() const { return process_ != nullptr && file_ >= 0; }
  int file() const { return file_; }

  // One read of the file within `limits`, handed over as the desktop has
  // it handed over.
  SceneReaderOutcome Read(const SceneReaderLimits& limits) {
    SceneReadRequest request;
    request.file = path_;
    request.file_descriptor = file_;
    request.handover_descriptor = MakeSceneHandoverFile();
    const SceneReaderOutcome outcome = process_->Read(request, limits, nullptr);
    close(request.handover_descriptor);
    return outcome;
  }

 private:
  const std::string path_;
  std::unique_ptr<SceneReaderProcess> process_;
  int file_ = -1;
};

}  // namespace zephal

#endif  // ZEPHAL_BENCH_SCENE_READ_BENCH_HELPERS_H_
