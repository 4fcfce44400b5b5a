// A large geometry is built as parts of a bounded size that together draw
// what it draws: the same primitives in the same order, each vertex with
// its values, under the same names, masks and state, within the same
// bounds, in the same place of the scene.

#include "gui/scene_read/window/data_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LOD>
#include <osg/Material>
#include <osg/NodeVisitor>
#include <osg/TriangleIndexFunctor>
#include <string>
#include <vector>

#include "gui/scene_read/shared/data_check.h"
#include "gui/scene_read/shared/data_restart.h"
#include "gui/scene_read/window/data_build.h"
#include "gui/scene_read/window/scene_data_test_helpers.h"
#include "gui/scene_read/window/test_scenes.h"

namespace zephal {
namespace {

constexpr uint64_t kWhole = std::numeric_limits<uint64_t>::max();

// A grid of `side` x `side` squares in the plane z = x / 7, its corners
// numbered row by row; one more vertex, drawn by none, lies beyond it.
std::vector<osg::Vec3f> GridCorners(int side) {
  std::vector<osg::Vec3f> corners;
  for (int row = 0; row <= side; ++row) {
    for (int column = 0; column <= side; ++column) {
      corners.push_back(osg::Vec3f(column, row, column / 7.0f));
    }
  }
  corners.push_back(osg::Vec3f(-1000, -1000, -1000));
  return corners;
}

template <typename T>
std::vector<T> Values(size_t count, T (*value)(size_t)) {
  std::vector<T> values;
  for (size_t i = 0; i < count; ++i) values.push_back(value(i));
  return values;
}

osg::Vec4ub ColourOf(size_t i) {
  return osg::Vec4ub(i % 251, i / 251 % 256, 7 * i % 256, 255);
}
osg::Vec3f NormalOf(size_t i) { return osg::Vec3f(i % 3, 1, i % 5); }
osg::Vec2f TexCoordOf(size_t i) { return osg::Vec2f(i / 1000.0f, i % 17); }
osg::Vec3f PointOf(size_t i) { return osg::Vec3f(i % 97, i / 97, i % 13); }

// A point cloud of 4000 points with a colour each.
void PointCloud(SceneDataMaker* data) {
  SceneGeometry geometry;
  geometry.arrays[kSceneVertices].array =
      data->AddArray(SceneElement::kVec3, Values<osg::Vec3f>(4000, PointOf));
  geometry.arrays[kSceneColours].array = data->AddArray(
      SceneElement::kVec4ub, Values<osg::Vec4ub>(4000, ColourOf));
  ScenePrimitive points;
  points.mode = GL_POINTS;
  points.first = 3;
  points.count = 3990;
  geometry.primitives.push_back(points);
  data->data().geometries.push_back(geometry);
  data->AddInGeode(0);
}

// A mesh of 2 x 30 x 30 triangles by 32-bit vertex numbers, with a normal
// and a colour per vertex.
void IndexedMesh(SceneDataMaker* data) {
  const std::vector<osg::Vec3f> corners = GridCorners(30);
  SceneGeometry geometry;
  geometry.arrays[kSceneVertices].array =
      data->AddArray(SceneElement::kVec3, corners);
  geometry.arrays[kSceneNormals].array = data->AddArray(
      SceneElement::kVec3, Values<osg::Vec3f>(corners.size(), NormalOf));
  geometry.arrays[kSceneColours].array = data->AddArray(
      SceneElement::kVec4ub, Values<osg::Vec4ub>(corners.size(), ColourOf));
  geometry.primitives.push_back(data->Numbers(ScenePrimitiveKind::kElementsUInt,
                                              GL_TRIANGLES, GridTriangles(30)));
  data->data().geometries.push_back(geometry);
  data->AddInGeode(0);
}

// The mesh by 16-bit vertex numbers, with texture coordinates on two
// units, drawn with a texture, a material and a colour for all.
void TexturedMesh(SceneDataMaker* data) {
  const std::vector<osg::Vec3f> corners = GridCorners(30);
  std::vector<uint16_t> triangles;
  for (const uint32_t corner : GridTriangles(30)) triangles.push_back(corner);
  SceneGeometry geometry;
  geometry.arrays[kSceneVertices].array =
      data->AddArray(SceneElement::kVec3, corners);
  geometry.arrays[kSceneTexCoords].array = data->AddArray(
      SceneElement::kVec2, Values<osg::Vec2f>(corners.size(), TexCoordOf));
  geometry.arrays[kSceneTexCoords + 2].array = data->AddArray(
      SceneElement::kVec2, Values<osg::Vec2f>(corners.size(), TexCoordOf));
  geometry.arrays[kSceneColours] = {
      data->AddArray(SceneElement::kVec4, std::vector<float>{1, 0.5f, 0, 1}),
      SceneBinding::kOverall};
  geometry.primitives.push_back(data->Numbers(
      ScenePrimitiveKind::kElementsUShort, GL_TRIANGLES, triangles));
  data->data().geometries.push_back(geometry);
  SceneImage image;
  image.width = 2;
  image.height = 2;
  image.format = GL_RGB;
  image.pixels = data->Own(std::vector<uint8_t>(12, 200));
  data->data().images.push_back(image);
  SceneState state;
  SceneTexture texture;
  texture.image = 0;
  state.textures.push_back(texture);
  state.attributes = kSceneMaterial;
  state.material.colour_mode = osg::Material::DIFFUSE;
  data->data().states.push_back(state);
  data->AddInGeode(0, 0);
}

// Primitive sets of every kind and of modes that split and that do not,
// with a colour per primitive set and a normal for all: a part that draws
// more than 256 vertices numbers them in more than 8 bits.
void EveryKind(SceneDataMaker* data) {
  const std::vector<osg::Vec3f> corners = GridCorners(20);
  SceneGeometry geometry;
  geometry.arrays[kSceneVertices].array =
      data->AddArray(SceneElement::kVec3, corners);
  geometry.arrays[kSceneNormals] = {
      data->AddArray(SceneElement::kVec3, std::vector<float>{0, 0, 1}),
      SceneBinding::kOverall};
  geometry.arrays[kSceneColours] = {
      data->AddArray(SceneElement::kVec4ub, Values<osg::Vec4ub>(9, ColourOf)),
      SceneBinding::kPerPrimitiveSet};
  ScenePrimitive triangles;
  triangles.mode = GL_TRIANGLES;
  triangles.first = 2;
  triangles.count = 301;  // the last vertex draws nothing
  geometry.primitives.push_back(triangles);
  std::vector<uint8_t> small;
  for (int i = 0; i < 120; ++i) small.push_back(2 * i % 250);
  geometry.primitives.push_back(
      data->Numbers(ScenePrimitiveKind::kElementsUByte, GL_TRIANGLES, small));
  std::vector<int32_t> runs;
  for (int i = 0; i < 30; ++i) runs.push_back(3 + i % 4);
  ScenePrimitive polygons =
      data->Numbers(ScenePrimitiveKind::kArrayLengths, GL_POLYGON, runs);
  polygons.first = 10;
  geometry.primitives.push_back(polygons);
  std::vector<uint16_t> strip;
  for (int i = 0; i < 40; ++i) strip.push_back((i * 37) % 400);
  geometry.primitives.push_back(data->Numbers(
      ScenePrimitiveKind::kElementsUShort, GL_TRIANGLE_STRIP, strip));
  ScenePrimitive loop;
  loop.mode = GL_LINE_LOOP;
  loop.first = 100;
  loop.count = 50;
  geometry.primitives.push_back(loop);
  geometry.primitives.push_back(ScenePrimitive());  // draws nothing
  std::vector<uint32_t> quads;
  for (int i = 0; i < 200; ++i) quads.push_back((i * 11) % 441);
  geometry.primitives.push_back(
      data->Numbers(ScenePrimitiveKind::kElementsUInt, GL_QUADS, quads));
  std::vector<int32_t> lines = {4, 0, 6, 2};
  geometry.primitives.push_back(
      data->Numbers(ScenePrimitiveKind::kArrayLengths, GL_LINES, lines));
  ScenePrimitive fan;
  fan.mode = GL_TRIANGLE_FAN;
  fan.count = 300;
  geometry.primitives.push_back(fan);
  data->data().geometries.push_back(geometry);
  data->AddInGeode(0);
}

// One primitive as OpenGL draws it: its mode and each of its vertices'
// values, those bound to its primitive set and those bound overall, and
// the name, mask and state of what draws it.
struct Primitive {
  GLenum mode = 0;
  std::vector<std::string> vertices;
  std::string drawn_by;
  bool operator==(const Primitive& other) const {
    return mode == other.mode && vertices == other.vertices &&
           drawn_by == other.drawn_by;
  }
};

std::ostream& operator<<(std::ostream& out, const Primitive& primitive) {
  return out << "mode " << primitive.mode << " of " << primitive.vertices.size()
             << " vertices by " << primitive.drawn_by;
}

std::vector<osg::Array*> ArraysOf(osg::Geometry& geometry) {
  std::vector<osg::Array*> arrays = {
      geometry.getVertexArray(), geometry.getNormalArray(),
      geometry.getColorArray(), geometry.getSecondaryColorArray(),
      geometry.getFogCoordArray()};
  for (int unit = 0; unit < kSceneTextureUnits; ++unit) {
    arrays.push_back(geometry.getTexCoordArray(unit));
  }
  return arrays;
}

uint64_t BytesOf(osg::Geometry& geometry) {
  uint64_t bytes = 0;
  for (const osg::Array* array : ArraysOf(geometry)) {
    if (array != nullptr) bytes += array->getTotalDataSize();
  }
  for (unsigned int i = 0; i < geometry.getNumPrimitiveSets(); ++i) {
    bytes += geometry.getPrimitiveSet(i)->getTotalDataSize();
  }
  return bytes;
}

// Every primitive a scene draws, in the order it draws them; the bytes of
// each geometry.
class Primitives : public osg::NodeVisitor {
 public:
  Primitives() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

