// Writes the seed corpus of the 3D views' fuzz targets: the AT result's
// scene as the engine writes it (sfm<r>.osgb), and that scene's picture
// rectangles as the dense products' mesh formats hold them: OBJ with its
// material file and STL from OpenSceneGraph's writers, and PLY as the
// project's point writer and as ASCII and binary meshes.
//
// Usage: zephal_fuzz_scene_seeds CORPUS_FOLDER

#include <boost/filesystem.hpp>
#include <cstring>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osgDB/WriteFile>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/ply.h"
#include "engine/mapping_results.h"
#include "seed_files.h"
#include "seed_model.h"

namespace zephal {
namespace {

namespace fs = boost::filesystem;
using fuzz::FileContents;
using fuzz::WriteSeed;

// The corners of every triangle drawn below a node, three by three.
class Triangles : public osg::NodeVisitor {
 public:
  Triangles() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

  void apply(osg::Drawable& drawable) override {
    const osg::Geometry* geometry = drawable.asGeometry();
    const auto* vertices =
        geometry == nullptr
            ? nullptr
            : dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
    if (vertices == nullptr) return;
    for (unsigned int i = 0; i < geometry->getNumPrimitiveSets(); ++i) {
      const auto* arrays =
          dynamic_cast<const osg::DrawArrays*>(geometry->getPrimitiveSet(i));
      if (arrays == nullptr || arrays->getMode() != GL_TRIANGLES) continue;
      for (GLint v = arrays->getFirst();
           v < arrays->getFirst() + arrays->getCount(); ++v) {
        corners.push_back((*vertices)[v]);
      }
    }
  }

  std::vector<osg::Vec3f> corners;
};

std::string PlyMesh(const std::vector<osg::Vec3f>& corners, bool binary) {
  std::ostringstream mesh;
  mesh << "ply\nformat " << (binary ? "binary_little_endian" : "ascii")
       << " 1.0\nelement vertex " << corners.size()
       << "\nproperty float x\nproperty float y\nproperty float z\n"
          "element face "
       << corners.size() / 3
       << "\nproperty list uchar int vertex_indices\nend_header\n";
  for (const osg::Vec3f& corner : corners) {
    if (binary) {
      mesh.write(reinterpret_cast<const char*>(corner.ptr()), 12);
    } else {
      mesh << corner.x() << ' ' << corner.y() << ' ' << corner.z() << '\n';
    }
  }
  for (int face = 0; face < static_cast<int>(corners.size()) / 3; ++face) {
    const int first[3] = {3 * face, 3 * face + 1, 3 * face + 2};
    if (binary) {
      mesh.put(3);
      mesh.write(reinterpret_cast<const char*>(first), sizeof(first));
    } else {
      mesh << "3 " << first[0] << ' ' << first[1] << ' ' << first[2] << '\n';
    }
  }
  return mesh.str();
}

void WriteNode(const osg::Node& node, const fs::path& path) {
  if (!osgDB::writeNodeFile(node, path.string())) {
    throw std::runtime_error("could not write " + path.string());
  }
}

void WriteSeeds(const fs::path& corpus, const fs::path& scratch) {
  Reconstruction model;
  fuzz::BuildSeedModel(&model);
  const osg::ref_ptr<osg::Group> scene = BuildSceneGroup({&model});
  WriteSceneFile(*scene, (scratch / "sfm1.osgb").string());
  WriteSeed(corpus / "scene_osgb", "sfm", FileContents(scratch / "sfm1.osgb"));

  std::vector<PlyPoint> points;
  for (const auto& [point3D_id, point3D] : model.Points3D()) {
    points.push_back({point3D.XYZ(), point3D.Colour()});
  }
  WritePlyPoints((scratch / "points.ply").string(), points);
  WriteSeed(corpus / "scene_ply", "points",
            FileContents(scratch / "points.ply"));
  Triangles triangles;
  scene->accept(triangles);
  if (triangles.corners.empty()) {
    throw std::runtime_error("the seed scene draws no triangles");
  }
  WriteSeed(corpus / "scene_ply", "ascii_mesh",
            PlyMesh(triangles.corners, false));
  WriteSeed(corpus / "scene_ply", "binary_mesh",
            PlyMesh(triangles.corners, true));

  WriteNode(*scene, scratch / "model.stl");
  WriteSeed(corpus / "scene_stl", "model", FileContents(scratch / "model.stl"));
  // The OBJ target reads the model, then its material file, as one input.
  WriteNode(*scene, scratch / "model.obj");
  const fs::path materials = scratch / "model.mtl";
  WriteSeed(
      corpus / "scene_obj", "model",
      FileContents(scratch / "model.obj") + "\n--\n" +
          (fs::exists(materials) ? FileContents(materials) : std::string()));
}

}  // namespace
}  // namespace zephal

int main(int argc, char** argv) {
  return zephal::fuzz::RunSeedWriter(argc, argv, "CORPUS_FOLDER",
                                     &zephal::WriteSeeds);
}
