// The window's checks of the plain data it is handed: every array against
// every use, every vertex a primitive set names, every image's bytes, every
// entry a table names, and the tree of nodes.

#include "gui/scene_read/shared/data_check.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <osg/GL>
#include <osg/GLDefines>
#include <osg/StateAttribute>
#include <osg/Texture>
#include <string>
#include <vector>

#include "gui/scene_read/shared/reader_test_helpers.h"

namespace zephal {
namespace {

// A sound scene: a paged level-of-detail node that holds a transform that
// holds the geode "image7" of one textured triangle, drawn three times
// (arrays, a run of arrays, vertex numbers), and that names a child file.
// Every array a geometry may use is there, the normal bound overall.
struct PlainScene {
  // Builds the sound scene every case starts from: six arrays appended in use order, one geometry
  // that uses them all, one image, one state and four nodes, each parent placed before its
  // children.
  PlainScene() {
    // Appends an array and returns its place in data.arrays, which is the number a geometry's
    // array reference names. The six calls below give 0 to 5, which is why naming array 99 faults
    // as "array 99 of 6".
    const auto add_array = [&](SceneElement element, uint64_t count,
                               SceneBytes bytes) {
      data.arrays.push_back({element, count, bytes});
      return static_cast<uint32_t>(data.arrays.size() - 1);
    };
    SceneGeometry geometry;
    auto& arrays = geometry.arrays;
    // Vertices are three vec3 values in 36 bytes. Every per-vertex array below must hold exactly
    // three values to match them.
    arrays[kSceneVertices] = {
        add_array(SceneElement::kVec3, 3, BytesOf(corners)),
        SceneBinding::kPerVertex};
    // One normal bound overall meets the rule of at least one value. Binding the same single value
    // per primitive set instead faults, because the geometry has three sets.
    arrays[kSceneNormals] = {add_array(SceneElement::kVec3, 1, BytesOf(normal)),
                             SceneBinding::kOverall};
    arrays[kSceneColours] = {
        add_array(SceneElement::kVec4ub, 3, BytesOf(colours)),
        SceneBinding::kPerVertex};
    // Secondary colours reuse the corner values, but through a separate array entry. Changing
    // ArrayOf(kSceneSecondaryColours) therefore leaves the vertex array alone.
    arrays[kSceneSecondaryColours] = {
        add_array(SceneElement::kVec3, 3, BytesOf(corners)),
        SceneBinding::kPerVertex};
    arrays[kSceneFogCoords] = {add_array(SceneElement::kFloat, 3, BytesOf(fog)),
                               SceneBinding::kPerVertex};
    arrays[kSceneTexCoords] = {
        add_array(SceneElement::kVec2, 3, BytesOf(texture_coordinates)),
        SceneBinding::kPerVertex};
    // Three sets each draw vertices 0 to 2: plain arrays from 0 for a count of 3, one run of
    // length 3 from 0, and the 16-bit vertex numbers 0, 1 and 2. Each case below spoils one field
    // of one set.
    geometry.primitives = {
        {ScenePrimitiveKind::kArrays, GL_TRIANGLES, 0, 3, {}},
        {ScenePrimitiveKind::kArrayLengths, GL_TRIANGLE_STRIP, 0, 1,
         BytesOf(lengths)},
        {ScenePrimitiveKind::kElementsUShort, GL_TRIANGLES, 0, 3,
         BytesOf(indices)}};
    // The geometry is pushed into data, and Use and Primitives reach it there. A case must change
    // data.geometries[0] rather than this local.
    data.geometries.push_back(geometry);

    // 2 x 1 pixels of GL_RGB need 2 * 1 * 3 = 6 bytes, which is exactly what pixels holds.
    data.images.push_back({2, 1, GL_RGB, BytesOf(pixels)});
    SceneState state;
    // The only mode set is lighting, with value 0. The cases swap in another mode, or a value with
    // unknown bits, to see each refused.
    state.modes = {{GL_LIGHTING, 0}};
    SceneTexture texture;
    texture.image = 0;
    texture.wrap_s = osg::Texture::REPEAT;
    state.textures = {texture};
    // Only these two attribute bits are accepted here. OR-ing in kSceneCullFace makes the state
    // fault.
    state.attributes = kScenePointSize | kSceneLineWidth;
    data.states.push_back(state);

    SceneLod lod;
    // The paged node holds one child, the transform. Clearing these ranges makes one child against
    // zero ranges, which faults.
    lod.ranges = {{0, 1e7f, "", 0, 1}, {0, 1e7f, "child.osgb", 0, 1}};
    data.lods.push_back(lod);
    data.transforms.push_back(SceneTransform());
    // Node 0 keeps SceneNode's default parent. Setting it to 0 gives the "first node has a parent"
    // fault.
    data.nodes.resize(4);
    data.nodes[0].kind = SceneNodeKind::kPagedLod;
    data.nodes[0].detail = 0;
    data.nodes[1] = Node(SceneNodeKind::kTransform, 0, 0);
    // A geode names no detail (kNoIndex). Naming detail 0 faults as "a group or geode names detail
    // 0".
    data.nodes[2] = Node(SceneNodeKind::kGeode, 1, kNoIndex);
    data.nodes[2].name = "image7";
    // State 0 sits on the geode, so the geometry under it draws with the texture of image 0.
    data.nodes[2].state = 0;
    data.nodes[3] = Node(SceneNodeKind::kGeometry, 2, 0);
  }