  void apply(osg::Geometry& geometry) override {
    bytes_.push_back(BytesOf(geometry));
    std::string drawn_by = geometry.getName() + " mask " +
                           std::to_string(geometry.getNodeMask()) + " state " +
                           StateOf(geometry.getStateSet());
    for (unsigned int set = 0; set < geometry.getNumPrimitiveSets(); ++set) {
      const osg::PrimitiveSet& primitives = *geometry.getPrimitiveSet(set);
      const auto* runs =
          dynamic_cast<const osg::DrawArrayLengths*>(&primitives);
      std::vector<unsigned int> draws;  // vertices each draw call takes
      if (runs != nullptr) {
        draws.assign(runs->begin(), runs->end());
      } else {
        draws.push_back(primitives.getNumIndices());
      }
      unsigned int next = 0;
      for (const unsigned int count : draws) {
        std::vector<std::string> values;
        for (unsigned int i = 0; i < count; ++i) {
          values.push_back(ValuesAt(geometry, set, primitives.index(next + i)));
        }
        next += count;
        AddDraw(primitives.getMode(), values, drawn_by);
      }
    }
  }

  const std::vector<Primitive>& primitives() const { return primitives_; }
  const std::vector<uint64_t>& bytes() const { return bytes_; }

 private:
  // The state's number among those met, by content.
  std::string StateOf(const osg::StateSet* state) {
    if (state == nullptr) return "none";
    for (size_t i = 0; i < states_.size(); ++i) {
      if (states_[i]->compare(*state, true) == 0) return std::to_string(i);
    }
    states_.push_back(state);
    return std::to_string(states_.size() - 1);
  }

