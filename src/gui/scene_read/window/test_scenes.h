#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_TEST_SCENES_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_TEST_SCENES_H_

// Scenes for the tests of the 3D views' reads. Header only: for tests.

#include <cstdlib>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/PagedLOD>
#include <osg/ref_ptr>
#include <osgDB/WriteFile>
#include <sstream>
#include <string>

namespace zephal {

// One triangle in a group, drawn with DrawArrays as the engine's scene
// draws.
inline osg::ref_ptr<osg::Group> Triangle() {
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
  corners->push_back({0, 0, 0});
  corners->push_back({1, 0, 0});
  corners->push_back({0, 1, 0});
  osg::ref_ptr<osg::Geometry> triangle = new osg::Geometry;
  triangle->setVertexArray(corners.get());
  triangle->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(triangle.get());
  osg::ref_ptr<osg::Group> group = new osg::Group;
  group->addChild(geode.get());
  return group;
}

// A unit square's four corners in the z = 0 plane, each with its texture
// coordinates, and no primitive yet.
inline osg::ref_ptr<osg::Geometry> TexturedUnitSquare() {
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec2Array> texture_coordinates = new osg::Vec2Array;
  for (int i = 0; i < 4; ++i) {
    corners->push_back(
        {static_cast<float>(i % 2), static_cast<float>(i / 2), 0});
    texture_coordinates->push_back(
        {static_cast<float>(i % 2), static_cast<float>(i / 2)});
  }
  osg::ref_ptr<osg::Geometry> square = new osg::Geometry;
  square->setVertexArray(corners.get());
  square->setTexCoordArray(0, texture_coordinates.get(),
                           osg::Array::BIND_PER_VERTEX);
  return square;
}

// A grid of `side` x `side` squares, two triangles each, as a dense product
// holds it, in the PLY format `format`.
inline std::string PlyGrid(const std::string& format, int side) {
  const int corners = (side + 1) * (side + 1);
  std::ostringstream mesh;
  mesh << "ply\nformat " << format << " 1.0\nelement vertex " << corners
       << "\nproperty float x\nproperty float y\nproperty float z\n"
       << "element face " << 2 * side * side
       << "\nproperty list uchar int vertex_indices\nend_header\n";
  const bool binary = format != "ascii";
  for (int i = 0; i < corners; ++i) {
    const float xyz[3] = {static_cast<float>(i % (side + 1)),
                          static_cast<float>(i / (side + 1)), 0.25f};
    if (binary) {
      mesh.write(reinterpret_cast<const char*>(xyz), sizeof(xyz));
    } else {
      mesh << xyz[0] << ' ' << xyz[1] << ' ' << xyz[2] << '\n';
    }
  }
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      const int a = row * (side + 1) + column;
      const int triangles[2][3] = {{a, a + 1, a + side + 2},
                                   {a, a + side + 2, a + side + 1}};
      for (const auto& triangle : triangles) {
        if (binary) {
          mesh.put(3);
          mesh.write(reinterpret_cast<const char*>(triangle), sizeof(triangle));
        } else {
          mesh << "3 " << triangle[0] << ' ' << triangle[1] << ' '
               << triangle[2] << '\n';
        }
      }
    }
  }
  return mesh.str();
}

// Writes at `path` a scene that nests `groups` groups one in another, the
// innermost holding a PagedLOD, as a tile product names its finer tiles:
// a triangle's geode drawn from everywhere, and the file `child` (a name
// beside `path`) loaded from everywhere. The PagedLOD lies `groups` levels
// below the root, the triangle two deeper, and what the pager loads one
// deeper than the PagedLOD.
inline bool WritePagedScene(const std::string& path, int groups,
                            const std::string& child) {
  osg::ref_ptr<osg::Geode> coarse = new osg::Geode;
  coarse->addDrawable(Triangle()->getChild(0)->asGeode()->getDrawable(0));
  osg::ref_ptr<osg::PagedLOD> paged = new osg::PagedLOD;
  paged->addChild(coarse.get(), 0, 1e7);
  paged->setFileName(1, child);
  paged->setRange(1, 0, 1e7);
  osg::ref_ptr<osg::Node> scene = paged;
  for (int level = 0; level < groups; ++level) {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->addChild(scene.get());
    scene = group;
  }
  return osgDB::writeNodeFile(*scene, path);
}

// $TMPDIR set to `folder` while it lives, so that what a test's reads
// leave there is told apart from what the tests beside it leave.
class TemporaryFolderAs {
 public:
  explicit TemporaryFolderAs(const std::string& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolderAs() {
    if (old_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", old_.c_str(), 1);
    }
  }
  TemporaryFolderAs(const TemporaryFolderAs&) = delete;
  TemporaryFolderAs& operator=(const TemporaryFolderAs&) = delete;

 private:
  std::string old_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_TEST_SCENES_H_
