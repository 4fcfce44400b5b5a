// What a read of a scene of many files costs: a product whose root names
// n files through a ProxyNode, each naming n files of a triangle (n = 100:
// 10,101 files of some 540 bytes), and an OBJ model of 1,500 materials each
// naming a 4 x 4 PNG of its own.
//
// BM_DesktopReadOfManyFiles: the desktop's read (ReadSceneFile: the reading
// program, its notes, the window's watch, the hand-over and the window's
// build), with the reading program allowed 1,024 descriptors (the usual
// desktop limit) and as many as this process (the second argument, 0):
// files read (counter `files`, the vertices / 3, or the textures read) and
// refused. Beside it, in the same run, OpenSceneGraph's own read of the
// same file in this process (BM_PlainReadOfManyFiles), the reference.
//
// BM_WatchOfManyFiles: what the window's watch (gui/scene_read/window/
// read_watch.h) costs for each look at the reading process, against the
// files the read met: the processor time of a look (`look_us`) in the read
// of a scene of 1 + n + n^2 files. Beside it, in the same run, the cost of
// a look at a process that holds as many files open
// (BM_WatchOfHeldFiles), what the reading program held by the end of such
// a read when it kept every file it met open.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/Texture>
#include <osgDB/ReadFile>
#include <set>
#include <sstream>
#include <string>

#include "bench_folder.h"
#include "gui/scene_read/shared/read_budget.h"
#include "gui/scene_read/shared/scene_contents_test_helpers.h"
#include "gui/scene_read/window/handover.h"
#include "gui/scene_read/window/read_file.h"
#include "gui/scene_read/window/read_watch.h"
#include "gui/scene_read/window/reader_process.h"
#include "gui/scene_read/window/sound_products.h"
#include "scene_read_bench_helpers.h"
#include "util/file_opening.h"
#include "util/file_writing.h"