  static std::string ValuesAt(osg::Geometry& geometry, unsigned int set,
                              unsigned int vertex) {
    std::string values;
    for (const osg::Array* array : ArraysOf(geometry)) {
      values += '|';
      if (array == nullptr) continue;
      unsigned int index = 0;
      switch (array->getBinding()) {
        case osg::Array::BIND_PER_VERTEX:
          index = vertex;
          break;
        case osg::Array::BIND_PER_PRIMITIVE_SET:
          index = set;
          break;
        default:
          break;
      }
      values += array->className() + std::to_string(array->getBinding()) +
                std::to_string(array->getNormalize()) + ':';
      const auto* bytes =
          static_cast<const char*>(array->getDataPointer(index));
      values.append(bytes, array->getElementSize());
    }
    return values;
  }

  // The primitives of a draw call: each on its own where the mode draws
  // them so, whole where not.
  void AddDraw(GLenum mode, const std::vector<std::string>& values,
               const std::string& drawn_by) {
    unsigned int each = 0;
    switch (mode) {
      case GL_POINTS:
        each = 1;
        break;
      case GL_LINES:
        each = 2;
        break;
      case GL_TRIANGLES:
        each = 3;
        break;
      case GL_QUADS:
        each = 4;
        break;
      default:
        each = static_cast<unsigned int>(values.size());
        break;
    }
    for (size_t first = 0; each != 0 && first + each <= values.size();
         first += each) {
      Primitive primitive;
      primitive.mode = mode;
      primitive.vertices.assign(values.begin() + first,
                                values.begin() + first + each);
      primitive.drawn_by = drawn_by;
      primitives_.push_back(primitive);
    }
  }