  // Makes a node with a kind, a parent and a detail; its other fields keep SceneNode's defaults.
  static SceneNode Node(SceneNodeKind kind, uint32_t parent, uint32_t detail) {
    SceneNode node;
    node.kind = kind;
    node.parent = parent;
    node.detail = detail;
    return node;
  }

  // Groups nested below the transform (at depth 1), down to `deepest`.
  void NestGroups(int deepest) {
    // The first group's parent is node 1 at depth 1. Each group after it is parented by the one
    // just appended, so every parent precedes its child. For example, NestGroups(3) adds groups at
    // depths 2 and 3.
    uint32_t parent = 1;
    for (int depth = 2; depth <= deepest; ++depth) {
      data.nodes.push_back(Node(SceneNodeKind::kGroup, parent, kNoIndex));
      parent = static_cast<uint32_t>(data.nodes.size() - 1);
    }
  }

  // Use picks a use's array reference within geometry 0. ArrayOf follows that reference into
  // data.arrays, so a case can change either the binding or the array it names.
  SceneArrayRef& Use(int use) { return data.geometries[0].arrays[use]; }
  SceneArray& ArrayOf(int use) { return data.arrays[Use(use).array]; }
  ScenePrimitive& Primitives(size_t i) {
    return data.geometries[0].primitives[i];
  }

