#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_DATA_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_DATA_H_

// A scene the 3D views draw, as plain data: the node tree with its names,
// transforms and paged children, the geometries with their arrays and
// primitive sets, the state those use and the textures' pixels. The
// reading program takes it out of the scene a reader made
// (gui/scene_read/reader/data_take.h) and hands it over
// (gui/scene_read/shared/data_layout.h); the window checks it
// (gui/scene_read/shared/data_check.h) and builds from it the only
// OpenSceneGraph objects it draws (gui/scene_read/window/data_build.h), so that
// no object a reader made from a file's bytes reaches the draw.
//
// The large runs of bytes (array values, vertex numbers, pixels) are not
// owned: they lie in the objects the data was taken from, in `buffers`, or
// in the mapped hand-over. Enumerations keep OpenGL's and OpenSceneGraph's
// values; whatever came from outside is checked before it is used.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zephal {

// No entry of a table.
constexpr uint32_t kNoIndex = 0xffffffffu;

// The texture units whose coordinates and textures a scene carries.
constexpr int kSceneTextureUnits = 8;

// The deepest nesting of nodes a scene may have: the view's traversals, and
// the release of a scene, go down the tree by recursion.
constexpr int kSceneDeepestNode = 256;

// The widest and the tallest picture the views draw, in pixels: every
// OpenGL the desktop runs on takes textures of this size, and a larger one
// OpenSceneGraph would shrink on the window's thread as it draws it, so the
// reading program hands larger ones over shrunk to it.
constexpr uint32_t kSceneLargestPicture = 4096;

// A mode that a state leaves as it is.
constexpr uint32_t kSceneModeUnset = 0xffffffffu;

// Bytes the data refers to without owning them.
struct SceneBytes {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
};

// The values of an array: floats of one to four components, or four bytes
// read as fractions of 255 (colours).
enum class SceneElement : uint32_t {
  kFloat = 1,
  kVec2 = 2,
  kVec3 = 3,
  kVec4 = 4,
  kVec4ub = 5,
};

// The bytes of one value of `element`; 0 for a value of no element.
inline uint64_t ElementBytes(SceneElement element) {
  switch (element) {
    case SceneElement::kFloat:
    case SceneElement::kVec4ub:
      return 4;
    case SceneElement::kVec2:
      return 8;
    case SceneElement::kVec3:
      return 12;
    case SceneElement::kVec4:
      return 16;
  }
  return 0;
}

struct SceneArray {
  SceneElement element = SceneElement::kVec3;
  uint64_t count = 0;
  SceneBytes bytes;  // count values, one after the other
};

// Which values of an array a geometry uses for what it draws
// (osg::Array::Binding's values).
enum class SceneBinding : uint32_t {
  kOverall = 1,          // the first, for every primitive set
  kPerPrimitiveSet = 2,  // one per primitive set
  kPerVertex = 4,        // one per vertex
};

// What a geometry uses an array for.
enum SceneArrayUse {
  kSceneVertices,
  kSceneNormals,
  kSceneColours,
  kSceneSecondaryColours,
  kSceneFogCoords,
  kSceneTexCoords,  // unit 0; unit u at kSceneTexCoords + u
  kSceneArrayUses = kSceneTexCoords + kSceneTextureUnits,
};

struct SceneArrayRef {
  uint32_t array = kNoIndex;  // into SceneData::arrays; kNoIndex for none
  SceneBinding binding = SceneBinding::kPerVertex;
};

enum class ScenePrimitiveKind : uint32_t {
  kArrays = 1,         // `count` vertices from `first`
  kArrayLengths = 2,   // runs from `first`, `count` lengths (int32) in values
  kElementsUByte = 3,  // `count` vertex numbers in values, of their type
  kElementsUShort = 4,
  kElementsUInt = 5,
};

struct ScenePrimitive {
  ScenePrimitiveKind kind = ScenePrimitiveKind::kArrays;
  uint32_t mode = 0;  // GL_POINTS to GL_POLYGON
  int64_t first = 0;
  uint64_t count = 0;
  SceneBytes values;
};

// A geometry's name and state are those of the nodes that hold it.
struct SceneGeometry {
  std::array<SceneArrayRef, kSceneArrayUses> arrays;
  std::vector<ScenePrimitive> primitives;
};

// Pixels of one byte per channel, rows from the bottom, without padding.
struct SceneImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;  // GL_RGB, GL_RGBA, GL_LUMINANCE, ...
  SceneBytes pixels;
};