  std::vector<Primitive> primitives_;
  std::vector<uint64_t> bytes_;
  std::vector<const osg::StateSet*> states_;
};

struct Drawn {
  std::vector<Primitive> primitives;
  std::vector<uint64_t> bytes;  // of each geometry
  osg::BoundingSphere bound;
};

Drawn DrawnOf(osg::Node* scene) {
  Primitives primitives;
  scene->accept(primitives);
  return {primitives.primitives(), primitives.bytes(), scene->getBound()};
}

// Expects the scene of `data` built with geometries of at most `bytes` to
// draw what it draws built whole, with at least `parts` geometries where
// it has one; each of at most `bytes` where `bounded`.
void ExpectDrawnAlike(const SceneData& data, uint64_t bytes, size_t parts,
                      bool bounded) {
  ASSERT_EQ(SceneDataFault(data), "");
  const osg::ref_ptr<osg::Node> whole = BuildScene(data, kWhole);
  const osg::ref_ptr<osg::Node> split = BuildScene(data, bytes);
  const Drawn drawn = DrawnOf(whole.get());
  const Drawn drawn_split = DrawnOf(split.get());
  ASSERT_EQ(drawn.bytes.size(), 1u);
  EXPECT_GE(drawn_split.bytes.size(), parts);
  if (bounded) {
    for (const uint64_t part : drawn_split.bytes) EXPECT_LE(part, bytes);
  }
  EXPECT_EQ(drawn_split.primitives, drawn.primitives);
  EXPECT_EQ(drawn_split.bound.center(), drawn.bound.center());
  EXPECT_EQ(drawn_split.bound.radius(), drawn.bound.radius());
}

TEST(SceneDataSplit, ALargeGeometryIsBuiltAsPartsThatDrawWhatItDraws) {
  struct Case {
    const char* name;
    void (*make)(SceneDataMaker*);
    uint64_t bytes;  // the largest part
    size_t parts;    // at least
    bool bounded;    // whether every primitive may be drawn apart
  };
  const Case kCases[] = {
      {"point cloud", PointCloud, 8000, 8, true},
      {"indexed mesh", IndexedMesh, 6000, 5, true},
      {"textured mesh", TexturedMesh, 3000, 5, true},
      {"every kind", EveryKind, 2000, 5, false},
      {"every kind, in large parts", EveryKind, 6000, 3, false},
      {"every kind, a primitive a part", EveryKind, 1, 200, false}};
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    SceneDataMaker data;
    test.make(&data);
    ExpectDrawnAlike(data.data(), test.bytes, test.parts, test.bounded);
  }
}

TEST(SceneDataSplit, ThePartsTakeTheGeometrysPlaceInTheScene) {
  struct Case {
    const char* name;
    SceneNodeKind parent;  // kGeometry: the geometry is the scene
  };
  const Case kCases[] = {{"in a group", SceneNodeKind::kGroup},
                         {"in a transform", SceneNodeKind::kTransform},
                         {"in a level of detail", SceneNodeKind::kLod},
                         {"the scene", SceneNodeKind::kGeometry}};
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    SceneDataMaker data;
    IndexedMesh(&data);
    SceneData& plain = data.data();
    plain.nodes.resize(1);
    plain.transforms.resize(1);
    plain.transforms[0].matrix = {2, 0, 0, 0, 0, 2, 0, 0,
                                  0, 0, 2, 0, 1, 2, 3, 1};
    plain.lods.resize(1);
    plain.lods[0].ranges = {{0, 10, ""}, {10, 100, ""}, {100, 1000, ""}};
    uint32_t parent = 0;
    if (test.parent == SceneNodeKind::kGeometry) {
      plain.nodes[0].kind = SceneNodeKind::kGeometry;
      plain.nodes[0].detail = 0;
    } else {
      parent = data.AddNode(
          test.parent, 0, test.parent == SceneNodeKind::kGroup ? kNoIndex : 0);
      data.AddNode(SceneNodeKind::kGeometry, parent, 0);
    }
    ExpectDrawnAlike(plain, 6000, 8, true);
    const osg::ref_ptr<osg::Node> split = BuildScene(plain, 6000);
    if (test.parent == SceneNodeKind::kGeometry) {
      ASSERT_NE(split->asGeode(), nullptr);
      continue;
    }
    const osg::Group* made = split->asGroup()->getChild(0)->asGroup();
    ASSERT_EQ(made->getNumChildren(), 1u);
    const osg::Geode* parts = made->getChild(0)->asGeode();
    ASSERT_NE(parts, nullptr);
    EXPECT_GE(parts->getNumDrawables(), 8u);
    EXPECT_EQ(parts->getDrawable(0)->getName(),
              "node " + std::to_string(parent + 1));
    if (const auto* lod = dynamic_cast<const osg::LOD*>(made)) {
      ASSERT_EQ(lod->getNumRanges(), 3u);
      EXPECT_EQ(lod->getMaxRange(1), 100);
      EXPECT_EQ(lod->getMinRange(2), 100);
    }
  }
}