namespace zephal {
namespace {

const BenchFolder& Folder() {
  static const BenchFolder folder("zephal-nested-files-bench");
  return folder;
}

// The scene of 1 + `names` + `names`^2 files, written once.
std::string NestedScene(int names) {
  static std::map<int, std::string> written;
  std::string& path = written[names];
  if (path.empty()) {
    const std::string folder =
        Folder().path() + "/nested" + std::to_string(names);
    std::filesystem::create_directories(folder);
    path = WriteSceneOfNestedFiles(folder, names);
    if (path.empty()) std::abort();
  }
  return path;
}

constexpr int kMaterials = 1500;

// The OBJ model of kMaterials textured materials, written once.
std::string TexturedModel() {
  static const std::string path = [] {
    const std::string folder = Folder().path() + "/model";
    std::filesystem::create_directories(folder);
    const std::string model = WriteObjOfTexturedMaterials(folder, kMaterials);
    if (model.empty()) std::abort();
    return model;
  }();
  return path;
}

// The scene of the first argument: n > 0 the nested scene of n names a
// file, 0 the textured model.
std::string SceneOf(const benchmark::State& state) {
  return state.range(0) > 0 ? NestedScene(static_cast<int>(state.range(0)))
                            : TexturedModel();
}

// The files of that scene.
int FilesOf(const benchmark::State& state) {
  const int names = static_cast<int>(state.range(0));
  return names > 0 ? 1 + names + names * names : 2 + kMaterials;
}

// The reading program, allowed `descriptors` open at once (0: as many as
// this process), as a program of its own for the pool of reading processes.
std::string ReaderWithDescriptors(int descriptors) {
  if (descriptors == 0) return ZEPHAL_SCENE_CHECK;
  const std::string script =
      Folder().path() + "/reader" + std::to_string(descriptors);
  if (!std::filesystem::exists(script)) {
    std::ostringstream text;
    text << "#!/bin/sh\nulimit -n " << descriptors << " || exit 1\nexec '"
         << ZEPHAL_SCENE_CHECK << "' \"$@\"\n";
    // A script not written whole would read with another program.
    WriteFileContents(script, text.str());
    if (chmod(script.c_str(), 0700) != 0) {
      throw FileWriteError(script, std::strerror(errno), false);
    }
  }
  return script;
}

// The files read of a scene read: a triangle's each, or a texture's each
// with the model and its material file.
int FilesRead(const benchmark::State& state, osg::Node* scene) {
  if (scene == nullptr) return 0;
  SceneContents read;
  scene->accept(read);
  return state.range(0) > 0 ? static_cast<int>(read.vertices / 3)
                            : 2 + static_cast<int>(read.pictures.size());
}

void BM_DesktopReadOfManyFiles(benchmark::State& state) {
  const QString path = QString::fromStdString(SceneOf(state));
  SceneCheckOptions check;
  try {
    check.program = ReaderWithDescriptors(static_cast<int>(state.range(1)));
  } catch (const FileWriteError& error) {
    state.SkipWithError(error.what());
    return;
  }
  int read = 0;
  size_t refused = 0;
  for (auto _ : state) {
    const SceneFileRead scene = ReadSceneFile(path, nullptr, check);
    if (scene.scene == nullptr) {
      state.SkipWithError(scene.reason.c_str());
      break;
    }
    read = FilesRead(state, scene.scene.get());
    refused = scene.refused.size();
  }
  state.counters["files"] = FilesOf(state);
  state.counters["read"] = read;
  state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_DesktopReadOfManyFiles)
    ->ArgsProduct({{100, 0}, {1024, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_PlainReadOfManyFiles(benchmark::State& state) {
  const std::string path = SceneOf(state);
  int read = 0;
  for (auto _ : state) {
    const osg::ref_ptr<osg::Node> scene = osgDB::readRefNodeFile(path);
    read = FilesRead(state, scene.get());
  }
  state.counters["files"] = FilesOf(state);
  state.counters["read"] = read;
}
BENCHMARK(BM_PlainReadOfManyFiles)
    ->Arg(100)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_WatchOfManyFiles(benchmark::State& state) {
  BenchSceneRead read(state, ZEPHAL_SCENE_CHECK, SceneOf(state));
  if (!read.ready()) return;
  SceneReaderLimits limits;
  limits.file_bytes = OpenFileBytes(read.file());
  limits.memory = int64_t{1} << 30;
  limits.stall_cpu_ms = 60000;
  int64_t samples = 0;
  int64_t sampling_ns = 0;
  for (auto _ : state) {
    const SceneReaderOutcome outcome = read.Read(limits);
    if (outcome.kind != SceneReaderOutcome::Kind::kAnswered) {
      state.SkipWithError("the read failed");
      break;
    }
    samples += outcome.samples;
    sampling_ns += outcome.sampling_cpu_ns;
  }
  state.counters["files"] = FilesOf(state);
  state.counters["looks"] = static_cast<double>(samples);
  state.counters["look_us"] =
      samples > 0 ? sampling_ns / 1000.0 / samples : 0.0;
}
BENCHMARK(BM_WatchOfManyFiles)
    ->Arg(10)
    ->Arg(31)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_WatchOfHeldFiles(benchmark::State& state) {
  const int held = FilesOf(state);
  const std::string path = NestedScene(10);
  const pid_t holder = fork();
  if (holder == 0) {
    for (int i = 0; i < held; ++i) {
      if (open(path.c_str(), O_RDONLY | O_CLOEXEC) < 0) _exit(1);
    }
    pause();
    _exit(0);
  }
  // Until the process holds them all.
  const std::string listing = "/proc/" + std::to_string(holder) + "/fd";
  while (std::distance(std::filesystem::directory_iterator(listing),
                       std::filesystem::directory_iterator()) < held) {
    usleep(1000);
  }
  SceneReadWatch watch(holder, int64_t{1} << 30, 0, 60000, int64_t{1} << 40);
  for (auto _ : state) watch.Sample();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  state.counters["files"] = held;
  state.counters["look_us"] =
      watch.sampling_cpu_ns() / 1000.0 / watch.samples();
}
BENCHMARK(BM_WatchOfHeldFiles)
    ->Arg(10)
    ->Arg(31)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zephal
