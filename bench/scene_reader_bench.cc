// What the 3D views' reading process (gui/scene_read/window/reader_process.h)
// takes for a sound file of each format, the figures its limits rest on
// (gui/scene_read/shared/read_budget.h): the memory it took beyond what it held
// at rest, for each byte of the file (counter memory_per_file_byte, beside
// allowed_per_file_byte, what the read was allowed), and the longest
// processor time it went without reading, writing or taking memory
// anew (quiet_cpu_ms, beside the allowance quiet_allowed_ms), as the
// window samples them. Products of n x n squares: binary PLY with colours,
// the same as OSGB, a textured OBJ model.
//
// The same for sound products that hold more than their sizes tell
// (pictures inside, compressed streams, many objects:
// BM_WhatAReaderTakesInside), with osgDB's own read of each file in this
// process beside it (BM_PlainReadInside: its time, and the memory it took,
// memory_per_file_byte).
//
// The same for OBJ models of each shape (BM_WhatAnObjReaderTakes), with
// the model's faces, corners and vertices as counters, the figures of what
// an OBJ model's read may take for what it holds.
//
// How long the reading process takes to release a scene whose geodes
// share one geometry once it has handed it over (BM_ReleaseScene), beside
// OpenSceneGraph's own release of the same scene (BM_PlainRelease).
//
// And how long a cancelled read takes to return, from the cancel to the
// return of ReadSceneFile (manual time), in the middle of the read of a
// PLY product of two million triangles.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <osgDB/FileNameUtils>
#include <osgDB/ReadFile>
#include <sstream>
#include <string>
#include <thread>

#include "gui/scene_read/shared/read_budget.h"
#include "gui/scene_read/shared/scene_counts.h"
#include "gui/scene_read/shared/scene_release.h"
#include "gui/scene_read/window/gate.h"
#include "gui/scene_read/window/handover.h"
#include "gui/scene_read/window/read_file.h"
#include "gui/scene_read/window/reader_process.h"
#include "scene_bench_files.h"
#include "util/file_opening.h"

