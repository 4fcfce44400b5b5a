#ifndef ZEPHAL_BENCH_SCENE_BENCH_FILES_H_
#define ZEPHAL_BENCH_SCENE_BENCH_FILES_H_

// The scene files of the 3D views' benches, written once per size into a
// private folder of the bench: textured OBJ models, scenes of camera
// squares, and PLY and OSGB products. A file that cannot be written whole
// ends the bench: a figure measured on a file cut short means nothing.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <osg/Geometry>
#include <osg/Image>
#include <osgDB/FileNameUtils>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>
#include <string>

#include "bench_folder.h"
#include "gui/scene_read/shared/read_budget.h"
#include "gui/scene_read/window/gate.h"
#include "gui/scene_read/window/reader_process.h"
#include "gui/scene_read/window/sound_products.h"

namespace zephal {

// Writes the model of `squares` x `squares` squares, its material file and
// its texture into a folder of its own; the model's path.
inline std::string WriteModel(const std::string& folder, int squares) {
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
  model.close();
  if (!model) abort();
  std::ofstream materials(folder + "/model.mtl");
  materials << "newmtl textured\nKd 1 1 1\nmap_Kd texture.png\n";
  materials.close();
  if (!materials) abort();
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
inline std::string ModelOf(int squares) {
  static const BenchFolder bench_folder("zephal-scene-bench");
  const std::string folder =
      bench_folder.path() + "/grid" + std::to_string(squares);
  if (!std::filesystem::exists(folder)) WriteModel(folder, squares);
  return folder + "/model.obj";
}

// A scene of `cameras` camera squares, written once per count; its path.
inline std::string CamerasOf(int cameras) {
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

// A binary PLY mesh of `squares` x `squares` squares, two triangles each,
// with a colour per vertex, as the dense program writes its products.
inline std::string WritePlyMesh(const std::string& path, int squares) {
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
  mesh.close();
  if (!mesh) abort();
  return path;
}

// The product of `squares` x `squares` squares in the format of `extension`
// (ply, or osgb read from the ply), written once per size.
inline std::string ProductOf(const std::string& extension, int squares) {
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

inline const char* const kProductExtensions[] = {"ply", "osgb"};

// Sound products whose readers take more than their sizes tell, at the
// sizes that products have them: the tiles with their pictures inside,
// plain and compressed, a compressed mesh of 2.1 M triangles, 100,000
// small geometries, OBJ models of 20,000 and 45,000 objects.
inline const char* const kProductsWithInsides[] = {"tile-4096.osgb",
                                                   "tile-2x2048.osgb",
                                                   "tile-4x3072x2048.osgb",
                                                   "tile-8192.osgb",
                                                   "tile-4096-zlib.osgb",
                                                   "tile-2x2048-zlib.osgb",
                                                   "tile-4x3072x2048-zlib.osgb",
                                                   "tile-8192-zlib.osgb",
                                                   "mesh-1024-zlib.osgb",
                                                   "geometries-100000.osgb",
                                                   "objects-20000.obj",
                                                   "objects-45000.obj"};

// The product `index` of kProductsWithInsides, written once.
inline std::string ProductWithInsides(int index) {
  static const BenchFolder bench_folder("zephal-scene-insides-bench");
  const std::string name = kProductsWithInsides[index];
  const std::string path = bench_folder.path() + "/" + name;
  if (std::filesystem::exists(path)) return path;
  const bool zlib = name.find("-zlib") != std::string::npos;
  bool written = false;
  if (name.rfind("tile-4096", 0) == 0) {
    written = WriteTileWithPicturesInside(path, 1, 4096, 4096, zlib);
  } else if (name.rfind("tile-2x2048", 0) == 0) {
    written = WriteTileWithPicturesInside(path, 2, 2048, 2048, zlib);
  } else if (name.rfind("tile-4x3072x2048", 0) == 0) {
    written = WriteTileWithPicturesInside(path, 4, 3072, 2048, zlib);
  } else if (name.rfind("tile-8192", 0) == 0) {
    written = WriteTileWithPicturesInside(path, 1, 8192, 8192, zlib);
  } else if (name.rfind("mesh-1024", 0) == 0) {
    written = WriteOsgbMesh(path, 1024, true);
  } else if (name.rfind("geometries-", 0) == 0) {
    written = WriteOsgbOfSmallGeometries(path, 100000);
  } else if (name.rfind("objects-20000", 0) == 0) {
    written = WriteObjOfObjects(path, 20000);
  } else {
    written = WriteObjOfObjects(path, 45000);
  }
  if (!written) abort();
  return path;
}

// What the window lets a read of the file at `path`, open at `file`, take
// before the files it names: as the gate reckons it.
inline SceneReaderLimits ReaderLimitsOf(int file, const std::string& path) {
  const std::string extension = osgDB::getLowerCaseFileExtension(path);
  SceneReaderLimits limits;
  limits.file_bytes = OpenFileBytes(file);
  limits.memory = SceneFileMemory(extension, limits.file_bytes);
  limits.stall_cpu_ms =
      SceneCheckOptions().stall_cpu_ms +
      SceneFileQuietTimeMs(file, extension, limits.file_bytes);
  return limits;
}

}  // namespace zephal

#endif  // ZEPHAL_BENCH_SCENE_BENCH_FILES_H_
