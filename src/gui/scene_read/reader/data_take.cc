/*
 * Copies a scene graph built by a reader into flat SceneData: nodes in a list with parent indices,
 * and transforms, levels of detail, geometries, arrays and state sets in their own lists, referred
 * to by index. SceneTaker walks the graph depth first with its own stack; TakeNode classifies each
 * node by its exact "library::class" name, and TakeTransform, TakeLod and TakeGeometry each append
 * to their list and return the new index. State sets go to a SceneStateTaker that writes into the
 * same data and reports what it drops through LeaveOut. Geometries, and arrays with the number of
 * values taken, are cached by pointer, so a shared one is taken once. Array bytes point either
 * into the reader's own arrays or into converted copies kept in the data's buffers.
 */
#include "gui/scene_read/reader/data_take.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/PagedLOD>
#include <osg/PositionAttitudeTransform>
#include <osg/ProxyNode>
#include <osg/Switch>
#include <unordered_map>
#include <utility>

#include "gui/scene_read/reader/data_take_state.h"
#include "gui/scene_read/shared/data_values.h"

namespace zephal {
namespace {

// A scene whose shared nodes repeat past this many is no product's: the
// rest is left out rather than drawn again and again.
constexpr size_t kMostNodes = 1 << 22;

// The element in which the values of `array` are carried, and whether
// they must be converted to it; false for values the data does not carry.
bool CarriedElement(const osg::Array& array, SceneElement* element,
                    bool* converted) {
  *converted = false;
  // Each double-precision case marks its values for conversion and falls through to the
  // single-precision case for its element, so a Vec3dArrayType gives kVec3 with `converted` true.
  // `element` is set only when this returns true.
  switch (array.getType()) {
    case osg::Array::DoubleArrayType:
      *converted = true;
      [[fallthrough]];
    case osg::Array::FloatArrayType:
      *element = SceneElement::kFloat;
      return true;
    case osg::Array::Vec2dArrayType:
      *converted = true;
      [[fallthrough]];
    case osg::Array::Vec2ArrayType:
      *element = SceneElement::kVec2;
      return true;
    case osg::Array::Vec3dArrayType:
      *converted = true;
      [[fallthrough]];
    case osg::Array::Vec3ArrayType:
      *element = SceneElement::kVec3;
      return true;
    case osg::Array::Vec4dArrayType:
      *converted = true;
      [[fallthrough]];
    case osg::Array::Vec4ArrayType:
      *element = SceneElement::kVec4;
      return true;
    // Three-byte colours are carried as four-byte colours, so they too must be converted
    // (Converted adds the alpha).
    case osg::Array::Vec3ubArrayType:
      *converted = true;
      [[fallthrough]];
    case osg::Array::Vec4ubArrayType:
      *element = SceneElement::kVec4ub;
      return true;
    // Arrays of integers, shorts and other types are not carried; the caller names them.
    default:
      return false;
  }
}

// The first `count` values of `array` (doubles, or three bytes) as
// `element` values.
std::unique_ptr<uint8_t[]> Converted(const osg::Array& array,
                                     SceneElement element, uint64_t count) {
  // The buffer is sized for the carried element, not for the source values.
  const uint64_t bytes = count * ElementBytes(element);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
  // For three-byte colours each value is copied and given an opaque alpha: bytes 10,20,30,40,50,60
  // with a count of 2 become 10,20,30,255,40,50,60,255.
  if (element == SceneElement::kVec4ub) {
    const auto* colours = static_cast<const uint8_t*>(array.getDataPointer());
    for (uint64_t i = 0; i < count; ++i) {
      std::memcpy(&buffer[4 * i], colours + 3 * i, 3);
      buffer[4 * i + 3] = 255;
    }
    return buffer;
  }
  const auto* values = static_cast<const double*>(array.getDataPointer());
  // The doubles lie component after component, so each float of the output is the double at the
  // same position: two Vec3d values give six floats.
  const uint64_t floats = bytes / sizeof(float);
  auto* out = reinterpret_cast<float*>(buffer.get());
  for (uint64_t i = 0; i < floats; ++i) out[i] = static_cast<float>(values[i]);
  return buffer;
}

// Builds one SceneData from one scene; Take moves the data out, so each taker serves a single
// Take.
class SceneTaker {
 public:
  // states_ writes into this taker's data_ and reports what it drops through LeaveOut, so both
  // share one list of left-out phrases.
  explicit SceneTaker(std::vector<std::string>* left_out)
      : left_out_(left_out),
        states_(&data_, [this](const std::string& what) { LeaveOut(what); }) {}