// The triangles a scene draws, by the positions of their corners, each
// begun at its least corner (OpenSceneGraph's order of a strip's corners
// turns as OpenGL's does, but begins elsewhere), in the order drawn.
class Triangles : public osg::NodeVisitor {
 public:
  Triangles() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

  void apply(osg::Geometry& geometry) override {
    osg::TriangleIndexFunctor<Corners> corners;
    corners.positions =
        static_cast<const osg::Vec3Array*>(geometry.getVertexArray());
    corners.triangles = &triangles_;
    geometry.accept(corners);
  }

  const std::vector<std::array<osg::Vec3f, 3>>& triangles() const {
    return triangles_;
  }

 private:
  struct Corners {
    void operator()(unsigned int a, unsigned int b, unsigned int c) {
      std::array<osg::Vec3f, 3> triangle = {(*positions)[a], (*positions)[b],
                                            (*positions)[c]};
      std::rotate(triangle.begin(),
                  std::min_element(triangle.begin(), triangle.end()),
                  triangle.end());
      triangles->push_back(triangle);
    }
    const osg::Vec3Array* positions = nullptr;
    std::vector<std::array<osg::Vec3f, 3>>* triangles = nullptr;
  };

  std::vector<std::array<osg::Vec3f, 3>> triangles_;
};

