#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_TEST_SCENES_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_TEST_SCENES_H_

// Scenes for the tests of the 3D views' reads. Header only: for tests.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "gui/scene_read/window/sound_products.h"

namespace zephal {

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

// Two triangles per square of a grid of `side` x `side` squares, by their
// corners' numbers, the corners numbered row by row.
inline std::vector<uint32_t> GridTriangles(int side) {
  std::vector<uint32_t> triangles;
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      const uint32_t a = row * (side + 1) + column;
      const uint32_t b = a + side + 1;
      for (const uint32_t corner : {a, a + 1, b + 1, a, b + 1, b}) {
        triangles.push_back(corner);
      }
    }
  }
  return triangles;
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