  // Values a case may point a run at instead.
  std::vector<float> corners = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::vector<float> normal = {0, 0, 1};
  std::vector<uint8_t> colours = {255, 0,   0, 255, 0,   255,
                                  0,   255, 0, 0,   255, 255};
  std::vector<float> fog = {0, 0.5f, 1};
  std::vector<float> texture_coordinates = {0, 0, 1, 0, 0, 1};
  std::vector<int32_t> lengths = {3};
  std::vector<uint16_t> indices = {0, 1, 2};
  std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};
  // Start empty; a case fills these with replacement values before pointing a primitive set at
  // them.
  std::vector<int32_t> other_lengths;
  std::vector<uint32_t> other_indices;
  SceneData data;
};

// Each case applies one change to a fresh sound scene and expects the exact first fault text. The
// "sound" case expects the empty text, showing the base scene passes unchanged.
TEST(SceneDataCheck, EachValueWrongIsNamed) {
  struct Case {
    const char* what;
    std::function<void(PlainScene*)> change;
    std::string fault;
  };
  // Makes the array itself consistent, 0 values in 0 bytes, so that the only fault left is the
  // overall binding with no value.
  const auto empty_overall = [](int use) {
    return [use](PlainScene* scene) {
      scene->ArrayOf(use).count = 0;
      scene->ArrayOf(use).bytes.size = 0;
      scene->Use(use).binding = SceneBinding::kOverall;
    };
  };
  // Replaces the one run of set 1 with `lengths`. The values are stored in the scene before
  // BytesOf is taken of that member. With {2, 2} the runs reach vertex 2 + 2 - 1 = 3, past the
  // three vertices, giving "vertex 3 of 3".
  const auto lengths = [](std::vector<int32_t> lengths) {
    return [lengths](PlainScene* scene) {
      scene->other_lengths = lengths;
      scene->Primitives(1).count = lengths.size();
      scene->Primitives(1).values = BytesOf(scene->other_lengths);
    };
  };
  // Sets the first vertex and count of set 0. The last vertex drawn is first + count - 1:
  // arrays(1, 3) reaches 3, and arrays(kMost, kMost) reaches 4294967293, which would wrap in 32
  // bits.
  const auto arrays = [](int64_t first, uint64_t count) {
    return [first, count](PlainScene* scene) {
      scene->Primitives(0).first = first;
      scene->Primitives(0).count = count;
    };
  };
  // Three runs of this length sum to 6442450941, so the last vertex is 6442450940; the fault shows
  // the sum is kept in 64 bits.
  constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
  const Case kCases[] = {
      {"sound", [](PlainScene*) {}, ""},
      // Bindings that OpenSceneGraph reads past.
      {"colours overall, none", empty_overall(kSceneColours),
       "a geometry binds colours overall but gives none"},
      {"normals overall, none", empty_overall(kSceneNormals),
       "a geometry binds normals overall but gives none"},
      {"secondary colours overall, none", empty_overall(kSceneSecondaryColours),
       "a geometry binds secondary colours overall but gives none"},
      {"fog coordinates overall, none", empty_overall(kSceneFogCoords),
       "a geometry binds fog coordinates overall but gives none"},
      {"texture coordinates overall, none", empty_overall(kSceneTexCoords),
       "a geometry binds texture coordinates of unit 0 overall but gives "
       "none"},
      {"a normal for 3 primitive sets",
       [](PlainScene* scene) {
         scene->Use(kSceneNormals).binding = SceneBinding::kPerPrimitiveSet;
       },
       "a geometry gives 1 normals for 3 primitive sets"},
      {"2 colours for 3 vertices",
       [](PlainScene* scene) {
         // Two vec4ub colours take 8 bytes, so the array agrees with itself; only its per-vertex
         // use against three vertices faults.
         scene->ArrayOf(kSceneColours).count = 2;
         scene->ArrayOf(kSceneColours).bytes.size = 8;
       },
       "a geometry gives 2 colours for 3 vertices"},
      {"3 colours for 2 vertices",
       [](PlainScene* scene) {
         // Two vec3 vertices in 24 bytes leave three colours for two vertices. A per-vertex array
         // must match the vertex count exactly, not merely reach it.
         scene->ArrayOf(kSceneVertices).count = 2;
         scene->ArrayOf(kSceneVertices).bytes.size = 24;
       },
       "a geometry gives 3 colours for 2 vertices"},
      {"vertices overall",
       [](PlainScene* scene) {
         // Vertices accept only a per-vertex binding; overall is reported by its enumeration
         // value, 1.
         scene->Use(kSceneVertices).binding = SceneBinding::kOverall;
       },
       "a geometry binds its vertices in an unknown way (1)"},
      {"an unknown binding",
       [](PlainScene* scene) {
         scene->Use(kSceneColours).binding = static_cast<SceneBinding>(3);
       },
       "a geometry binds its colours in an unknown way (3)"},
      {"normals of four floats",
       [](PlainScene* scene) {
         // The count and bytes are zeroed as well. The fault names the element kind rather than
         // the empty overall binding.
         scene->ArrayOf(kSceneNormals).element = SceneElement::kVec4;
         scene->ArrayOf(kSceneNormals).count = 0;
         scene->ArrayOf(kSceneNormals).bytes.size = 0;
       },
       "a geometry's normals are values of another kind"},
      {"an array past the table",
       [](PlainScene* scene) { scene->Use(kSceneColours).array = 99; },
       "a geometry's colours are array 99 of 6"},
      // Primitive sets that name vertices the geometry does not hold.
      {"runs of 1000000 and -999997 vertices", lengths({1000000, -999997}),
       "a geometry draws a run of -999997 vertices"},
      {"runs past the vertices", lengths({2, 2}),
       "a geometry draws vertex 3 of 3"},
      {"runs of the largest lengths", lengths({kMost, kMost, kMost}),
       "a geometry draws vertex 6442450940 of 3"},
      {"a run from vertex -1",
       [](PlainScene* scene) { scene->Primitives(1).first = -1; },
       "a geometry draws from vertex -1"},
      {"arrays from vertex -1", arrays(-1, 3),
       "a geometry draws from vertex -1"},
      {"arrays from vertex 1", arrays(1, 3), "a geometry draws vertex 3 of 3"},
      {"arrays that wrap around 32 bits", arrays(kMost, kMost),
       "a geometry draws vertex 4294967293 of 3"},
      {"arrays of 2^31 vertices", arrays(0, uint64_t{1} << 31),
       "a geometry draws 2147483648 vertices at once"},
      {"an element past the vertices",
       [](PlainScene* scene) { scene->indices[2] = 3; },
       "a geometry draws vertex 3 of 3"},
      {"a 32-bit element past the vertices",
       [](PlainScene* scene) {
         scene->other_indices = {0, 0xffffffffu, 2};
         scene->Primitives(2).kind = ScenePrimitiveKind::kElementsUInt;
         scene->Primitives(2).values = BytesOf(scene->other_indices);
       },
       "a geometry draws vertex 4294967295 of 3"},
      {"elements in fewer bytes than their count",
       [](PlainScene* scene) { scene->Primitives(2).values.size = 5; },
       "a primitive set of 3 vertex numbers holds 5 bytes"},
      {"lengths in more bytes than their count",
       [](PlainScene* scene) { scene->Primitives(1).count = 0; },
       "a primitive set of 0 lengths holds 4 bytes"},
      {"patches", [](PlainScene* scene) { scene->Primitives(0).mode = 14; },
       "a geometry draws in an unknown mode (0xe)"},
      {"a primitive set of an unknown kind",
       [](PlainScene* scene) {
         scene->Primitives(0).kind = static_cast<ScenePrimitiveKind>(9);
       },
       "a geometry has a primitive set of an unknown kind"},
      // Runs of bytes that do not hold what they say.
      {"vertices in too few bytes",
       [](PlainScene* scene) {
         // Three vec3 values need 36 bytes, so 24 is short.
         scene->ArrayOf(kSceneVertices).bytes.size = 24;
       },
       "an array of 3 values holds 24 bytes"},
      {"a count whose bytes wrap around 64 bits",
       [](PlainScene* scene) {
         // 2^62 values of four bytes make 2^64, which wraps to 0 in 64 bits. The check must not
         // take 0 bytes as a match.
         scene->ArrayOf(kSceneColours).count = uint64_t{1} << 62;
         scene->ArrayOf(kSceneColours).bytes.size = 0;
       },
       "an array of 4611686018427387904 values holds 0 bytes"},
      {"an array of an unknown kind",
       [](PlainScene* scene) {
         scene->ArrayOf(kSceneFogCoords).element = static_cast<SceneElement>(9);
       },
       "an array of an unknown kind"},
      {"pixels short of the image",
       [](PlainScene* scene) { scene->data.images[0].pixels.size = 5; },
       "an image of 2 x 1 pixels holds 5 bytes"},
      {"an image whose bytes wrap around 64 bits",
       [](PlainScene* scene) {
         // Each side is 2^31, so width times height alone is 2^62. The fault reported is the byte
         // count rather than the size.
         scene->data.images[0].width = 0x80000000u;
         scene->data.images[0].height = 0x80000000u;
         scene->data.images[0].pixels.size = 0;
       },
       "an image of 2147483648 x 2147483648 pixels holds 0 bytes"},
      // Runs whose bytes OpenSceneGraph would count short.
      {"an array too large to draw",
       [](PlainScene* scene) {
         // 2^30 floats of four bytes fill exactly 2^32 bytes, so count and bytes agree. Only the
         // size OpenSceneGraph can count when drawing is refused.
         scene->ArrayOf(kSceneFogCoords).count = uint64_t{1} << 30;
         scene->ArrayOf(kSceneFogCoords).bytes.size = uint64_t{1} << 32;
       },
       "an array of 1073741824 values is too large to draw"},
      {"an image whose row is too long to draw",
       [](PlainScene* scene) {
         // One row of 2^27 RGB pixels is 3 * 2^27 bytes, matching pixels.size; the image is still
         // refused as too large to draw.
         scene->data.images[0].width = 1u << 27;
         scene->data.images[0].pixels.size = uint64_t{3} << 27;
       },
       "an image of 134217728 x 1 pixels is too large to draw"},
      {"an image too large to draw",
       [](PlainScene* scene) {
         // 2^15 * 2^16 pixels of three bytes make 3 * 2^31 bytes, matching the size given, yet
         // still too large to draw.
         scene->data.images[0].width = 1u << 15;
         scene->data.images[0].height = 1u << 16;
         scene->data.images[0].pixels.size = uint64_t{3} << 31;
       },
       "an image of 32768 x 65536 pixels is too large to draw"},
      // Larger pictures come shrunk from the reading program.
      {"an image wider than the views draw",
       [](PlainScene* scene) {
         // Bytes match one row of kSceneLargestPicture + 1 pixels, so only the width limit faults;
         // the text shows that limit as 4096.
         scene->data.images[0].width = kSceneLargestPicture + 1;
         scene->data.images[0].pixels.size = 3 * (kSceneLargestPicture + 1);
       },
       "an image of 4097 x 1 pixels is too large to draw"},
      {"an image taller than the views draw",
       [](PlainScene* scene) {
         scene->data.images[0].width = 1;
         scene->data.images[0].height = kSceneLargestPicture + 1;
         scene->data.images[0].pixels.size = 3 * (kSceneLargestPicture + 1);
       },
       "an image of 1 x 4097 pixels is too large to draw"},
      {"an image of no pixels",
       [](PlainScene* scene) {
         // 0 * 1 * 3 bytes agrees with 0, yet an image with no pixels is still refused, reported
         // by its byte count.
         scene->data.images[0].width = 0;
         scene->data.images[0].pixels.size = 0;
       },
       "an image of 0 x 1 pixels holds 0 bytes"},
      {"pixels of an unknown format (16-bit floats)",
       [](PlainScene* scene) { scene->data.images[0].format = 0x881b; },
       "an image of an unknown pixel format (0x881b)"},
      // State.
      {"a texture past the images",
       [](PlainScene* scene) { scene->data.states[0].textures[0].image = 1; },
       "a texture's image is 1 of 1"},
      {"a texture on unit 8",
       [](PlainScene* scene) { scene->data.states[0].textures[0].unit = 8; },
       "a texture is on unit 8"},
      {"a wrap mode of an unknown value",
       [](PlainScene* scene) { scene->data.states[0].textures[0].wrap_t = 7; },
       "a texture has a setting of an unknown value"},
      {"a mode the views do not carry",
       [](PlainScene* scene) { scene->data.states[0].modes[0].mode = GL_FOG; },
       "a state sets mode 0xb60 to 0x0"},
      {"a mode value of unknown bits",
       [](PlainScene* scene) { scene->data.states[0].modes[0].value = 16; },
       "a state sets mode 0xb50 to 0x10"},
      {"an attribute of an unknown value",
       [](PlainScene* scene) {
         scene->data.states[0].attributes |= kSceneCullFace;
       },
       "a state has an attribute of an unknown value"},
      // The tree.
      {"a node before its parent",
       [](PlainScene* scene) { scene->data.nodes[2].parent = 3; },
       "a node comes before its parent"},
      {"a first node with a parent",
       [](PlainScene* scene) { scene->data.nodes[0].parent = 0; },
       "the scene's first node has a parent"},
      {"a geode holding a group",
       [](PlainScene* scene) {
         // The group is placed under the geode (node 2), where only a geometry may be.
         scene->data.nodes[3] =
             PlainScene::Node(SceneNodeKind::kGroup, 2, kNoIndex);
       },
       "a geode holds a node other than a geometry"},
      {"a geometry holding a node",
       [](PlainScene* scene) {
         // The new group's parent is node 3, the geometry, which may hold nothing.
         scene->data.nodes.push_back(
             PlainScene::Node(SceneNodeKind::kGroup, 3, kNoIndex));
       },
       "a geometry holds a node"},
      {"a node of an unknown kind",
       [](PlainScene* scene) {
         scene->data.nodes[1].kind = static_cast<SceneNodeKind>(7);
       },
       "a node of an unknown kind (7)"},
      {"a geometry past the table",
       [](PlainScene* scene) { scene->data.nodes[3].detail = 1; },
       "a node's detail is 1 of 1"},
      {"a transform of an empty table",
       [](PlainScene* scene) {
         // With no transforms, the transform's kNoIndex is checked against an empty table and
         // printed as 4294967295.
         scene->data.transforms.clear();
         scene->data.nodes[1].detail = kNoIndex;
       },
       "a node's detail is 4294967295 of 0"},
      {"a geode that names a detail",
       [](PlainScene* scene) { scene->data.nodes[2].detail = 0; },
       "a group or geode names detail 0"},
      {"a state past the table",
       [](PlainScene* scene) { scene->data.nodes[1].state = 1; },
       "a node's state is 1 of 1"},
      {"more children than ranges",
       [](PlainScene* scene) { scene->data.lods[0].ranges.clear(); },
       "a level-of-detail node holds 1 children for 0 ranges"},
      {"nodes nested too deep",
       [](PlainScene* scene) { scene->NestGroups(kSceneDeepestNode + 1); },
       "the scene nests nodes deeper than 256 levels"},
  };
  // A fresh scene per case keeps each change from leaking into the next.
  for (const Case& c : kCases) {
    PlainScene scene;
    c.change(&scene);
    EXPECT_EQ(SceneDataFault(scene.data), c.fault) << c.what;
  }
}

// A vertex number equal to the restart index in effect where restart is on
// names no vertex; elsewhere it is one like any other. The vertex numbers
// of the triangles drawn by 16-bit numbers are those of a case, under the
// restart settings of its states: of the geode (node 2), of the transform
// above it (node 1) or of the geometry itself (node 3).
TEST(SceneDataCheck, ARestartIndexNamesNoVertexWhereRestartIsOn) {
  // Mode values of osg::StateAttribute. OVERRIDE and PROTECTED decide which of a parent's and a
  // child's settings wins below.
  constexpr uint32_t kOn = osg::StateAttribute::ON;
  constexpr uint32_t kOff = osg::StateAttribute::OFF;
  constexpr uint32_t kOverride = osg::StateAttribute::OVERRIDE;
  constexpr uint32_t kProtected = osg::StateAttribute::PROTECTED;
  constexpr uint32_t kInherit = osg::StateAttribute::INHERIT;
  // A state of node `node` that sets restart to `value`, and the restart
  // index to `index` where it is not negative.
  struct Restart {
    uint32_t node;
    uint32_t value;
    int64_t index;
  };
  struct Case {
    const char* what;
    std::vector<Restart> restarts;
    ScenePrimitiveKind kind;
    std::vector<uint32_t> numbers;
    std::string fault;
  };
  using K = ScenePrimitiveKind;
  // The geometry has three vertices, so each number of 3 or more must be a restart in effect or
  // the case faults. The cases show that override beats a child's off unless the child is
  // protected, that a lower state's index replaces a higher one's, and that a restart index only
  // matches a number of its own element width.
  const Case kCases[] = {
      {"16 bits, on in the geode's state",
       {{2, kOn, 0xffff}},
       K::kElementsUShort,
       {0, 1, 2, 0xffff, 2, 1, 0},
       ""},
      {"16 bits, restart not set",
       {},
       K::kElementsUShort,
       {0, 1, 2, 0xffff, 2, 1, 0},
       "a geometry draws vertex 65535 of 3"},
      {"16 bits, the index set but restart off",
       {{2, kOff, 0xffff}},
       K::kElementsUShort,
       {0, 1, 2, 0xffff, 2, 1, 0},
       "a geometry draws vertex 65535 of 3"},
      {"16 bits, the index set, restart not",
       {{2, kInherit, 0xffff}},
       K::kElementsUShort,
       {0, 1, 2, 0xffff, 2, 1, 0},
       "a geometry draws vertex 65535 of 3"},
      {"on in the parent's state",
       {{1, kOn, 0xffff}},
       K::kElementsUShort,
       {0, 1, 2, 0xffff, 2, 1, 0},
       ""},
      {"on in the geometry's state",
       {{3, kOn, 0xffff}},
       K::kElementsUShort,
       {0, 1, 2, 0xffff, 2, 1, 0},
       ""},
      {"on in the parent's, off in the geode's",
       {{1, kOn, 0xffff}, {2, kOff, -1}},
       K::kElementsUShort,
       {0, 1, 2, 0xffff, 2, 1, 0},
       "a geometry draws vertex 65535 of 3"},
      {"off in the parent's, on in the geode's",
       {{1, kOff, -1}, {2, kOn, 0xffff}},
       K::kElementsUShort,
       {0, 1, 2, 0xffff, 2, 1, 0},
       ""},
      {"the parent's index, the geode's restart",
       {{1, kInherit, 0xffff}, {2, kOn, -1}},
       K::kElementsUShort,
       {0, 1, 2, 0xffff, 2, 1, 0},
       ""},
      {"on in the parent's overriding, off in the geode's",
       {{1, kOn | kOverride, 0xffff}, {2, kOff, -1}},
       K::kElementsUShort,
       {0, 1, 2, 0xffff, 2, 1, 0},
       ""},
      {"on in the parent's overriding, off protected in the geode's",
       {{1, kOn | kOverride, 0xffff}, {2, kOff | kProtected, -1}},
       K::kElementsUShort,
       {0, 1, 2, 0xffff, 2, 1, 0},
       "a geometry draws vertex 65535 of 3"},
      {"the geode's index below the parent's",
       {{1, kOn, 0xffff}, {2, kInherit, 7}},
       K::kElementsUShort,
       {0, 1, 2, 0xffff, 2, 1, 0},
       "a geometry draws vertex 65535 of 3"},
      {"index 7", {{2, kOn, 7}}, K::kElementsUShort, {0, 1, 2, 7, 2, 1, 0}, ""},
      {"index 7, 65535 drawn",
       {{2, kOn, 7}},
       K::kElementsUShort,
       {0, 1, 2, 7, 0xffff, 1, 0},
       "a geometry draws vertex 65535 of 3"},
      {"on without an index: 0 restarts",
       {{2, kOn, -1}},
       K::kElementsUShort,
       {1, 2, 0, 0, 2, 1},
       ""},
      {"on without an index: 3 is drawn",
       {{2, kOn, -1}},
       K::kElementsUShort,
       {1, 2, 0, 3, 2, 1},
       "a geometry draws vertex 3 of 3"},
      {"a vertex past those below the restart",
       {{2, kOn, 0xffff}},
       K::kElementsUShort,
       {0, 1, 2, 9, 0xffff, 2, 1, 0},
       "a geometry draws vertex 9 of 3"},
      {"only restarts",
       {{2, kOn, 0xffff}},
       K::kElementsUShort,
       {0xffff, 0xffff},
       ""},
      {"32 bits",
       {{2, kOn, 0xffffffff}},
       K::kElementsUInt,
       {0, 1, 2, 0xffffffff, 2, 1, 0},
       ""},
      {"32 bits, restart off",
       {{2, kOff, 0xffffffff}},
       K::kElementsUInt,
       {0, 1, 2, 0xffffffff, 2, 1, 0},
       "a geometry draws vertex 4294967295 of 3"},
      {"32 bits, the 16-bit index",
       {{2, kOn, 0xffff}},
       K::kElementsUInt,
       {0, 1, 2, 0xffffffff, 2, 1, 0},
       "a geometry draws vertex 4294967295 of 3"},
      {"8 bits",
       {{2, kOn, 0xff}},
       K::kElementsUByte,
       {0, 1, 2, 0xff, 2, 1, 0},
       ""},
      {"8 bits, the 16-bit index",
       {{2, kOn, 0xffff}},
       K::kElementsUByte,
       {0, 1, 2, 0xff, 2, 1, 0},
       "a geometry draws vertex 255 of 3"},
  };
  // Set 2's vertex numbers are rewritten for each case, so sets 0 and 1 stay sound throughout.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    PlainScene scene;
    std::vector<uint8_t> bytes;
    for (const uint32_t number : c.numbers) {
      // Byte width of one vertex number for the case's primitive kind.
      const uint64_t size = c.kind == K::kElementsUByte    ? 1
                            : c.kind == K::kElementsUShort ? 2
                                                           : 4;
      // Pushes the low byte first; each push keeps only the low 8 bits of the shifted number.
      for (uint64_t i = 0; i < size; ++i) bytes.push_back(number >> (8 * i));
    }
    scene.Primitives(2).kind = c.kind;
    scene.Primitives(2).count = c.numbers.size();
    scene.Primitives(2).values = BytesOf(bytes);
    // Each restart state is appended after state 0 and replaces the named node's state. On node 2
    // this drops the geode's own lighting and texture state.
    for (const Restart& restart : c.restarts) {
      SceneState state;
      state.modes = {{GL_PRIMITIVE_RESTART, restart.value}};
      // Without the restart-index attribute bit, restart_index is left unset in the state.
      if (restart.index >= 0) {
        state.attributes = kSceneRestartIndex;
        state.restart_index = static_cast<uint32_t>(restart.index);
      }
      scene.data.states.push_back(state);
      scene.data.nodes[restart.node].state =
          static_cast<uint32_t>(scene.data.states.size() - 1);
    }
    EXPECT_EQ(SceneDataFault(scene.data), c.fault);
  }
}

