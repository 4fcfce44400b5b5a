// What the file rule costs a read of a textured OBJ model in the dense
// view: ReadSceneFile (the model, its material file and its texture each
// opened under the rule, the texture read from a stream, the material file
// through a private name) beside osgDB::readNodeFile of the same file,
// which opens them itself, the reference, in the same run. The model is a
// grid of n x n squares, two triangles each, with a texture of 4n x 4n
// pixels: one square, and a grid the size of a small dense product.
//
// And what the rule costs a file that the viewer's database pager loads
// later (a PagedLOD's child, here a scene of n camera squares as the AT
// run's scene has one per photograph): the read that the options of the
// scene's nodes give the pager (the name looked up, the file read as
// ReadSceneFile reads it, the loaded nodes handed the same options) beside
// osgDB's own read of the name, the reference, in the same run.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QString>
#include <filesystem>
#include <fstream>
#include <osg/Geometry>
#include <osg/Image>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>
#include <string>

#include "bench_folder.h"
#include "gui/scene_file.h"
#include "gui/scene_later_reads.h"

namespace zephal {
namespace {

// Writes the model of `squares` x `squares` squares, its material file and
// its texture into a folder of its own; the model's path.
std::string WriteModel(const std::string& folder, int squares) {
  std::filesystem::create_directory(folder);
  std::ofstream model(folder + "/model.obj");
  model << "mtllib model.mtl\n";
  for (int row = 0; row <= squares; ++row) {
    for (int column = 0; column <= squares; ++column) {
      model << "v " << column << ' ' << row << " 0\n"
            << "vt " << static_cast<double>(column) / squares << ' '
            << static_cast<double>(row) / squares << '\n';
    }
  }
  model << "usemtl textured\n";
  const int side = squares + 1;
  for (int row = 0; row < squares; ++row) {
    for (int column = 0; column < squares; ++column) {
      const int corner = row * side + column + 1;
      model << "f " << corner << '/' << corner << ' ' << corner + 1 << '/'
            << corner + 1 << ' ' << corner + side + 1 << '/'
            << corner + side + 1 << '\n'
            << "f " << corner << '/' << corner << ' ' << corner + side + 1
            << '/' << corner + side + 1 << ' ' << corner + side << '/'
            << corner + side << '\n';
    }
  }
  std::ofstream(folder + "/model.mtl")
      << "newmtl textured\nKd 1 1 1\nmap_Kd texture.png\n";
  osg::ref_ptr<osg::Image> texture = new osg::Image;
  const int pixels = 4 * squares;
  texture->allocateImage(pixels, pixels, 1, GL_RGB, GL_UNSIGNED_BYTE);
  for (int y = 0; y < pixels; ++y) {
    for (int x = 0; x < pixels; ++x) {
      unsigned char* pixel = texture->data(x, y);
      pixel[0] = static_cast<unsigned char>(x);
      pixel[1] = static_cast<unsigned char>(y);
      pixel[2] = static_cast<unsigned char>(x ^ y);
    }
  }
  if (!osgDB::writeImageFile(*texture, folder + "/texture.png")) abort();
  return folder + "/model.obj";
}

// The model of `squares` squares, written once per size.
std::string ModelOf(int squares) {
  static const BenchFolder bench_folder("zephal-scene-bench");
  const std::string folder =
      bench_folder.path() + "/grid" + std::to_string(squares);
  if (!std::filesystem::exists(folder)) WriteModel(folder, squares);
  return folder + "/model.obj";
}

void BM_PlainReadOfTexturedObj(benchmark::State& state) {
  const std::string path = ModelOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const osg::ref_ptr<osg::Node> scene = osgDB::readRefNodeFile(path);
    if (scene == nullptr) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(scene.get());
  }
}
BENCHMARK(BM_PlainReadOfTexturedObj)->Arg(1)->Arg(128);

void BM_ReadSceneFileOfTexturedObj(benchmark::State& state) {
  const QString path =
      QString::fromStdString(ModelOf(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    const SceneFileRead read = ReadSceneFile(path, nullptr);
    if (read.scene == nullptr || !read.refused.empty()) {
      state.SkipWithError("the read failed");
    }
    benchmark::DoNotOptimize(read.scene.get());
  }
}
BENCHMARK(BM_ReadSceneFileOfTexturedObj)->Arg(1)->Arg(128);

// A scene of `cameras` camera squares, written once per count; its path.
std::string CamerasOf(int cameras) {
  static const BenchFolder bench_folder("zephal-paged-bench");
  const std::string path =
      bench_folder.path() + "/child" + std::to_string(cameras) + ".osgb";
  if (std::filesystem::exists(path)) return path;
  osg::ref_ptr<osg::Group> scene = new osg::Group;
  for (int camera = 0; camera < cameras; ++camera) {
    osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
    const float x = static_cast<float>(camera);
    for (const float corner : {0.0f, 1.0f}) {
      corners->push_back({x + corner, 0, 0});
      corners->push_back({x + corner, 1, 0});
    }
    osg::ref_ptr<osg::Geometry> square = new osg::Geometry;
    square->setVertexArray(corners.get());
    square->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLE_STRIP, 0, 4));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName("image" + std::to_string(camera));
    geode->addDrawable(square.get());
    scene->addChild(geode.get());
  }
  if (!osgDB::writeNodeFile(*scene, path)) abort();
  return path;
}

void BM_PlainReadOfPagedChild(benchmark::State& state) {
  const std::string path = CamerasOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    osgDB::ReaderWriter::ReadResult child =
        osgDB::Registry::instance()->readNode(path, nullptr, false);
    if (child.getNode() == nullptr) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(child.getNode());
  }
}
BENCHMARK(BM_PlainReadOfPagedChild)->Arg(1)->Arg(1000);

void BM_GuardedReadOfPagedChild(benchmark::State& state) {
  const std::string path = CamerasOf(static_cast<int>(state.range(0)));
  const osg::ref_ptr<osgDB::Options> options = LaterReadOptions(nullptr, "");
  for (auto _ : state) {
    osgDB::ReaderWriter::ReadResult child =
        osgDB::Registry::instance()->readNode(path, options.get(), false);
    if (child.getNode() == nullptr) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(child.getNode());
  }
}
BENCHMARK(BM_GuardedReadOfPagedChild)->Arg(1)->Arg(1000);

}  // namespace
}  // namespace zephal
