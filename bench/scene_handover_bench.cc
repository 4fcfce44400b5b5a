// What the hand-over of a read from the reading program to the window
// costs (gui/scene_read/window/handover.h): the program takes the plain data
// out of the scene, checks it and writes it into a sealed file in memory; the
// window reads it, checks it again and builds its own scene from it. Measured
// apart (write, read) and together, beside osgDB's plain read of the same
// scene written as OSGB, the reference, in the same run: a coloured mesh
// of n x n squares, two triangles each, with a normal and a colour per
// vertex as OpenSceneGraph's PLY reader gives them, of 2 x 2 squares and
// of 1024 x 1024 (two million triangles).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <osg/Geode>
#include <osg/Geometry>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>
#include <string>

#include "bench_folder.h"
#include "gui/scene_read/reader/handover_write.h"
#include "gui/scene_read/window/handover.h"

namespace zephal {
namespace {

osg::ref_ptr<osg::Node> ColouredMesh(int squares) {
  const int side = squares + 1;
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
  corners->reserve(side * side);
  normals->reserve(side * side);
  colours->reserve(side * side);
  for (int i = 0; i < side * side; ++i) {
    corners->push_back({static_cast<float>(i % side),
                        static_cast<float>(i / side),
                        static_cast<float>((i * 7) % 13) / 13});
    normals->push_back({0, 0, 1});
    colours->push_back({static_cast<float>(i % 256) / 255,
                        static_cast<float>((i / side) % 256) / 255, 0.5f, 1});
  }
  osg::ref_ptr<osg::DrawElementsUInt> triangles =
      new osg::DrawElementsUInt(GL_TRIANGLES);
  triangles->reserve(6 * squares * squares);
  for (int row = 0; row < squares; ++row) {
    for (int column = 0; column < squares; ++column) {
      const GLuint a = row * side + column;
      for (const GLuint corner :
           {a, a + 1, a + side + 1, a, a + side + 1, a + side}) {
        triangles->push_back(corner);
      }
    }
  }
  osg::ref_ptr<osg::Geometry> mesh = new osg::Geometry;
  mesh->setVertexArray(corners.get());
  mesh->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
  mesh->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
  mesh->addPrimitiveSet(triangles.get());
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(mesh.get());
  return geode;
}

// The mesh of `squares` x `squares` squares as read from its OSGB file,
// written once per size; the file's path in `path`.
osg::ref_ptr<osg::Node> MeshOf(int squares, std::string* path) {
  static const BenchFolder bench_folder("zephal-handover-bench");
  *path = bench_folder.path() + "/mesh" + std::to_string(squares) + ".osgb";
  if (!std::filesystem::exists(*path) &&
      !osgDB::writeNodeFile(*ColouredMesh(squares), *path)) {
    std::abort();
  }
  osg::ref_ptr<osg::Node> scene = osgDB::readRefNodeFile(*path);
  if (scene == nullptr) std::abort();
  return scene;
}

void BM_PlainReadOfOsgbMesh(benchmark::State& state) {
  std::string path;
  MeshOf(static_cast<int>(state.range(0)), &path);
  for (auto _ : state) {
    const osg::ref_ptr<osg::Node> scene = osgDB::readRefNodeFile(path);
    if (scene == nullptr) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(scene.get());
  }
}

// A hand-over of the mesh, written.
int WrittenHandover(const SceneFileRead& read, benchmark::State& state) {
  const int file = MakeSceneHandoverFile();
  if (file < 0 || !WriteSceneHandover(file, read)) {
    state.SkipWithError("the hand-over was not written");
  }
  return file;
}

void BM_WriteHandoverOfMesh(benchmark::State& state) {
  std::string path;
  SceneFileRead read;
  read.scene = MeshOf(static_cast<int>(state.range(0)), &path);
  for (auto _ : state) {
    const int file = WrittenHandover(read, state);
    state.PauseTiming();
    close(file);
    state.ResumeTiming();
  }
}

void BM_ReadHandoverOfMesh(benchmark::State& state) {
  std::string path;
  SceneFileRead read;
  read.scene = MeshOf(static_cast<int>(state.range(0)), &path);
  const int file = WrittenHandover(read, state);
  for (auto _ : state) {
    const SceneFileRead handed = ReadSceneHandover(file);
    if (handed.scene == nullptr) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(handed.scene.get());
  }
  close(file);
}

void BM_WriteAndReadHandoverOfMesh(benchmark::State& state) {
  std::string path;
  SceneFileRead read;
  read.scene = MeshOf(static_cast<int>(state.range(0)), &path);
  for (auto _ : state) {
    const int file = WrittenHandover(read, state);
    const SceneFileRead handed = ReadSceneHandover(file);
    close(file);
    if (handed.scene == nullptr) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(handed.scene.get());
  }
}

void MeshArgs(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(2)->Arg(1024)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PlainReadOfOsgbMesh)->Apply(MeshArgs);
BENCHMARK(BM_WriteHandoverOfMesh)->Apply(MeshArgs);
BENCHMARK(BM_ReadHandoverOfMesh)->Apply(MeshArgs);
BENCHMARK(BM_WriteAndReadHandoverOfMesh)->Apply(MeshArgs);

}  // namespace
}  // namespace zephal