std::vector<std::array<osg::Vec3f, 3>> TrianglesOf(osg::Node* scene) {
  Triangles triangles;
  scene->accept(triangles);
  return triangles.triangles();
}

// Where a state above a geometry turns restart on, the strips and fans its
// restart index separates are drawn apart, as the same strips drawn each
// by a primitive set of its own, and a large one splits between them.
TEST(SceneDataSplit, WhatARestartSeparatesIsDrawnApartAndSplitBetween) {
  struct Case {
    const char* what;
    ScenePrimitiveKind kind;
    uint32_t mode;
    uint32_t restart;
  };
  const Case kCases[] = {
      {"16-bit strips", ScenePrimitiveKind::kElementsUShort, GL_TRIANGLE_STRIP,
       0xffff},
      {"32-bit strips", ScenePrimitiveKind::kElementsUInt, GL_TRIANGLE_STRIP,
       0xffffffff},
      {"strips restarted by vertex 441", ScenePrimitiveKind::kElementsUInt,
       GL_TRIANGLE_STRIP, 441},
      {"fans", ScenePrimitiveKind::kElementsUShort, GL_TRIANGLE_FAN, 0xffff},
      {"polygons", ScenePrimitiveKind::kElementsUShort, GL_POLYGON, 0xffff},
      {"quad strips", ScenePrimitiveKind::kElementsUInt, GL_QUAD_STRIP, 0xffff},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.what);
    // A run of each row of a grid of 20 x 20 squares; two runs of one
    // vertex and of none between them, which draw nothing.
    std::vector<std::vector<uint32_t>> runs;
    for (uint32_t row = 0; row < 20; ++row) {
      std::vector<uint32_t> run;
      for (uint32_t column = 0; column <= 20; ++column) {
        const uint32_t below = row * 21 + column;
        if (test.mode == GL_TRIANGLE_STRIP || test.mode == GL_QUAD_STRIP) {
          run.push_back(below);
          run.push_back(below + 21);
        } else if (column > 0) {
          // A fan or polygon of the square left of the column.
          run = {below - 1, below, below + 21, below + 20};
          runs.push_back(run);
        }
      }
      if (test.mode == GL_TRIANGLE_STRIP || test.mode == GL_QUAD_STRIP) {
        runs.push_back(run);
      }
      if (row == 10) runs.push_back({5});
      if (row == 11) runs.push_back({});
    }
    const auto numbers = [&test](const std::vector<uint32_t>& values) {
      std::vector<uint8_t> bytes;
      const int size = test.kind == ScenePrimitiveKind::kElementsUShort ? 2 : 4;
      for (const uint32_t value : values) {
        for (int i = 0; i < size; ++i) bytes.push_back(value >> (8 * i));
      }
      return bytes;
    };
    const auto make = [&](bool restarted) {
      auto data = std::make_unique<SceneDataMaker>();
      SceneGeometry geometry;
      geometry.arrays[kSceneVertices].array =
          data->AddArray(SceneElement::kVec3, GridCorners(20));
      std::vector<uint32_t> all;
      for (const std::vector<uint32_t>& run : runs) {
        if (!restarted) {
          geometry.primitives.push_back(
              data->Numbers(test.kind, test.mode, numbers(run)));
          geometry.primitives.back().count = run.size();
          continue;
        }
        if (!all.empty() || &run != &runs.front()) all.push_back(test.restart);
        all.insert(all.end(), run.begin(), run.end());
      }
      if (restarted) {
        geometry.primitives.push_back(
            data->Numbers(test.kind, test.mode, numbers(all)));
        geometry.primitives.back().count = all.size();
        SceneState state;
        state.modes = {{GL_PRIMITIVE_RESTART, osg::StateAttribute::ON}};
        state.attributes = kSceneRestartIndex;
        state.restart_index = test.restart;
        data->data().states.push_back(state);
        data->data().nodes[0].state = 0;
      }
      data->data().geometries.push_back(geometry);
      data->AddInGeode(0);
      return data;
    };
    const std::unique_ptr<SceneDataMaker> apart = make(false);
    const std::unique_ptr<SceneDataMaker> restarted = make(true);
    ASSERT_EQ(SceneDataFault(restarted->data()), "");
    const osg::ref_ptr<osg::Node> expected = BuildScene(apart->data(), kWhole);
    const auto triangles = TrianglesOf(expected.get());
    ASSERT_EQ(triangles.size(), 800u);
    const osg::ref_ptr<osg::Node> whole = BuildScene(restarted->data(), kWhole);
    EXPECT_EQ(TrianglesOf(whole.get()), triangles);
    const osg::ref_ptr<osg::Node> split = BuildScene(restarted->data(), 2000);
    EXPECT_EQ(TrianglesOf(split.get()), triangles);
    EXPECT_GE(DrawnOf(split.get()).bytes.size(), 3u);
    for (const uint64_t part : DrawnOf(split.get()).bytes) {
      EXPECT_LE(part, 2000u);
    }
  }
}

