// What the opener's rule costs: a read and a write open of one file through
// OpenFileToRead / OpenFileToWrite (the walk of the path, a descriptor per
// folder, the type checks) beside the plain open(2) of the same path, the
// reference, in the same run. The path is five folders deep, as a project
// folder under a home folder is; each open is closed again.
//
// The look at another user's file in a shared folder (MayWriteWalkedFile,
// which every open to write and every save makes) is measured alone, on
// the walked file: of the writer's own file, and of another user's file
// (root only), which costs a look at the folder too. A save
// (ReplaceFileContents) is measured beside a plain one of the same bytes:
// a new file beside it, written, flushed and renamed over it, the folder
// flushed.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "bench_folder.h"
#include "util/file_opening.h"
#include "util/file_writing.h"

namespace zephal {
namespace {

// A file five folders below the bench's folder, made once.
const std::string& BenchFile() {
  static const BenchFolder bench_folder("zephal-open-bench");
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

void BM_PlainOpenToWriteFromItsStart(benchmark::State& state) {
  const std::string& path = BenchFile();
  for (auto _ : state) {
    CloseOrFail(state, open(path.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  }
}
BENCHMARK(BM_PlainOpenToWriteFromItsStart);

void BM_OpenFileToWrite(benchmark::State& state) {
  const std::string& path = BenchFile();
  std::string reason;
  for (auto _ : state) CloseOrFail(state, OpenFileToWrite(path, &reason));
}
BENCHMARK(BM_OpenFileToWrite);

// The look at the file the walk ended at; `others` makes the file another
// user's first.
void LookAtWalkedFile(benchmark::State& state, bool others) {
  const std::string path = BenchFile() + ".look";
  std::ofstream(path) << "x";
  if (others && chown(path.c_str(), 4321, 4321) != 0) {
    state.SkipWithError("only root may give a file to another user");
    return;
  }
  WalkedPath walked;
  std::string reason;
  if (!WalkToFile(path, &walked, &reason)) {
    state.SkipWithError("the walk failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(MayWriteWalkedFile(walked, &reason));
  }
}

void BM_LookAtOwnFile(benchmark::State& state) {
  LookAtWalkedFile(state, false);
}
BENCHMARK(BM_LookAtOwnFile);

void BM_LookAtAnotherUsersFile(benchmark::State& state) {
  LookAtWalkedFile(state, true);
}
BENCHMARK(BM_LookAtAnotherUsersFile);

const std::string kSavedBytes(4096, 's');

void BM_PlainSave(benchmark::State& state) {
  const std::string& path = BenchFile();
  const std::string folder = path.substr(0, path.rfind('/'));
  const std::string new_file = folder + "/.AT1.log.saving";
  for (auto _ : state) {
    const int descriptor =
        open(new_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool saved =
        descriptor >= 0 &&
        write(descriptor, kSavedBytes.data(), kSavedBytes.size()) ==
            static_cast<ssize_t>(kSavedBytes.size()) &&
        fsync(descriptor) == 0 && close(descriptor) == 0 &&
        rename(new_file.c_str(), path.c_str()) == 0;
    const int folder_descriptor =
        open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!saved || folder_descriptor < 0 || fsync(folder_descriptor) != 0) {
      state.SkipWithError("the save failed");
    }
    close(folder_descriptor);
  }
}
BENCHMARK(BM_PlainSave);

void BM_ReplaceFileContents(benchmark::State& state) {
  const std::string& path = BenchFile();
  for (auto _ : state) ReplaceFileContents(path, kSavedBytes);
}
BENCHMARK(BM_ReplaceFileContents);

}  // namespace
}  // namespace zephal