  // Visits are popped from the back of the stack and children are pushed in reverse, so nodes are
  // taken in pre-order, in the order the graph gives them, and a parent always has a lower index
  // than its children.
  SceneData Take(const osg::Node& scene) {
    struct Visit {
      const osg::Node* node;
      uint32_t parent;
      int depth;
    };
    std::vector<Visit> visits = {{&scene, kNoIndex, 0}};
    while (!visits.empty()) {
      const Visit visit = visits.back();
      visits.pop_back();
      // A node past the deepest level is skipped and its children are never pushed, so its whole
      // subtree is dropped; the phrase is recorded only once however often this happens.
      if (visit.depth > kSceneDeepestNode) {
        LeaveOut("nodes nested deeper than " +
                 std::to_string(kSceneDeepestNode) + " levels");
        continue;
      }
      // A node reached along several paths is taken once per path, so shared subtrees repeat; once
      // the cap is reached, every later visit is skipped.
      if (data_.nodes.size() >= kMostNodes) {
        LeaveOut("nodes past the first " + std::to_string(kMostNodes));
        continue;
      }
      const uint32_t index = TakeNode(*visit.node, visit.parent);
      // A node that was left out, or that only holds a place, contributes none of its children.
      if (index == kNoIndex) continue;
      const std::vector<const osg::Node*> children = ChildrenOf(*visit.node);
      for (auto child = children.rbegin(); child != children.rend(); ++child) {
        visits.push_back({*child, index, visit.depth + 1});
      }
    }
    // A root that was left out still leaves one default node, so the data always has a root.
    if (data_.nodes.empty()) data_.nodes.push_back(SceneNode());
    return std::move(data_);
  }

 private:
  // Linear search keeps each phrase once and in the order first met; phrases already in the list
  // before the call count as met.
  void LeaveOut(const std::string& what) {
    if (std::find(left_out_->begin(), left_out_->end(), what) ==
        left_out_->end()) {
      left_out_->push_back(what);
    }
  }

  // The children of `node` that are drawn.
  std::vector<const osg::Node*> ChildrenOf(const osg::Node& node) {
    std::vector<const osg::Node*> children;
    const osg::Group* group = node.asGroup();
    if (group == nullptr) return children;
    // Only the exact "osg::Switch" class is read as a switch; the static_cast is sound because the
    // name was checked.
    const auto* switched = SceneObjectKind(node) == "osg::Switch"
                               ? static_cast<const osg::Switch*>(group)
                               : nullptr;
    for (unsigned int i = 0; i < group->getNumChildren(); ++i) {
      // A switch hands over only the children it shows; null children are skipped for every group.
      if (switched != nullptr && !switched->getValue(i)) continue;
      if (group->getChild(i) != nullptr) children.push_back(group->getChild(i));
    }
    return children;
  }

  // Takes `node` below `parent`: its index, or kNoIndex when it is left
  // out (below a level of detail, an empty group takes its place).
  uint32_t TakeNode(const osg::Node& node, uint32_t parent) {
    SceneNode taken;
    taken.parent = parent;
    taken.mask = node.getNodeMask();
    taken.name = node.getName();
    if (!Classify(node, &taken)) {
      // Below a level of detail the children's positions must stay in step with its ranges, so a
      // left-out child leaves a default node in its place. kNoIndex is still returned so that the
      // child's own children are not visited. data_.nodes[parent] is valid because the parent
      // index was returned by an earlier TakeNode.
      const bool holds_place =
          parent != kNoIndex &&
          (data_.nodes[parent].kind == SceneNodeKind::kLod ||
           data_.nodes[parent].kind == SceneNodeKind::kPagedLod);
      if (!holds_place) return kNoIndex;
      SceneNode place;
      place.parent = parent;
      data_.nodes.push_back(place);
      return kNoIndex;
    }
    // The state is taken only for nodes that are kept, so dropped nodes add no states.
    taken.state = states_.Take(node.getStateSet());
    data_.nodes.push_back(std::move(taken));
    return static_cast<uint32_t>(data_.nodes.size() - 1);
  }

