/*
 * Checks a SceneData that came from outside before the window builds anything from it. Every
 * helper returns an empty string when its part is sound, or a short reason otherwise, and
 * SceneDataFault returns the first reason it meets. It checks the arrays, images and states first,
 * then each geometry against the restart indices it is drawn with, and the node tree last. The
 * later checks lean on the earlier ones. Every array's bytes are checked to match its count before
 * any geometry reads vertex numbers through it. Every node's detail is checked to be in range
 * before a LOD's entry is looked up.
 */
#include "gui/scene_read/shared/data_check.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <osg/LOD>
#include <osg/StateSet>
#include <string>
#include <utility>
#include <vector>

#include "gui/scene_read/shared/data_restart.h"
#include "gui/scene_read/shared/data_values.h"

namespace zephal {
namespace {

// Counts, first vertices and image sides must stay within int32 range.
constexpr uint64_t kMostGlCount = std::numeric_limits<int32_t>::max();
// OpenSceneGraph reckons the bytes of an array, of a primitive set's vertex
// numbers and of an image in an unsigned int, and an image's row in bits in
// an int: past those it would allocate, or hand OpenGL, fewer bytes than it
// then copies or draws.
constexpr uint64_t kMostDrawnBytes = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMostRowBits = std::numeric_limits<int32_t>::max();

// Whether `count` values of `each` bytes fill exactly `size` bytes.
bool Fills(uint64_t count, uint64_t each, uint64_t size) {
  // Dividing first keeps `count * each` from overflowing. For example, 3 values of 12 bytes fill
  // 36 bytes: 3 <= 36 / 12 and 3 * 12 == 36. The `each != 0` test guards the division.
  return each != 0 && count <= size / each && count * each == size;
}

std::string ArrayFault(const SceneArray& array) {
  const uint64_t each = ElementBytes(array.element);
  if (each == 0) return "an array of an unknown kind";
  // The count must fit 32 bits, and the bytes must be exactly count values of the element's size.
  if (array.count > std::numeric_limits<uint32_t>::max() ||
      !Fills(array.count, each, array.bytes.size)) {
    return "an array of " + std::to_string(array.count) + " values holds " +
           std::to_string(array.bytes.size) + " bytes";
  }
  // This is separate from the count check: a count within 32 bits can still need more than 2^32 -
  // 1 bytes, as with Vec4 values.
  if (array.bytes.size > kMostDrawnBytes) {
    return "an array of " + std::to_string(array.count) +
           " values is too large to draw";
  }
  return std::string();
}

std::string DrawnPastFault(uint64_t last, uint64_t vertices) {
  return "a geometry draws vertex " + std::to_string(last) + " of " +
         std::to_string(vertices);
}

// The fault of vertex numbers of type `Index` drawn with each restart
// index of `restarts` (kSceneNoRestart among them where restart is off):
// every number but the restart names a vertex the geometry holds.
template <typename Index>
std::string ElementsFault(const ScenePrimitive& primitives, uint64_t vertices,
                          const std::vector<uint64_t>& restarts) {
  // Once the bytes are exactly `count` values of Index, the reads below stay inside `values`.
  if (!Fills(primitives.count, sizeof(Index), primitives.values.size) ||
      primitives.count > kMostGlCount) {
    return "a primitive set of " + std::to_string(primitives.count) +
           " vertex numbers holds " + std::to_string(primitives.values.size) +
           " bytes";
  }
  if (primitives.values.size > kMostDrawnBytes) {
    return "a primitive set of " + std::to_string(primitives.count) +
           " vertex numbers is too large to draw";
  }
  // The largest number and the largest below it, in one pass however many
  // restart indices a geometry is drawn with.
  bool any = false;
  bool any_below = false;
  Index largest = 0;
  Index below = 0;
  for (uint64_t i = 0; i < primitives.count; ++i) {
    const Index value = SceneValueAt<Index>(primitives.values, i);
    // A new largest value pushes the old largest down into `below`. A value equal to `largest`
    // changes neither, so `below` always stays strictly smaller.
    if (!any || value > largest) {
      if (any) {
        below = largest;
        any_below = true;
      }
      largest = value;
      any = true;
    } else if (value < largest && (!any_below || value > below)) {
      below = value;
      any_below = true;
    }
  }
  // For example, take values {0, 5, 65535} as uint16 with 6 vertices. With restart 65535 the last
  // vertex drawn is 5, which passes. With restart off it is 65535, which is a fault. When every
  // value is the restart index, nothing is drawn and nothing fails.
  for (const uint64_t restart : restarts) {
    // The largest number drawn as a vertex.
    const bool drawn = largest != restart ? any : any_below;
    const Index last = largest != restart ? largest : below;
    if (drawn && last >= vertices) return DrawnPastFault(last, vertices);
  }
  return std::string();
}

// The first vertex must be non-negative and no greater than int32's maximum.
std::string FirstFault(int64_t first) {
  if (first >= 0 && static_cast<uint64_t>(first) <= kMostGlCount) {
    return std::string();
  }
  return "a geometry draws from vertex " + std::to_string(first);
}

std::string ArrayLengthsFault(const ScenePrimitive& primitives,
                              uint64_t vertices) {
  if (!Fills(primitives.count, sizeof(int32_t), primitives.values.size) ||
      primitives.count > kMostGlCount) {
    return "a primitive set of " + std::to_string(primitives.count) +
           " lengths holds " + std::to_string(primitives.values.size) +
           " bytes";
  }
  std::string fault = FirstFault(primitives.first);
  if (!fault.empty()) return fault;
  // Each length is below 2^31 and there are fewer than 2^31 of them: the
  // sum stays far within 64 bits.
  uint64_t end = static_cast<uint64_t>(primitives.first);
  for (uint64_t i = 0; i < primitives.count; ++i) {
    const int32_t length = SceneValueAt<int32_t>(primitives.values, i);
    // A negative length is refused before it could shrink `end`.
    if (length < 0) {
      return "a geometry draws a run of " + std::to_string(length) +
             " vertices";
    }
    end += static_cast<uint64_t>(length);
  }
  return end > vertices ? DrawnPastFault(end - 1, vertices) : std::string();
}

std::string PrimitiveFault(const ScenePrimitive& primitives, uint64_t vertices,
                           const std::vector<uint64_t>& restarts) {
  // The draw mode is checked before anything else, whatever kind of primitive set this is.
  if (!IsSceneDrawMode(primitives.mode)) {
    return "a geometry draws in an unknown mode (" +
           SceneHexText(primitives.mode) + ")";
  }
  switch (primitives.kind) {
    case ScenePrimitiveKind::kArrays: {
      const std::string fault = FirstFault(primitives.first);
      if (!fault.empty()) return fault;
      if (primitives.count > kMostGlCount) {
        return "a geometry draws " + std::to_string(primitives.count) +
               " vertices at once";
      }
      // Both terms are at most 2^31 - 1, so the sum cannot overflow. An empty set draws nothing
      // and passes wherever it starts.
      const uint64_t end =
          static_cast<uint64_t>(primitives.first) + primitives.count;
      return primitives.count > 0 && end > vertices
                 ? DrawnPastFault(end - 1, vertices)
                 : std::string();
    }
    case ScenePrimitiveKind::kArrayLengths:
      return ArrayLengthsFault(primitives, vertices);
    case ScenePrimitiveKind::kElementsUByte:
      return ElementsFault<uint8_t>(primitives, vertices, restarts);
    case ScenePrimitiveKind::kElementsUShort:
      return ElementsFault<uint16_t>(primitives, vertices, restarts);
    case ScenePrimitiveKind::kElementsUInt:
      return ElementsFault<uint32_t>(primitives, vertices, restarts);
  }
  // Reached only for a kind value outside the enumeration.
  return "a geometry has a primitive set of an unknown kind";
}

// The fault of the array a geometry uses for `use`, which it draws with
// `vertices` vertices in `primitive_sets` primitive sets.
std::string ArrayUseFault(const SceneData& data, const SceneArrayRef& ref,
                          int use, uint64_t vertices, uint64_t primitive_sets) {
  // A use with no array is allowed for every use, vertices included.
  if (ref.array == kNoIndex) return std::string();
  const std::string name = SceneArrayUseName(use);
  if (ref.array >= data.arrays.size()) {
    return "a geometry's " + name + " are array " + std::to_string(ref.array) +
           " of " + std::to_string(data.arrays.size());
  }
  const SceneArray& array = data.arrays[ref.array];
  if (!SceneElementFitsUse(array.element, use)) {
    return "a geometry's " + name + " are values of another kind";
  }
  // Per vertex, the count must equal the vertex count exactly. The vertex array itself always
  // passes here, since it is compared with its own count.
  switch (ref.binding) {
    case SceneBinding::kPerVertex:
      if (array.count == vertices) return std::string();
      return "a geometry gives " + std::to_string(array.count) + " " + name +
             " for " + std::to_string(vertices) + " vertices";
    case SceneBinding::kOverall:
      // Vertices bound overall or per primitive set fall through to the unknown-binding fault
      // below.
      if (use == kSceneVertices) break;
      if (array.count >= 1) return std::string();
      return "a geometry binds " + name + " overall but gives none";
    case SceneBinding::kPerPrimitiveSet:
      if (use == kSceneVertices) break;
      // More values than primitive sets is accepted; fewer is not.
      if (array.count >= primitive_sets) return std::string();
      return "a geometry gives " + std::to_string(array.count) + " " + name +
             " for " + std::to_string(primitive_sets) + " primitive sets";
  }
  return "a geometry binds its " + name + " in an unknown way (" +
         std::to_string(static_cast<uint32_t>(ref.binding)) + ")";
}

// The fault of `geometry` drawn with each restart index of `restarts`.
std::string GeometryFault(const SceneData& data, const SceneGeometry& geometry,
                          const std::vector<uint64_t>& restarts) {
  // An out-of-range vertex array gives 0 vertices here. Use 0 is kSceneVertices, so ArrayUseFault
  // reports the bad index before any primitive set is checked.
  const uint32_t vertex_array = geometry.arrays[kSceneVertices].array;
  const uint64_t vertices =
      vertex_array < data.arrays.size() ? data.arrays[vertex_array].count : 0;
  for (int use = 0; use < kSceneArrayUses; ++use) {
    const std::string fault = ArrayUseFault(
        data, geometry.arrays[use], use, vertices, geometry.primitives.size());
    if (!fault.empty()) return fault;
  }
  // With no vertex array, any primitive set that draws a vertex fails against 0 vertices.
  for (const ScenePrimitive& primitives : geometry.primitives) {
    const std::string fault = PrimitiveFault(primitives, vertices, restarts);
    if (!fault.empty()) return fault;
  }
  return std::string();
}

std::string ImageFault(const SceneImage& image) {
  const uint64_t each = PixelBytes(image.format);
  if (each == 0) {
    return "an image of an unknown pixel format (" +
           SceneHexText(image.format) + ")";
  }
  // Both factors are 32-bit, so their product fits in 64 bits.
  const uint64_t pixels =
      static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
  // Both sides must be non-zero, and the pixels must be exactly width × height pixels of the
  // format's size.
  if (image.width == 0 || image.height == 0 || image.width > kMostGlCount ||
      image.height > kMostGlCount || !Fills(pixels, each, image.pixels.size)) {
    return "an image of " + std::to_string(image.width) + " x " +
           std::to_string(image.height) + " pixels holds " +
           std::to_string(image.pixels.size) + " bytes";
  }
  // The reading program shrinks larger pictures: OpenSceneGraph would
  // shrink them on the window's thread.
  if (image.pixels.size > kMostDrawnBytes ||
      uint64_t{image.width} * each * 8 > kMostRowBits ||
      image.width > kSceneLargestPicture ||
      image.height > kSceneLargestPicture) {
    return "an image of " + std::to_string(image.width) + " x " +
           std::to_string(image.height) + " pixels is too large to draw";
  }
  return std::string();
}

bool IsModeValue(uint32_t value) {
  // Only bits that SceneModeValueBits allows may be set.
  return (value & ~SceneModeValueBits()) == 0;
}

std::string TextureFault(const SceneData& data, const SceneTexture& texture) {
  if (texture.unit >= static_cast<uint32_t>(kSceneTextureUnits)) {
    return "a texture is on unit " + std::to_string(texture.unit);
  }
  // kNoIndex also fails here, so a texture must always name an image.
  if (texture.image >= data.images.size()) {
    return "a texture's image is " + std::to_string(texture.image) + " of " +
           std::to_string(data.images.size());
  }
  // kSceneModeUnset is the one value outside the mode bits that passes.
  if ((texture.mode_value != kSceneModeUnset &&
       !IsModeValue(texture.mode_value)) ||
      !IsSceneWrapMode(texture.wrap_s) || !IsSceneWrapMode(texture.wrap_t) ||
      !IsSceneMinFilter(texture.min_filter) ||
      !IsSceneMagFilter(texture.mag_filter) ||
      !IsSceneEnvironment(texture.environment)) {
    return "a texture has a setting of an unknown value";
  }
  return std::string();
}

bool AttributesKnown(const SceneState& state) {
  const uint32_t attributes = state.attributes;
  const uint32_t known = kScenePointSize | kSceneLineWidth | kSceneMaterial |
                         kSceneBlendFunc | kScenePolygonMode | kSceneCullFace |
                         kSceneRestartIndex;
  // A bit outside the known set fails. Each field is checked only when its bit is set; point size,
  // line width and restart index get no value check.
  return (attributes & ~known) == 0 &&
         (!(attributes & kSceneMaterial) ||
          IsSceneColourMode(state.material.colour_mode)) &&
         (!(attributes & kSceneBlendFunc) ||
          std::all_of(state.blend.begin(), state.blend.end(),
                      IsSceneBlendFactor)) &&
         (!(attributes & kScenePolygonMode) ||
          std::all_of(state.polygon_mode.begin(), state.polygon_mode.end(),
                      IsScenePolygonMode)) &&
         (!(attributes & kSceneCullFace) || IsSceneCullFace(state.cull_face));
}

std::string StateFault(const SceneData& data, const SceneState& state) {
  for (const SceneMode& mode : state.modes) {
    if (!IsSceneMode(mode.mode) || !IsModeValue(mode.value)) {
      return "a state sets mode " + SceneHexText(mode.mode) + " to " +
             SceneHexText(mode.value);
    }
  }
  for (const SceneTexture& texture : state.textures) {
    const std::string fault = TextureFault(data, texture);
    if (!fault.empty()) return fault;
  }
  // The rendering hint must lie between DEFAULT_BIN and TRANSPARENT_BIN.
  if (!AttributesKnown(state) ||
      state.rendering_hint < osg::StateSet::DEFAULT_BIN ||
      state.rendering_hint > osg::StateSet::TRANSPARENT_BIN) {
    return "a state has an attribute of an unknown value";
  }
  return std::string();
}

// The size of the table a node of `kind` names in its detail: kNoTable for
// the kinds that name none (an empty table is not that); false for an
// unknown kind.
constexpr size_t kNoTable = std::numeric_limits<size_t>::max();

// A transform with an empty transforms table gets size 0, so any detail it names fails. A group or
// geode gets kNoTable and must name none.
bool DetailTable(const SceneData& data, SceneNodeKind kind, size_t* size) {
  switch (kind) {
    case SceneNodeKind::kGroup:
    case SceneNodeKind::kGeode:
      *size = kNoTable;
      return true;
    case SceneNodeKind::kTransform:
      *size = data.transforms.size();
      return true;
    case SceneNodeKind::kLod:
    case SceneNodeKind::kPagedLod:
      *size = data.lods.size();
      return true;
    case SceneNodeKind::kGeometry:
      *size = data.geometries.size();
      return true;
  }
  return false;
}

std::string LodFault(const SceneLod& lod, uint64_t children) {
  // Both modes are unsigned, so only the upper bound is tested.
  if (lod.centre_mode > osg::LOD::UNION_OF_BOUNDING_SPHERE_AND_USER_DEFINED ||
      lod.range_mode > osg::LOD::PIXEL_SIZE_ON_SCREEN) {
    return "a level-of-detail node has a mode of an unknown value";
  }
  // Ranges past the loaded children name paged files. For example, 2 children with 3 ranges pass,
  // but 3 children with 2 ranges fail.
  if (children > lod.ranges.size()) {
    return "a level-of-detail node holds " + std::to_string(children) +
           " children for " + std::to_string(lod.ranges.size()) + " ranges";
  }
  return std::string();
}

// The fault of node `index`, whose parent is sound, given how deep that
// parent lies.
std::string NodeFault(const SceneData& data, size_t index,
                      const std::vector<int>& depths) {
  const SceneNode& node = data.nodes[index];
  size_t table = 0;
  if (!DetailTable(data, node.kind, &table)) {
    return "a node of an unknown kind (" +
           std::to_string(static_cast<uint32_t>(node.kind)) + ")";
  }
  if (table == kNoTable && node.detail != kNoIndex) {
    return "a group or geode names detail " + std::to_string(node.detail);
  }
  if (table != kNoTable && node.detail >= table) {
    return "a node's detail is " + std::to_string(node.detail) + " of " +
           std::to_string(table);
  }
  if (node.state != kNoIndex && node.state >= data.states.size()) {
    return "a node's state is " + std::to_string(node.state) + " of " +
           std::to_string(data.states.size());
  }
  // The root returns here, before any check that reads a parent.
  if (index == 0) {
    return node.parent == kNoIndex ? std::string()
                                   : "the scene's first node has a parent";
  }
  // This also catches a non-root node whose parent is kNoIndex. It makes every parent an earlier
  // node, which is already checked and already has its depth.
  if (node.parent >= index) return "a node comes before its parent";
  const SceneNodeKind parent = data.nodes[node.parent].kind;
  if (parent == SceneNodeKind::kGeometry) return "a geometry holds a node";
  if (parent == SceneNodeKind::kGeode &&
      node.kind != SceneNodeKind::kGeometry) {
    return "a geode holds a node other than a geometry";
  }
  // The root lies at depth 0, so a chain of 257 nodes is the deepest allowed.
  if (depths[node.parent] + 1 > kSceneDeepestNode) {
    return "the scene nests nodes deeper than " +
           std::to_string(kSceneDeepestNode) + " levels";
  }
  return std::string();
}

std::string NodesFault(const SceneData& data) {
  std::vector<int> depths(data.nodes.size(), 0);
  std::vector<uint64_t> children(data.nodes.size(), 0);
  for (size_t i = 0; i < data.nodes.size(); ++i) {
    const std::string fault = NodeFault(data, i, depths);
    if (!fault.empty()) return fault;
    // A depth and a child count are recorded only for a node that passed, so `parent` is a sound
    // index here.
    if (i > 0) {
      depths[i] = depths[data.nodes[i].parent] + 1;
      ++children[data.nodes[i].parent];
    }
  }
  for (size_t i = 0; i < data.nodes.size(); ++i) {
    const SceneNode& node = data.nodes[i];
    if (node.kind != SceneNodeKind::kLod &&
        node.kind != SceneNodeKind::kPagedLod) {
      continue;
    }
    // Every node passed the first loop, so `node.detail` is within `lods`.
    const std::string fault = LodFault(data.lods[node.detail], children[i]);
    if (!fault.empty()) return fault;
  }
  return std::string();
}

}  // namespace

std::string SceneDataFault(const SceneData& data) {
  for (const SceneArray& array : data.arrays) {
    const std::string fault = ArrayFault(array);
    if (!fault.empty()) return fault;
  }
  for (const SceneImage& image : data.images) {
    const std::string fault = ImageFault(image);
    if (!fault.empty()) return fault;
  }
  for (const SceneState& state : data.states) {
    const std::string fault = StateFault(data, state);
    if (!fault.empty()) return fault;
  }
  // One list of restart indices per geometry, worked out only after every state has passed its
  // check.
  const std::vector<std::vector<uint64_t>> restarts =
      SceneRestartsOfGeometries(data, SceneRestarts(data));
  for (size_t i = 0; i < data.geometries.size(); ++i) {
    const std::string fault =
        GeometryFault(data, data.geometries[i], restarts[i]);
    if (!fault.empty()) return fault;
  }
  // Nodes come last. They refer by index to the states, transforms, LODs and geometries, whose own
  // checks have all passed by now.
  return NodesFault(data);
}

}  // namespace zephal