namespace zephal {
namespace {

// Arguments: the format (0 ply, 1 osgb, 2 obj) and the squares of a side.
std::string FileOf(const benchmark::State& state) {
  const int squares = static_cast<int>(state.range(1));
  switch (state.range(0)) {
    case 0:
      return ProductOf("ply", squares);
    case 1:
      return ProductOf("osgb", squares);
    default:
      return ModelOf(squares);
  }
}

// Reads the file at `path` in a reading process of its own for each
// iteration of `state`, and counts what it took beside what it was allowed.
void MeasureRead(benchmark::State& state, const std::string& path) {
  std::string error;
  const std::unique_ptr<SceneReaderProcess> process =
      SceneReaderProcess::Start(ZEPHAL_SCENE_CHECK, &error);
  if (process == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::string reason;
  const int file = OpenFileToRead(path, &reason);
  if (file < 0) {
    state.SkipWithError(reason.c_str());
    return;
  }
  const SceneReaderLimits limits = ReaderLimitsOf(file, path);
  int64_t memory_taken = 0;
  int64_t memory_allowed = 0;
  int64_t quiet_ms = 0;
  for (auto _ : state) {
    SceneReadRequest request;
    request.file = path;
    request.file_descriptor = file;
    request.handover_descriptor = MakeSceneHandoverFile();
    const SceneReaderOutcome outcome = process->Read(request, limits, nullptr);
    close(request.handover_descriptor);
    if (outcome.kind != SceneReaderOutcome::Kind::kAnswered ||
        outcome.code != 0) {
      state.SkipWithError("the read failed");
      break;
    }
    memory_taken = std::max(memory_taken, outcome.memory_taken);
    memory_allowed = outcome.memory_allowed;
    quiet_ms = std::max(quiet_ms, outcome.longest_quiet_cpu_ms);
  }
  close(file);
  const double bytes = static_cast<double>(limits.file_bytes);
  state.counters["memory_per_file_byte"] = memory_taken / bytes;
  state.counters["allowed_per_file_byte"] = memory_allowed / bytes;
  state.counters["quiet_cpu_ms"] = static_cast<double>(quiet_ms);
  state.counters["quiet_allowed_ms"] = static_cast<double>(limits.stall_cpu_ms);
  state.counters["memory_taken_mb"] =
      static_cast<double>(memory_taken) / (1 << 20);
}

void BM_WhatAReaderTakes(benchmark::State& state) {
  MeasureRead(state, FileOf(state));
}
BENCHMARK(BM_WhatAReaderTakes)
    ->ArgsProduct({{0, 1, 2}, {256, 1024}})
    ->Unit(benchmark::kMillisecond);

// The OBJ models of BM_WhatAnObjReaderTakes, by their shapes.
const char* const kObjShapes[] = {
    "short-faces-2000000", "quads-700",     "normals-700",   "textured-1024",
    "pentagons-4000",      "decagons-2000", "mixed-140-500", "objects-45000"};

// A grid of `side` x `side` squares as an OBJ model: quads, or two
// triangles each with their corners' normals.
std::string ObjGrid(int side, bool quads) {
  std::ostringstream model;
  for (int row = 0; row <= side; ++row) {
    for (int column = 0; column <= side; ++column) {
      model << "v " << column << ' ' << row << " 0\n";
      if (!quads) model << "vn 0 0 1\n";
    }
  }
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      const int a = row * (side + 1) + column + 1;
      const int b = a + side + 1;
      if (quads) {
        model << "f " << a << ' ' << a + 1 << ' ' << b + 1 << ' ' << b << '\n';
        continue;
      }
      const int triangles[2][3] = {{a, a + 1, b + 1}, {a, b + 1, b}};
      for (const auto& triangle : triangles) {
        model << 'f';
        for (const int corner : triangle) {
          model << ' ' << corner << "//" << corner;
        }
        model << '\n';
      }
    }
  }
  return model.str();
}

// `count` polygons of `corners` corners each, side by side.
std::string ObjPolygons(int count, int corners) {
  std::ostringstream model;
  for (int i = 0; i < count; ++i) {
    for (int corner = 0; corner < corners; ++corner) {
      const double angle = 6.283185307 * corner / corners;
      model << "v " << i % 100 * 3 + std::cos(angle) << ' '
            << i / 100 * 3 + std::sin(angle) << " 0\n";
    }
    model << 'f';
    for (int corner = -corners; corner < 0; ++corner) model << ' ' << corner;
    model << '\n';
  }
  return model.str();
}

// A grid of `side` x `side` squares, two triangles each, with `count`
// pentagons beside it.
std::string ObjMixed(int side, int count) {
  std::ostringstream model;
  for (int row = 0; row <= side; ++row) {
    for (int column = 0; column <= side; ++column) {
      model << "v " << column << ' ' << row << " 0\n";
    }
  }
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      const int a = row * (side + 1) + column + 1;
      const int b = a + side + 1;
      model << "f " << a << ' ' << a + 1 << ' ' << b + 1 << "\nf " << a << ' '
            << b + 1 << ' ' << b << '\n';
    }
  }
  return model.str() + ObjPolygons(count, 5);
}

// The OBJ model of the shape `index` of kObjShapes, written once.
std::string ObjShape(int index) {
  static const BenchFolder bench_folder("zephal-obj-bench");
  const std::string name = kObjShapes[index];
  if (name.rfind("textured", 0) == 0) return ModelOf(1024);
  const std::string path = bench_folder.path() + "/" + name + ".obj";
  if (std::filesystem::exists(path)) return path;
  bool written = true;
  std::string text;
  if (name.rfind("short-faces", 0) == 0) {
    written = WriteObjOfShortFaceLines(path, 2000000);
  } else if (name.rfind("objects", 0) == 0) {
    written = WriteObjOfObjects(path, 45000);
  } else if (name.rfind("quads", 0) == 0) {
    text = ObjGrid(700, true);
  } else if (name.rfind("normals", 0) == 0) {
    text = ObjGrid(700, false);
  } else if (name.rfind("mixed", 0) == 0) {
    text = ObjMixed(140, 500);
  } else if (name.rfind("pentagons", 0) == 0) {
    text = ObjPolygons(4000, 5);
  } else {
    text = ObjPolygons(2000, 10);
  }
  if (!text.empty()) {
    std::ofstream model(path);
    model << text;
    model.close();
    written = static_cast<bool>(model);
  }
  if (!written) abort();
  return path;
}

