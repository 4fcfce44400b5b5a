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
//
// What the gate before a read costs (gui/scene_check.h: a PLY's layout
// walked, then a trial read in a process of its own): ReadSceneFile beside
// the same read without the gate (ReadOpenedSceneFile) and osgDB's plain
// read, in the same run, of a dense product of real size, a binary PLY
// mesh of n x n squares, and of the same scene as an OSGB result.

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
#include "util/file_opening.h"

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
BENCHMARK(BM_GuardedReadOfPagedChild)->Arg(1)->Arg(1000);

// A binary PLY mesh of `squares` x `squares` squares, two triangles each,
// with a colour per vertex, as the dense program writes its products.
std::string WritePlyMesh(const std::string& path, int squares) {
  const int side = squares + 1;
  std::ofstream mesh(path, std::ios::binary);
  mesh << "ply\nformat binary_little_endian 1.0\nelement vertex " << side * side
       << "\nproperty float x\nproperty float y\nproperty float z\n"
          "property uchar red\nproperty uchar green\nproperty uchar blue\n"
          "element face "
       << 2 * squares * squares
       << "\nproperty list uchar int vertex_indices\nend_header\n";
  for (int i = 0; i < side * side; ++i) {
    const float xyz[3] = {static_cast<float>(i % side),
                          static_cast<float>(i / side),
                          static_cast<float>((i * 7) % 13) / 13};
    mesh.write(reinterpret_cast<const char*>(xyz), sizeof(xyz));
    const unsigned char colour[3] = {static_cast<unsigned char>(i),
                                     static_cast<unsigned char>(i / side), 128};
    mesh.write(reinterpret_cast<const char*>(colour), sizeof(colour));
  }
  for (int row = 0; row < squares; ++row) {
    for (int column = 0; column < squares; ++column) {
      const int a = row * side + column;
      const int triangles[2][3] = {{a, a + 1, a + side + 1},
                                   {a, a + side + 1, a + side}};
      for (const auto& triangle : triangles) {
        mesh.put(3);
        mesh.write(reinterpret_cast<const char*>(triangle), sizeof(triangle));
      }
    }
  }
  return path;
}

// The product of `squares` x `squares` squares in the format of `extension`
// (ply, or osgb read from the ply), written once per size.
std::string ProductOf(const std::string& extension, int squares) {
  static const BenchFolder bench_folder("zephal-scene-gate-bench");
  const std::string stem =
      bench_folder.path() + "/product" + std::to_string(squares);
  const std::string path = stem + "." + extension;
  if (std::filesystem::exists(path)) return path;
  const std::string ply = stem + ".ply";
  if (!std::filesystem::exists(ply)) WritePlyMesh(ply, squares);
  if (extension == "osgb") {
    const osg::ref_ptr<osg::Node> scene = osgDB::readRefNodeFile(ply);
    if (scene == nullptr || !osgDB::writeNodeFile(*scene, path)) abort();
  }
  return path;
}

const char* const kProductExtensions[] = {"ply", "osgb"};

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