  // Fills in the kind of `node` and its detail; false, naming it, for a
  // node left out.
  bool Classify(const osg::Node& node, SceneNode* taken) {
    // Names are compared exactly, so a subclass of any of these types falls to the last branch and
    // is left out.
    const std::string kind = SceneObjectKind(node);
    if (kind == "osg::Group" || kind == "osg::Switch") {
      taken->kind = SceneNodeKind::kGroup;
    } else if (kind == "osg::ProxyNode") {
      const auto& proxy = static_cast<const osg::ProxyNode&>(node);
      // Children the proxy has already loaded are kept as a group's; file names beyond them would
      // only be loaded later and are named as left out.
      if (proxy.getNumFileNames() > proxy.getNumChildren()) {
        LeaveOut("the files that osg::ProxyNode nodes load later");
      }
      taken->kind = SceneNodeKind::kGroup;
    } else if (kind == "osg::Geode") {
      taken->kind = SceneNodeKind::kGeode;
    } else if (kind == "osg::MatrixTransform" ||
               kind == "osg::PositionAttitudeTransform") {
      taken->kind = SceneNodeKind::kTransform;
      taken->detail = TakeTransform(*node.asTransform());
    } else if (kind == "osg::LOD" || kind == "osg::PagedLOD") {
      const bool paged = kind == "osg::PagedLOD";
      taken->kind = paged ? SceneNodeKind::kPagedLod : SceneNodeKind::kLod;
      taken->detail = TakeLod(static_cast<const osg::LOD&>(node), paged);
    } else if (kind == "osg::Geometry") {
      taken->kind = SceneNodeKind::kGeometry;
      taken->detail = TakeGeometry(*node.asGeometry());
      // A geometry whose vertices cannot be carried drops its node; TakeGeometry has already named
      // the reason.
      return taken->detail != kNoIndex;
    } else {
      LeaveOut(kind + (node.asDrawable() != nullptr ? " drawables" : " nodes"));
      return false;
    }
    return true;
  }

  // With no visitor, computeLocalToWorldMatrix starts from the identity, so the result is the
  // transform's own matrix; for a position-attitude transform this is its position, attitude,
  // scale and pivot combined. Any reference frame other than RELATIVE_RF is marked absolute.
  uint32_t TakeTransform(const osg::Transform& transform) {
    osg::Matrixd matrix;
    transform.computeLocalToWorldMatrix(matrix, nullptr);
    SceneTransform taken;
    std::copy(matrix.ptr(), matrix.ptr() + 16, taken.matrix.begin());
    taken.absolute =
        transform.getReferenceFrame() != osg::Transform::RELATIVE_RF;
    data_.transforms.push_back(taken);
    return static_cast<uint32_t>(data_.transforms.size() - 1);
  }

  uint32_t TakeLod(const osg::LOD& lod, bool paged) {
    SceneLod taken;
    taken.centre_mode = lod.getCenterMode();
    // The centre of the bound would be computed from the children, which
    // are not checked yet; it is not used.
    if (lod.getCenterMode() != osg::LOD::USE_BOUNDING_SPHERE_CENTER) {
      const osg::Vec3d centre = lod.getCenter();
      taken.centre = {centre.x(), centre.y(), centre.z()};
    }
    taken.radius = lod.getRadius();
    taken.range_mode = lod.getRangeMode();
    const auto* paged_lod =
        paged ? static_cast<const osg::PagedLOD*>(&lod) : nullptr;
    // Enough entries for every range, child and file: 2 ranges, 3 children and 4 file names give 4
    // entries. Entries past the LOD's own ranges keep SceneLodRange's defaults.
    size_t ranges = std::max<size_t>(lod.getNumRanges(), lod.getNumChildren());
    if (paged_lod != nullptr) {
      taken.database_path = paged_lod->getDatabasePath();
      ranges = std::max<size_t>(ranges, paged_lod->getNumFileNames());
    }
    taken.ranges.resize(ranges);
    for (unsigned int i = 0; i < ranges; ++i) {
      SceneLodRange& range = taken.ranges[i];
      if (i < lod.getNumRanges()) {
        range.min_range = lod.getMinRange(i);
        range.max_range = lod.getMaxRange(i);
      }
      if (paged_lod != nullptr && i < paged_lod->getNumFileNames()) {
        range.file = paged_lod->getFileName(i);
        range.priority_offset = paged_lod->getPriorityOffset(i);
        range.priority_scale = paged_lod->getPriorityScale(i);
      }
    }
    data_.lods.push_back(std::move(taken));
    return static_cast<uint32_t>(data_.lods.size() - 1);
  }