void BM_WhatAnObjReaderTakes(benchmark::State& state) {
  const std::string path = ObjShape(static_cast<int>(state.range(0)));
  state.SetLabel(kObjShapes[state.range(0)]);
  MeasureRead(state, path);
  std::string reason;
  const int file = OpenFileToRead(path, &reason);
  const ObjCounts counts = CountObjModel(file);
  close(file);
  state.counters["faces"] = static_cast<double>(counts.faces);
  state.counters["corners"] = static_cast<double>(counts.face_corners);
  state.counters["declared"] = static_cast<double>(
      counts.vertices + counts.texture_coordinates + counts.normals);
  state.counters["objects"] = static_cast<double>(counts.objects);
}
BENCHMARK(BM_WhatAnObjReaderTakes)
    ->DenseRange(0, std::size(kObjShapes) - 1)
    ->Unit(benchmark::kMillisecond);

// A scene of 300,000 geodes sharing one triangle's geometry, as read from
// its OSGB file.
osg::ref_ptr<osg::Node> SharedGeometryScene() {
  static const BenchFolder bench_folder("zephal-release-bench");
  const std::string path = bench_folder.path() + "/shared.osgb";
  if (!std::filesystem::exists(path) &&
      !WriteOsgbOfGeodesSharingOneGeometry(path, 300000)) {
    abort();
  }
  return osgDB::readRefNodeFile(path);
}

void BM_ReleaseScene(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    osg::ref_ptr<osg::Node> scene = SharedGeometryScene();
    state.ResumeTiming();
    ReleaseScene(&scene);
  }
}
BENCHMARK(BM_ReleaseScene)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PlainRelease(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    osg::ref_ptr<osg::Node> scene = SharedGeometryScene();
    state.ResumeTiming();
    scene = nullptr;
  }
}
BENCHMARK(BM_PlainRelease)->Unit(benchmark::kMillisecond)->Iterations(2);

// The memory this process holds, not counting the files it maps.
int64_t HeldNow() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) {
      return std::atoll(line.c_str() + 8) * 1024;
    }
  }
  return 0;
}

void BM_WhatAReaderTakesInside(benchmark::State& state) {
  const std::string path = ProductWithInsides(static_cast<int>(state.range(0)));
  state.SetLabel(kProductsWithInsides[state.range(0)]);
  MeasureRead(state, path);
}
BENCHMARK(BM_WhatAReaderTakesInside)
    ->DenseRange(0, std::size(kProductsWithInsides) - 1)
    ->Unit(benchmark::kMillisecond);

void BM_PlainReadInside(benchmark::State& state) {
  const std::string path = ProductWithInsides(static_cast<int>(state.range(0)));
  state.SetLabel(kProductsWithInsides[state.range(0)]);
  int64_t taken = 0;
  for (auto _ : state) {
    // What earlier reads freed would be taken again unseen.
    malloc_trim(0);
    const int64_t before = HeldNow();
    const osg::ref_ptr<osg::Node> scene = osgDB::readRefNodeFile(path);
    taken = std::max(taken, HeldNow() - before);
    if (scene == nullptr) {
      state.SkipWithError("osgDB's read failed");
      break;
    }
  }
  state.counters["taken_mb"] = static_cast<double>(taken) / (1 << 20);
}
BENCHMARK(BM_PlainReadInside)
    ->DenseRange(0, std::size(kProductsWithInsides) - 1)
    ->Unit(benchmark::kMillisecond);

void BM_CancelledRead(benchmark::State& state) {
  const QString path = QString::fromStdString(ProductOf("ply", 1024));
  SceneCheckOptions check;
  check.program = ZEPHAL_SCENE_CHECK;
  for (auto _ : state) {
    SceneReadCancel cancel;
    std::chrono::steady_clock::time_point cancelled;
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancelled = std::chrono::steady_clock::now();
      cancel.Cancel();
    });
    const SceneFileRead read = ReadSceneFile(path, nullptr, check, &cancel);
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    if (!read.cancelled) state.SkipWithError("the read was not cancelled");
    state.SetIterationTime(
        std::chrono::duration<double>(ended - cancelled).count());
  }
}
BENCHMARK(BM_CancelledRead)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephal
