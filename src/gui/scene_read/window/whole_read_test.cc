// What the engine's AT scenes and the dense products hold comes through the
// desktop's read (the reading program, the hand-over, the window's build)
// whole: every node, name, transform, paged child, array, primitive set,
// state and texture's pixels as osgDB's own read of the file has them.
// What the views do not draw is left out and named once.

#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <osg/Fog>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LOD>
#include <osg/LineWidth>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/NodeVisitor>
#include <osg/PagedLOD>
#include <osg/Point>
#include <osg/ShapeDrawable>
#include <osg/TexEnv>
#include <osg/Texture2D>
#include <osg/io_utils>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>
#include <sstream>
#include <string>
#include <vector>

#include "base/scene_geodes.h"
#include "gui/scene_read/window/read_file.h"
#include "gui/scene_read/window/test_scenes.h"
#include "testing/synthetic_reconstruction.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// A short fingerprint of bytes (FNV-1a).
uint64_t Fingerprint(const void* data, size_t size) {
  // Starting value of the hash, which is also what zero bytes give.
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) {
    // XOR each byte in before multiplying, the FNV-1a order. Unsigned overflow wraps modulo 2^64,
    // so long inputs are well defined.
    hash = (hash ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
  }
  return hash;
}

// Library and class name joined, so a Geode prints as "osg::Geode". A subclass from another
// library prints differently even when its data matches.
std::string KindOf(const osg::Object& object) {
  return std::string(object.libraryName()) + "::" + object.className();
}

// Everything the views draw of a scene, as text, a line per node.
class SceneText : public osg::NodeVisitor {
 public:
  // Every child is visited, not only those a LOD or switch would draw now. A paged node's children
  // that are not loaded are absent and show up only through their file names in Lod.
  SceneText() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

  // Writes one line per node, drawables included, indented two spaces per level, so the text shows
  // the tree's shape as well as its content. Two scenes compare equal only if their nodes match in
  // order, depth and every printed field.
  void apply(osg::Node& node) override {
    text_ << std::string(2 * depth_, ' ') << KindOf(node) << " \""
          << node.getName() << "\" mask " << node.getNodeMask();
    State(node.getStateSet());
    // The 16 matrix values are streamed at the default precision of six significant digits. A tiny
    // drift in a transform can pass here, unlike arrays, which are fingerprinted byte for byte.
    if (const auto* transform = dynamic_cast<osg::MatrixTransform*>(&node)) {
      text_ << " matrix";
      for (int i = 0; i < 16; ++i)
        text_ << ' ' << transform->getMatrix().ptr()[i];
    }
    // PagedLOD derives from LOD, so this one call also covers paged tiles.
    if (const auto* lod = dynamic_cast<osg::LOD*>(&node)) Lod(*lod);
    if (const osg::Geometry* geometry = node.asGeometry()) Geometry(*geometry);
    text_ << '\n';
    // Depth goes up only around the traversal, so children print one level deeper and siblings
    // stay level.
    ++depth_;
    traverse(node);
    --depth_;
  }

  std::string text() const { return text_.str(); }

 private:
  void Lod(const osg::LOD& lod) {
    text_ << " ranges";
    for (unsigned int i = 0; i < lod.getNumRanges(); ++i) {
      text_ << ' ' << lod.getMinRange(i) << '-' << lod.getMaxRange(i);
    }
    text_ << " centre mode " << lod.getCenterMode() << " radius "
          << lod.getRadius();
    // Database path and file names are compared as text. A read that rewrote or resolved them
    // would show up as a difference.
    if (const auto* paged = dynamic_cast<const osg::PagedLOD*>(&lod)) {
      text_ << " path \"" << paged->getDatabasePath() << "\" files";
      for (unsigned int i = 0; i < paged->getNumFileNames(); ++i) {
        text_ << " \"" << paged->getFileName(i) << '"';
      }
    }
  }

  void Array(const char* use, const osg::Array* array) {
    // A missing array prints nothing, so a scene that gains or loses an array differs in text.
    if (array == nullptr) return;
    // The fingerprint covers the raw bytes, so element type, count and every value must match, not
    // just the element count.
    text_ << ' ' << use << ' ' << array->className() << " x"
          << array->getNumElements() << " bound " << array->getBinding() << " #"
          << Fingerprint(array->getDataPointer(), array->getTotalDataSize());
  }

  void Geometry(const osg::Geometry& geometry) {
    Array("vertices", geometry.getVertexArray());
    Array("normals", geometry.getNormalArray());
    Array("colours", geometry.getColorArray());
    Array("secondary", geometry.getSecondaryColorArray());
    Array("fog", geometry.getFogCoordArray());
    for (unsigned int unit = 0; unit < geometry.getNumTexCoordArrays();
         ++unit) {
      // A texture unit with no array prints nothing, like any other missing array.
      Array("texture coordinates", geometry.getTexCoordArray(unit));
    }
    for (unsigned int i = 0; i < geometry.getNumPrimitiveSets(); ++i) {
      const osg::PrimitiveSet* primitives = geometry.getPrimitiveSet(i);
      text_ << ' ' << primitives->className() << " mode "
            << primitives->getMode() << " x" << primitives->getNumIndices();
      // Guards index(0) against an empty set. For a DrawArrays this prints its first vertex.
      if (primitives->getNumIndices() > 0) {
        text_ << " from " << primitives->index(0);
      }
      if (const auto* lengths =
              dynamic_cast<const osg::DrawArrayLengths*>(primitives)) {
        // Each strip length is listed, for example " run 3 run 1" for the tile built in
        // WritePagedTile.
        for (const GLsizei length : *lengths) text_ << " run " << length;
      }
      // Only element lists have index bytes to hash. Array-based sets are fully described by mode,
      // count, first vertex and runs.
      if (primitives->getDrawElements() != nullptr) {
        text_ << " #"
              << Fingerprint(primitives->getDataPointer(),
                             primitives->getTotalDataSize());
      }
    }
  }

  void State(const osg::StateSet* state) {
    if (state == nullptr) return;
    text_ << " [";
    for (const auto& [mode, value] : state->getModeList()) {
      // Modes print in hex; std::dec switches back so later numbers stay decimal.
      text_ << " mode " << std::hex << mode << std::dec << '=' << value;
    }
    for (const auto& [type, attribute] : state->getAttributeList()) {
      // attribute.first is the attribute itself; the pair's second holds its override value, which
      // is not printed.
      Attribute(*attribute.first);
    }
    for (const auto& unit : state->getTextureAttributeList()) {
      for (const auto& [type, attribute] : unit) Attribute(*attribute.first);
    }
    for (const auto& unit : state->getTextureModeList()) {
      for (const auto& [mode, value] : unit) {
        text_ << " texture mode " << std::hex << mode << std::dec << '='
              << value;
      }
    }
    text_ << " hint " << state->getRenderingHint() << " ]";
  }

  void Attribute(const osg::StateAttribute& attribute) {
    // Every attribute prints its kind. Only the kinds below add values, and any other kind is
    // compared by name alone.
    text_ << ' ' << KindOf(attribute);
    if (const auto* point = dynamic_cast<const osg::Point*>(&attribute)) {
      text_ << ' ' << point->getSize();
    } else if (const auto* width =
                   dynamic_cast<const osg::LineWidth*>(&attribute)) {
      text_ << ' ' << width->getWidth();
    } else if (const auto* material =
                   dynamic_cast<const osg::Material*>(&attribute)) {
      // Only the front face's colours are compared.
      text_ << " diffuse " << material->getDiffuse(osg::Material::FRONT)
            << " ambient " << material->getAmbient(osg::Material::FRONT)
            << " mode " << material->getColorMode();
    } else if (const auto* texture =
                   dynamic_cast<const osg::Texture2D*>(&attribute)) {
      const osg::Image* image = texture->getImage();
      // Only the S wrap is printed. The pixels are fingerprinted, so a texture whose pixels were
      // reordered or recoded does not match.
      text_ << " wrap " << texture->getWrap(osg::Texture::WRAP_S) << " image "
            << image->s() << 'x' << image->t() << " format "
            << image->getPixelFormat() << " #"
            << Fingerprint(image->data(), image->getImageSizeInBytes());
    } else if (const auto* environment =
                   dynamic_cast<const osg::TexEnv*>(&attribute)) {
      text_ << ' ' << environment->getMode();
    }
  }

  std::ostringstream text_;
  int depth_ = 0;
};

std::string TextOf(osg::Node* scene) {
  // A failed read prints as "no scene" rather than crashing the comparison.
  if (scene == nullptr) return "no scene";
  SceneText text;
  scene->accept(text);
  return text.text();
}

// An image of `width` x 2 pixels of different colours.
osg::ref_ptr<osg::Image> Pixels(int width) {
  osg::ref_ptr<osg::Image> image = new osg::Image;
  image->allocateImage(width, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
  // Byte i holds 7*i truncated to 8 bits. For width 3 that is 18 bytes from 0 to 119, all
  // distinct, so any shuffled or dropped pixel changes the fingerprint.
  for (unsigned int i = 0; i < image->getImageSizeInBytes(); ++i) {
    image->data()[i] = static_cast<unsigned char>(7 * i);
  }
  return image;
}

// Path and Write come from TempFolderTest. Each scene below lands in that folder.
class SceneWholeReadTest : public TempFolderTest {
 protected:
  // The engine's AT scene of a synthetic reconstruction, as it writes it.
  std::string WriteAtScene() {
    testing::SyntheticSceneOptions options;
    options.num_cameras = 3;
    options.num_points = 40;
    const Reconstruction model = testing::MakeSyntheticReconstruction(
        testing::MakeSyntheticScene(options), {0, 1, 2});
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    // Every geode from BuildSceneGeodes sits directly under one group, the way this scene is
    // written out.
    for (const osg::ref_ptr<osg::Geode>& geode : BuildSceneGeodes(model)) {
      scene->addChild(geode);
    }
    const std::string path = Path("sfm1.osgb");
    EXPECT_TRUE(osgDB::writeNodeFile(*scene, path));
    return path;
  }

  // A binary PLY mesh of a strip of `squares` squares with vertex colours.
  std::string WriteColouredPly(int squares) {
    std::ostringstream mesh;
    // Two corners per column. For 6 squares that is 14 corners and 12 faces, with corner i at x =
    // i/2 and y = i%2.
    const int corners = 2 * (squares + 1);
    mesh << "ply\nformat binary_little_endian 1.0\nelement vertex " << corners
         << "\nproperty float x\nproperty float y\nproperty float z\n"
            "property uchar red\nproperty uchar green\nproperty uchar blue\n"
            "element face "
         << 2 * squares
         << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (int i = 0; i < corners; ++i) {
      const float xyz[3] = {static_cast<float>(i / 2),
                            static_cast<float>(i % 2), 0.5f};
      // Red is 10*i, so 14 corners reach only 130 and never wrap. Blue counts down from 255, so
      // every corner's colour differs.
      const unsigned char rgb[3] = {static_cast<unsigned char>(10 * i), 200,
                                    static_cast<unsigned char>(255 - i)};
      mesh.write(reinterpret_cast<const char*>(xyz), sizeof(xyz));
      mesh.write(reinterpret_cast<const char*>(rgb), sizeof(rgb));
    }
    for (int square = 0; square < squares; ++square) {
      const int a = 2 * square;
      // Square 0 gives triangles 0,2,1 and 1,2,3, which share the edge from corner 1 to corner 2.
      const int triangles[2][3] = {{a, a + 2, a + 1}, {a + 1, a + 2, a + 3}};
      for (const auto& triangle : triangles) {
        // Each binary face is a count byte of 3 followed by three 32-bit indices, as the header's
        // list property declares.
        mesh.put(3);
        mesh.write(reinterpret_cast<const char*>(triangle), sizeof(triangle));
      }
    }
    return Write("Product1_0.ply", mesh.str());
  }

  // An OBJ model of two triangles whose material file names a texture.
  std::string WriteTexturedObj() {
    // The texture is written before the material file that names it, so the OBJ read finds it
    // beside the model.
    EXPECT_TRUE(osgDB::writeImageFile(*Pixels(3), Path("texture.png")));
    Write("model.mtl",
          "newmtl skin\nKa 0.2 0.2 0.2\nKd 0.8 0.6 0.4\n"
          "map_Kd texture.png\n");
    return Write("model.obj",
                 "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                 "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nusemtl skin\n"
                 "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n");
  }

  // A tile as a tiled product holds it: a paged node whose coarse child,
  // loaded, lies in a transform, and whose fine child is a file of its own;
  // the coarse child's textured square drawn as strips and as triangles of
  // 8-bit vertex numbers.
  std::string WritePagedTile() {
    osg::ref_ptr<osg::Geometry> square = TexturedUnitSquare();
    osg::ref_ptr<osg::DrawArrayLengths> strips =
        new osg::DrawArrayLengths(GL_TRIANGLE_STRIP, 0);
    // Runs of 3 and then 1 from vertex 0, which checks that run lengths come through individually.
    strips->push_back(3);
    strips->push_back(1);
    square->addPrimitiveSet(strips.get());
    osg::ref_ptr<osg::DrawElementsUByte> triangles =
        new osg::DrawElementsUByte(GL_TRIANGLES);
    for (const int corner : {0, 1, 3, 0, 3, 2}) triangles->push_back(corner);
    square->addPrimitiveSet(triangles.get());
    square->getOrCreateStateSet()->setTextureAttributeAndModes(
        0, new osg::Texture2D(Pixels(5).get()));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(square.get());
    osg::ref_ptr<osg::MatrixTransform> placed =
        new osg::MatrixTransform(osg::Matrixd::translate(100, -20, 3.5));
    placed->setName("placed");
    placed->addChild(geode.get());
    osg::ref_ptr<osg::PagedLOD> tile = new osg::PagedLOD;
    tile->setName("Tile_+000_+000");
    tile->setCenter(osg::Vec3(0.5f, 0.5f, 0));
    tile->setRadius(2);
    // Only child 0 (range 0 to 500) is in memory. Index 1 gets a file and range only, so the file
    // name list has two entries, the first empty.
    tile->addChild(placed.get(), 0, 500);
    tile->setFileName(1, "Tile_+000_+000_L2.osgb");
    tile->setRange(1, 500, 1e30f);
    const std::string path = Path("Tile_+000_+000.osgb");
    EXPECT_TRUE(osgDB::writeNodeFile(*tile, path));
    return path;
  }
};

TEST_F(SceneWholeReadTest, WhatTheScenesOfOurProductsHoldComesThroughWhole) {
  // The STL must exist before kScenes names its path; the other writers create their files while
  // the list is built.
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), Path("Product1_0.stl")));
  const std::string kScenes[] = {WriteAtScene(), WriteColouredPly(6),
                                 WriteTexturedObj(), Path("Product1_0.stl"),
                                 WritePagedTile()};
  for (const std::string& path : kScenes) {
    SCOPED_TRACE(path);
    // osgDB's own read of the same file is the reference the desktop's read must match.
    const osg::ref_ptr<osg::Node> plain = osgDB::readRefNodeFile(path);
    ASSERT_NE(plain, nullptr);
    const SceneFileRead read =
        ReadSceneFile(QString::fromStdString(path), nullptr);
    ASSERT_NE(read.scene, nullptr) << read.reason;
    // Texts must be identical, which covers every printed node, array, primitive set, state and
    // pixel fingerprint.
    EXPECT_EQ(TextOf(read.scene.get()), TextOf(plain.get()));
    // None of these scenes holds anything the views leave out.
    EXPECT_TRUE(read.left_out.empty());
  }
}

TEST_F(SceneWholeReadTest, WhatTheViewsDoNotDrawIsLeftOutAndNamedOnce) {
  // Two shapes and two fogs beside a triangle that is drawn.
  osg::ref_ptr<osg::Group> scene = Triangle();
  for (int i = 0; i < 2; ++i) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(new osg::ShapeDrawable(new osg::Box));
    geode->getOrCreateStateSet()->setAttribute(new osg::Fog);
    scene->addChild(geode.get());
  }
  const std::string path = Path("shapes.osgb");
  ASSERT_TRUE(osgDB::writeNodeFile(*scene, path));
  const SceneFileRead read =
      ReadSceneFile(QString::fromStdString(path), nullptr);
  ASSERT_NE(read.scene, nullptr) << read.reason;
  // Two fogs and two shapes are present, yet each kind is named once.
  EXPECT_EQ(read.left_out,
            (std::vector<std::string>{"osg::Fog state attributes",
                                      "osg::ShapeDrawable drawables"}));
  // The shape geodes stay, now empty, and keep a state set with the fog removed. Mask 4294967295
  // is all bits set, the default node mask.
  EXPECT_EQ(TextOf(read.scene.get()), TextOf(Triangle().get()) +
                                          "  osg::Geode \"\" mask 4294967295 "
                                          "[ hint 0 ]\n"
                                          "  osg::Geode \"\" mask 4294967295 "
                                          "[ hint 0 ]\n");
}

}  // namespace
}  // namespace zephal