// A 2D texture and the texture environment of its unit.
struct SceneTexture {
  uint32_t unit = 0;
  uint32_t image = kNoIndex;  // into SceneData::images
  // Of GL_TEXTURE_2D on the unit (osg::StateAttribute's bits), or
  // kSceneModeUnset.
  uint32_t mode_value = kSceneModeUnset;
  uint32_t wrap_s = 0;  // osg::Texture::WrapMode; 0 for the default
  uint32_t wrap_t = 0;
  uint32_t min_filter = 0;  // osg::Texture::FilterMode; 0 for the default
  uint32_t mag_filter = 0;
  uint32_t environment = 0;  // osg::TexEnv::Mode; 0 for none
};

struct SceneMaterial {
  uint32_t colour_mode = 0;  // osg::Material::ColorMode
  // Front, then back.
  std::array<std::array<float, 4>, 2> ambient{};
  std::array<std::array<float, 4>, 2> diffuse{};
  std::array<std::array<float, 4>, 2> specular{};
  std::array<std::array<float, 4>, 2> emission{};
  std::array<float, 2> shininess{};
};

// A GL mode and its osg::StateAttribute value bits.
struct SceneMode {
  uint32_t mode = 0;
  uint32_t value = 0;
};

// The state attributes a SceneState may carry.
enum SceneAttribute : uint32_t {
  kScenePointSize = 1 << 0,
  kSceneLineWidth = 1 << 1,
  kSceneMaterial = 1 << 2,
  kSceneBlendFunc = 1 << 3,
  kScenePolygonMode = 1 << 4,
  kSceneCullFace = 1 << 5,
  kSceneRestartIndex = 1 << 6,
};

struct SceneState {
  std::vector<SceneMode> modes;
  std::vector<SceneTexture> textures;
  uint32_t attributes = 0;  // SceneAttribute bits: which fields below count
  float point_size = 1;
  float line_width = 1;
  SceneMaterial material;
  // Source, destination; source and destination of alpha (GL factors).
  std::array<uint32_t, 4> blend{};
  std::array<uint32_t, 2> polygon_mode{};  // front, back (GL_FILL, ...)
  uint32_t cull_face = 0;                  // GL_BACK, ...
  // The vertex number that ends a primitive and begins the next where
  // GL_PRIMITIVE_RESTART is on (osg::PrimitiveRestartIndex).
  uint32_t restart_index = 0;
  int32_t rendering_hint = 0;  // osg::StateSet::RenderingHint
};

enum class SceneNodeKind : uint32_t {
  kGroup = 1,
  kGeode = 2,      // holds geometries only
  kTransform = 3,  // its matrix in SceneData::matrices
  kLod = 4,        // its ranges in SceneData::lods
  kPagedLod = 5,   // its ranges and file names in SceneData::lods
  kGeometry = 6,   // a leaf: SceneData::geometries[detail]
};

struct SceneNode {
  SceneNodeKind kind = SceneNodeKind::kGroup;
  // An earlier node; kNoIndex for the root, the first node.
  uint32_t parent = kNoIndex;
  uint32_t mask = 0xffffffffu;
  uint32_t state = kNoIndex;   // into SceneData::states
  uint32_t detail = kNoIndex;  // by kind: a matrix, a LOD or a geometry
  std::string name;
};

struct SceneTransform {
  std::array<double, 16> matrix{};  // osg::Matrixd's order
  bool absolute = false;            // osg::Transform::ABSOLUTE_RF
};

// One child of a LOD: loaded (a node below the LOD, in order) or, past
// those, the file a paged LOD loads when the viewer comes near.
struct SceneLodRange {
  float min_range = 0;
  float max_range = 0;
  std::string file;
  float priority_offset = 0;
  float priority_scale = 1;
};

struct SceneLod {
  uint32_t centre_mode = 0;  // osg::LOD::CenterMode
  std::array<double, 3> centre{};
  double radius = -1;
  uint32_t range_mode = 0;  // osg::LOD::RangeMode
  std::string database_path;
  std::vector<SceneLodRange> ranges;
};

struct SceneData {
  // Each node's parent comes before it; children in their order.
  std::vector<SceneNode> nodes;
  std::vector<SceneTransform> transforms;
  std::vector<SceneLod> lods;
  std::vector<SceneGeometry> geometries;
  std::vector<SceneArray> arrays;
  std::vector<SceneState> states;
  std::vector<SceneImage> images;
  // Bytes made for the data where a scene's own could not be used as they
  // are (converted values, repacked pixels).
  std::vector<std::unique_ptr<uint8_t[]>> buffers;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_DATA_H_
