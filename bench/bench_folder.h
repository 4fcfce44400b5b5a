#ifndef ZEPHAL_BENCH_BENCH_FOLDER_H_
#define ZEPHAL_BENCH_BENCH_FOLDER_H_

// A new private folder of $TMPDIR (or /tmp) for a benchmark's files,
// removed with all it holds when the program ends.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zephal {

class BenchFolder {
 public:
  // `prefix` names the folder after the bench ("zephal-open-bench").
  explicit BenchFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    path_ =
        std::string(tmp != nullptr ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) std::abort();
  }
  ~BenchFolder() { std::filesystem::remove_all(path_); }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zephal

#endif  // ZEPHAL_BENCH_BENCH_FOLDER_H_