  uint32_t TakeGeometry(const osg::Geometry& geometry) {
    // The entry is set to kNoIndex before any work, so a geometry that fails stays failed and its
    // reason is named only once. The reference stays valid because elements of an unordered_map do
    // not move on rehash.
    const auto known = geometries_.find(&geometry);
    if (known != geometries_.end()) return known->second;
    SceneGeometry taken;
    uint32_t& index = geometries_[&geometry];
    index = kNoIndex;
    const osg::Array* vertices = geometry.getVertexArray();
    uint64_t vertex_count = 0;
    if (vertices != nullptr) {
      // Vertices are taken whole. Their count then caps every per-vertex array; a geometry without
      // vertices leaves the count at 0.
      const uint32_t array = TakeArray(*vertices, kSceneVertices, UINT64_MAX);
      if (array == kNoIndex) {
        LeaveOut("geometries with vertices in " + SceneObjectKind(*vertices));
        return index;
      }
      taken.arrays[kSceneVertices].array = array;
      vertex_count = data_.arrays[array].count;
    }
    const osg::Array* uses[kSceneArrayUses] = {
        nullptr, geometry.getNormalArray(), geometry.getColorArray(),
        geometry.getSecondaryColorArray(), geometry.getFogCoordArray()};
    for (int unit = 0; unit < kSceneTextureUnits; ++unit) {
      uses[kSceneTexCoords + unit] = geometry.getTexCoordArray(unit);
    }
    // The vertex slot is skipped because the vertices were taken above.
    for (int use = kSceneNormals; use < kSceneArrayUses; ++use) {
      if (uses[use] != nullptr) {
        taken.arrays[use] = TakeUse(*uses[use], use, vertex_count);
      }
    }
    if (geometry.getNumTexCoordArrays() > kSceneTextureUnits) {
      LeaveOut("texture coordinates of units past " +
               std::to_string(kSceneTextureUnits - 1));
    }
    for (const auto& attributes : geometry.getVertexAttribArrayList()) {
      if (attributes != nullptr) LeaveOut("vertex attribute arrays");
    }
    // Every primitive set yields one entry, placeholders included, so the per-primitive-set
    // bindings still line up.
    for (unsigned int i = 0; i < geometry.getNumPrimitiveSets(); ++i) {
      taken.primitives.push_back(TakePrimitives(geometry.getPrimitiveSet(i)));
    }
    data_.geometries.push_back(std::move(taken));
    index = static_cast<uint32_t>(data_.geometries.size() - 1);
    return index;
  }

  // The array a geometry of `vertex_count` vertices uses for `use`, as
  // its binding says: none where the geometry draws none of its values,
  // or where the data does not carry them.
  SceneArrayRef TakeUse(const osg::Array& array, int use,
                        uint64_t vertex_count) {
    // A binding other than these three gives an empty reference, so such an array is dropped
    // without being named.
    SceneArrayRef ref;
    const osg::Array::Binding binding = array.getBinding();
    if (binding != osg::Array::BIND_OVERALL &&
        binding != osg::Array::BIND_PER_PRIMITIVE_SET &&
        binding != osg::Array::BIND_PER_VERTEX) {
      return ref;
    }
    // Values past the vertices are never drawn.
    const uint64_t count =
        binding == osg::Array::BIND_PER_VERTEX ? vertex_count : UINT64_MAX;
    ref.array = TakeArray(array, use, count);
    ref.binding = static_cast<SceneBinding>(binding);
    // The binding is kept even when the array is not, and the use is named.
    if (ref.array == kNoIndex) {
      LeaveOut(SceneArrayUseName(use) + " in " + SceneObjectKind(array));
    }
    return ref;
  }

  // The first `most` values of `array`, for `use`; kNoIndex when the data
  // does not carry such values.
  uint32_t TakeArray(const osg::Array& array, int use, uint64_t most) {
    SceneElement element;
    bool converted = false;
    // Unsupported arrays are not named here; the caller names them by their use.
    if (!CarriedElement(array, &element, &converted) ||
        !SceneElementFitsUse(element, use)) {
      return kNoIndex;
    }
    const uint64_t count = std::min<uint64_t>(array.getNumElements(), most);
    // The key holds the count as well, because one array shared per vertex by geometries with 80
    // and 100 vertices is taken twice, with 80 and with 100 values.
    const auto known = arrays_.find({&array, count});
    if (known != arrays_.end()) return known->second;
    SceneArray taken;
    taken.element = element;
    taken.count = count;
    taken.bytes.size = count * ElementBytes(element);
    if (converted) {
      data_.buffers.push_back(Converted(array, element, count));
      taken.bytes.data = data_.buffers.back().get();
    } else {
      // Unconverted bytes stay in the reader's array, which must outlive the data.
      taken.bytes.data = static_cast<const uint8_t*>(array.getDataPointer());
    }
    data_.arrays.push_back(taken);
    const auto index = static_cast<uint32_t>(data_.arrays.size() - 1);
    arrays_[{&array, count}] = index;
    return index;
  }

  ScenePrimitive TakePrimitives(const osg::PrimitiveSet* primitives) {
    // What takes the place of a primitive set left out, so that arrays
    // bound per primitive set stay with theirs.
    ScenePrimitive taken;
    // A placeholder has points mode and no values, so it draws nothing.
    taken.mode = GL_POINTS;
    if (primitives == nullptr) return taken;
    if (!IsSceneDrawMode(primitives->getMode())) {
      LeaveOut(
          "primitive sets of other modes than points, lines, triangles, "
          "quads and polygons");
      return taken;
    }
    const std::string kind = SceneObjectKind(*primitives);
    const auto values = [&](ScenePrimitiveKind as, uint64_t count,
                            const void* data, uint64_t bytes) {
      taken.kind = as;
      taken.count = count;
      taken.values = {static_cast<const uint8_t*>(data), bytes};
    };
    if (kind == "osg::DrawArrays") {
      const auto& arrays = static_cast<const osg::DrawArrays&>(*primitives);
      taken.first = arrays.getFirst();
      // A negative count is clamped to zero; draw arrays carry only their first vertex and count.
      taken.count =
          static_cast<uint64_t>(std::max<GLsizei>(arrays.getCount(), 0));
    } else if (kind == "osg::DrawArrayLengths") {
      const auto& lengths =
          static_cast<const osg::DrawArrayLengths&>(*primitives);
      taken.first = lengths.getFirst();
      // The lengths point into the primitive set's own vector, one GLsizei each.
      values(ScenePrimitiveKind::kArrayLengths, lengths.size(),
             lengths.asVector().data(), lengths.size() * sizeof(GLsizei));
    } else if (kind == "osg::DrawElementsUByte" ||
               kind == "osg::DrawElementsUShort" ||
               kind == "osg::DrawElementsUInt") {
      // The width of the vertex numbers follows from the class name: 8, 16 or 32 bits.
      const ScenePrimitiveKind as = kind == "osg::DrawElementsUByte"
                                        ? ScenePrimitiveKind::kElementsUByte
                                    : kind == "osg::DrawElementsUShort"
                                        ? ScenePrimitiveKind::kElementsUShort
                                        : ScenePrimitiveKind::kElementsUInt;
      values(as, primitives->getNumIndices(), primitives->getDataPointer(),
             primitives->getTotalDataSize());
    } else {
      LeaveOut(kind + " primitive sets");
      return taken;
    }
    // The mode is set only once the set is carried, so anything left out keeps the points
    // placeholder.
    taken.mode = primitives->getMode();
    return taken;
  }

  std::vector<std::string>* left_out_;
  SceneData data_;
  // Geometries taken so far; kNoIndex marks one that was left out.
  std::unordered_map<const osg::Geometry*, uint32_t> geometries_;
  // Arrays taken so far, keyed by the array and by how many of its values were taken.
  std::map<std::pair<const osg::Array*, uint64_t>, uint32_t> arrays_;
  SceneStateTaker states_;
};

}  // namespace

// A fresh taker on each call, so caches never reach across scenes.
SceneData TakeSceneData(const osg::Node& scene,
                        std::vector<std::string>* left_out) {
  return SceneTaker(left_out).Take(scene);
}

}  // namespace zephal