TEST(SceneDataSplit, AGeometryIsBuiltInTwoWaysAtMost) {
  // One strip of two triangles, restarted by 0xffff or by 1, drawn by a
  // geode under each of `restarts` (kSceneNoRestart: restart off).
  const std::vector<uint64_t> restarts = {0xffff, kSceneNoRestart, 1, 0xffff};
  SceneDataMaker data;
  SceneGeometry geometry;
  geometry.arrays[kSceneVertices].array =
      data.AddArray(SceneElement::kVec3, GridCorners(1));
  geometry.primitives.push_back(
      data.Numbers(ScenePrimitiveKind::kElementsUShort, GL_TRIANGLE_STRIP,
                   std::vector<uint16_t>{0, 1, 2, 3, 0xffff, 1, 3, 2}));
  data.data().geometries.push_back(geometry);
  for (const uint64_t restart : restarts) {
    SceneState state;
    if (restart != kSceneNoRestart) {
      state.modes = {{GL_PRIMITIVE_RESTART, osg::StateAttribute::ON}};
      state.attributes = kSceneRestartIndex;
      state.restart_index = static_cast<uint32_t>(restart);
    }
    data.data().states.push_back(state);
    data.AddInGeode(0, static_cast<uint32_t>(data.data().states.size() - 1));
  }
  // Vertex 0xffff where restart is off: made sound for the build.
  data.data().arrays[0].count = 0x10000;
  std::vector<float> corners(3 * 0x10000);
  data.data().arrays[0].bytes = data.Own(corners);
  ASSERT_EQ(SceneDataFault(data.data()), "");
  std::vector<std::string> left_out;
  const osg::ref_ptr<osg::Node> scene =
      BuildScene(data.data(), kWhole, &left_out);
  std::vector<size_t> triangles;
  for (unsigned int i = 0; i < restarts.size(); ++i) {
    triangles.push_back(TrianglesOf(scene->asGroup()->getChild(i)).size());
  }
  // Restarted: 2 + 1; off: 6 of the strip through vertex 0xffff; the third
  // way left out; the first way again.
  EXPECT_EQ(triangles, (std::vector<size_t>{3, 6, 0, 3}));
  EXPECT_EQ(left_out, std::vector<std::string>{
                          "geometries drawn under more than 2 restart "
                          "settings"});
}

}  // namespace
}  // namespace zephal
