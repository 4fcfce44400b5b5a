// What the 3D views' read costs beside osgDB's own read of the same file,
// the reference, in the same run. Every read of ReadSceneFile goes to the
// window's reading processes (gui/scene_read/window/reader_pool.h), which stay
// warm from one read to the next as in the window.
//
// A textured OBJ model in the dense view: ReadSceneFile (the model, its
// material file and its texture each opened under the rule and handed to
// the reader by its descriptor's name) beside osgDB::readNodeFile of the
// same file, which opens them itself. The model is a grid of n x n squares,
// two triangles each, with a texture of 4n x 4n pixels: one square, a grid
// the size of a small dense product, and one of half a million triangles.
//
// And what the rule costs a file that the viewer's database pager loads
// later (a PagedLOD's child, here a scene of n camera squares as the AT
// run's scene has one per photograph): the read that the options of the
// scene's nodes give the pager (the name looked up, the file read as
// ReadSceneFile reads it, the loaded nodes handed the same options) beside
// osgDB's own read of the name, the reference, in the same run.
//
// What the gate costs (gui/scene_read/window/gate.h: the read in a reading
// process, a PLY's layout walked there, the scene handed back): ReadSceneFile
// beside the same read without the gate in this process (ReadOpenedSceneFile)
// and osgDB's plain read, in the same run, of a dense product of real size, a
// binary PLY mesh of n x n squares, and of the same scene as an OSGB
// result.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QString>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <string>

#include "gui/scene_read/reader/read_opened_file.h"
#include "gui/scene_read/window/later_reads.h"
#include "gui/scene_read/window/read_file.h"
#include "scene_bench_files.h"
#include "util/file_opening.h"

namespace zephal {
namespace {

void BM_PlainReadOfTexturedObj(benchmark::State& state) {
  const std::string path = ModelOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const osg::ref_ptr<osg::Node> scene = osgDB::readRefNodeFile(path);
    if (scene == nullptr) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(scene.get());
  }
}
BENCHMARK(BM_PlainReadOfTexturedObj)
    ->Arg(1)
    ->Arg(128)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond);

SceneCheckOptions BenchCheck() {
  SceneCheckOptions check;
  check.program = ZEPHAL_SCENE_CHECK;
  return check;
}

void BM_ReadSceneFileOfTexturedObj(benchmark::State& state) {
  const QString path =
      QString::fromStdString(ModelOf(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    const SceneFileRead read = ReadSceneFile(path, nullptr, BenchCheck());
    if (read.scene == nullptr || !read.refused.empty()) {
      state.SkipWithError("the read failed");
    }
    benchmark::DoNotOptimize(read.scene.get());
  }
}
BENCHMARK(BM_ReadSceneFileOfTexturedObj)
    ->Arg(1)
    ->Arg(128)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond);

void BM_PlainReadOfPagedChild(benchmark::State& state) {
  const std::string path = CamerasOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    osgDB::ReaderWriter::ReadResult child =
        osgDB::Registry::instance()->readNode(path, nullptr, false);
    if (child.getNode() == nullptr) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(child.getNode());
  }
}
BENCHMARK(BM_PlainReadOfPagedChild)
    ->Arg(1)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

void BM_GuardedReadOfPagedChild(benchmark::State& state) {
  const std::string path = CamerasOf(static_cast<int>(state.range(0)));
  SceneCheckOptions check;
  check.program = ZEPHAL_SCENE_CHECK;
  const osg::ref_ptr<osgDB::Options> options =
      LaterReadOptions(nullptr, "", check);
  for (auto _ : state) {
    osgDB::ReaderWriter::ReadResult child =
        osgDB::Registry::instance()->readNode(path, options.get(), false);
    if (child.getNode() == nullptr) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(child.getNode());
  }
}
BENCHMARK(BM_GuardedReadOfPagedChild)
    ->Arg(1)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

// Arguments: the format (0 ply, 1 osgb) and the squares of a side.
std::string ProductPath(const benchmark::State& state) {
  return ProductOf(kProductExtensions[state.range(0)],
                   static_cast<int>(state.range(1)));
}

void BM_PlainReadOfProduct(benchmark::State& state) {
  const std::string path = ProductPath(state);
  for (auto _ : state) {
    const osg::ref_ptr<osg::Node> scene = osgDB::readRefNodeFile(path);
    if (scene == nullptr) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(scene.get());
  }
}

void BM_UngatedReadOfProduct(benchmark::State& state) {
  const std::string path = ProductPath(state);
  for (auto _ : state) {
    std::string reason;
    const int descriptor = OpenFileToRead(path, &reason);
    const SceneFileRead read = ReadOpenedSceneFile(descriptor, path, nullptr);
    if (read.scene == nullptr) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(read.scene.get());
  }
}

void BM_ReadSceneFileOfProduct(benchmark::State& state) {
  const QString path = QString::fromStdString(ProductPath(state));
  for (auto _ : state) {
    const SceneFileRead read = ReadSceneFile(path, nullptr, BenchCheck());
    if (read.scene == nullptr) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(read.scene.get());
  }
}

// Each format: a product of 2 x 2 squares, and one of 1024 x 1024 (two
// million triangles).
void ProductArgs(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgsProduct({{0, 1}, {2, 1024}})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PlainReadOfProduct)->Apply(ProductArgs);
BENCHMARK(BM_UngatedReadOfProduct)->Apply(ProductArgs);
BENCHMARK(BM_ReadSceneFileOfProduct)->Apply(ProductArgs);

}  // namespace
}  // namespace zephal