// The same geometry, detail 0, is drawn under two geodes. Its vertex numbers must be sound under
// each one's restart setting, not under just one.
TEST(SceneDataCheck, AGeometryIsCheckedWhereverItIsDrawn) {
  // The geometry drawn by a second geode, with restart on in one of them.
  const auto numbers = std::vector<uint16_t>{0, 1, 2, 0xffff, 2, 1, 0};
  SceneState restart;
  restart.modes = {{GL_PRIMITIVE_RESTART, osg::StateAttribute::ON}};
  restart.attributes = kSceneRestartIndex;
  restart.restart_index = 0xffff;
  // Restart is turned on first in the original geode (2), then in the added one (4).
  for (const uint32_t restarted : {2u, 4u}) {
    SCOPED_TRACE(restarted);
    PlainScene scene;
    scene.Primitives(2).count = numbers.size();
    scene.Primitives(2).values = BytesOf(numbers);
    scene.data.nodes.push_back(
        PlainScene::Node(SceneNodeKind::kGeode, 1, kNoIndex));
    scene.data.nodes.push_back(
        PlainScene::Node(SceneNodeKind::kGeometry, 4, 0));
    // Becomes state 1, after the scene's own state 0.
    scene.data.states.push_back(restart);
    scene.data.nodes[restarted].state = 1;
    EXPECT_EQ(SceneDataFault(scene.data), "a geometry draws vertex 65535 of 3");
    // On in both.
    scene.data.nodes[2].state = 1;
    scene.data.nodes[4].state = 1;
    EXPECT_EQ(SceneDataFault(scene.data), "");
  }
}

