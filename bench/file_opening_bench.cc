// What the opener's rule costs: a read and a write open of one file through
// OpenFileToRead / OpenFileToWrite (the walk of the path, a descriptor per
// folder, the type checks) beside the plain open(2) of the same path, the
// reference, in the same run. The path is five folders deep, as a project
// folder under a home folder is; each open is closed again.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "util/file_opening.h"

namespace zephal {
namespace {

// A new private folder of $TMPDIR (or /tmp), removed with all it holds when
// the program ends.
class BenchFolder {
 public:
  BenchFolder() {
    const char* tmp = getenv("TMPDIR");
    path_ = std::string(tmp != nullptr ? tmp : "/tmp") +
            "/zephal-open-bench-XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) abort();
  }
  ~BenchFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file five folders below the bench's folder, made once.
const std::string& BenchFile() {
  static const BenchFolder bench_folder;
  static const std::string path = [] {
    std::string folder = bench_folder.path();
    for (const char* part : {"/a", "/b", "/c", "/d", "/e"}) {
      folder += part;
      if (mkdir(folder.c_str(), 0700) != 0) abort();
    }
    const std::string file = folder + "/AT1.log";
    std::ofstream(file) << "Stage 1\n";
    return file;
  }();
  return path;
}

void CloseOrFail(benchmark::State& state, int descriptor) {
  if (descriptor < 0) state.SkipWithError("the open failed");
  close(descriptor);
}

void BM_PlainOpenToRead(benchmark::State& state) {
  const std::string& path = BenchFile();
  for (auto _ : state) {
    CloseOrFail(state, open(path.c_str(), O_RDONLY | O_CLOEXEC));
  }
}
BENCHMARK(BM_PlainOpenToRead);

void BM_OpenFileToRead(benchmark::State& state) {
  const std::string& path = BenchFile();
  std::string reason;
  for (auto _ : state) CloseOrFail(state, OpenFileToRead(path, &reason));
}
BENCHMARK(BM_OpenFileToRead);

void BM_PlainOpenToWrite(benchmark::State& state) {
  const std::string& path = BenchFile();
  for (auto _ : state) {
    CloseOrFail(state, open(path.c_str(),
                            O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  }
}
BENCHMARK(BM_PlainOpenToWrite);

void BM_OpenFileToAppend(benchmark::State& state) {
  const std::string& path = BenchFile();
  std::string reason;
  for (auto _ : state) CloseOrFail(state, OpenFileToAppend(path, &reason));
}
BENCHMARK(BM_OpenFileToAppend);

}  // namespace
}  // namespace zephal