// 2^32 bytes of zeros make 2^30 32-bit numbers. Each names vertex 0, so only their count is
// refused.
TEST(SceneDataCheck, VertexNumbersTooManyToDrawAreRefused) {
  // Four bytes each, past what OpenSceneGraph hands OpenGL: the numbers are
  // sound (all 0), and lie in pages that are made only if they are read.
  const uint64_t bytes = uint64_t{1} << 32;
  // A read-only, anonymous mapping with no reserve. Its pages read as zeros and cost memory only
  // when touched.
  void* const zeros = mmap(nullptr, bytes, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  PlainScene scene;
  scene.Primitives(2).kind = ScenePrimitiveKind::kElementsUInt;
  // 2^32 / 4 = 1073741824 vertex numbers, matching the 2^32 bytes given.
  scene.Primitives(2).count = bytes / sizeof(uint32_t);
  scene.Primitives(2).values = {static_cast<const uint8_t*>(zeros), bytes};
  EXPECT_EQ(SceneDataFault(scene.data),
            "a primitive set of 1073741824 vertex numbers is too large to "
            "draw");
  // Unmapped only after the check has run over the mapped bytes.
  munmap(zeros, bytes);
}

// Nesting to exactly kSceneDeepestNode levels passes; one level more faults.
TEST(SceneDataCheck, NestingUpToTheDeepestIsSound) {
  PlainScene scene;
  scene.NestGroups(kSceneDeepestNode);
  EXPECT_EQ(SceneDataFault(scene.data), "");
}

}  // namespace
}  // namespace zephal
