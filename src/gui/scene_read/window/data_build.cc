#include "gui/scene_read/window/data_build.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/PagedLOD>
#include <string>
#include <utility>
#include <vector>

#include "gui/scene_read/shared/data_restart.h"
#include "gui/scene_read/shared/scene_release.h"
#include "gui/scene_read/window/data_build_state.h"
#include "gui/scene_read/window/data_memory.h"

namespace zephal {
namespace {

// Appends the `count` values at `bytes` to `values` (a MixinVector of
// OpenSceneGraph's), in memory made for them at once.
template <typename Value, typename Values>
void Fill(const uint8_t* bytes, uint64_t count, Values* values) {
  const auto* first = reinterpret_cast<const Value*>(bytes);
  values->reserve(count);
  PrepareForFill(values->asVector().data(), count * sizeof(Value));
  values->insert(values->end(), first, first + count);
}

// An array of the type OpenSceneGraph holds values of `element` in, which
// `fill` fills, bound as `binding`.
template <typename FillArray>
osg::ref_ptr<osg::Array> ArrayOf(SceneElement element, SceneBinding binding,
                                 const FillArray& fill) {
  osg::ref_ptr<osg::Array> made;
  switch (element) {
    case SceneElement::kFloat:
      made = fill(osg::ref_ptr<osg::FloatArray>(new osg::FloatArray));
      break;
    case SceneElement::kVec2:
      made = fill(osg::ref_ptr<osg::Vec2Array>(new osg::Vec2Array));
      break;
    case SceneElement::kVec3:
      made = fill(osg::ref_ptr<osg::Vec3Array>(new osg::Vec3Array));
      break;
    case SceneElement::kVec4:
      made = fill(osg::ref_ptr<osg::Vec4Array>(new osg::Vec4Array));
      break;
    case SceneElement::kVec4ub:
      made = fill(osg::ref_ptr<osg::Vec4ubArray>(new osg::Vec4ubArray));
      made->setNormalize(true);
      break;
  }
  made->setBinding(static_cast<osg::Array::Binding>(binding));
  return made;
}

osg::ref_ptr<osg::Array> MakeArray(const SceneArray& array,
                                   SceneBinding binding) {
  return ArrayOf(array.element, binding, [&](auto made) {
    using Value = typename decltype(made)::element_type::ElementDataType;
    Fill<Value>(array.bytes.data, array.count, made.get());
    return osg::ref_ptr<osg::Array>(made.get());
  });
}

// An array of the values of `array` at `which`, in that order.
osg::ref_ptr<osg::Array> MakeGatheredArray(const SceneArray& array,
                                           const std::vector<uint32_t>& which,
                                           SceneBinding binding) {
  return ArrayOf(array.element, binding, [&](auto made) {
    using Value = typename decltype(made)::element_type::ElementDataType;
    made->reserve(which.size());
    PrepareForFill(made->asVector().data(), which.size() * sizeof(Value));
    for (const uint32_t index : which) {
      Value value;
      std::memcpy(&value, array.bytes.data + uint64_t{index} * sizeof(Value),
                  sizeof(Value));
      made->push_back(value);
    }
    return osg::ref_ptr<osg::Array>(made.get());
  });
}

// A primitive set of type `Set` with the values of `primitives`.
template <typename Set>
osg::ref_ptr<osg::PrimitiveSet> ValuesOf(const ScenePrimitive& primitives,
                                         Set* made) {
  Fill<typename Set::value_type>(primitives.values.data, primitives.count,
                                 made);
  return made;
}

osg::ref_ptr<osg::PrimitiveSet> MakePrimitiveSet(
    const ScenePrimitive& primitives) {
  const auto first = static_cast<GLint>(primitives.first);
  const GLenum mode = primitives.mode;
  switch (primitives.kind) {
    case ScenePrimitiveKind::kArrays:
      return new osg::DrawArrays(mode, first,
                                 static_cast<GLsizei>(primitives.count));
    case ScenePrimitiveKind::kArrayLengths:
      return ValuesOf(primitives, new osg::DrawArrayLengths(mode, first));
    case ScenePrimitiveKind::kElementsUByte:
      return ValuesOf(primitives, new osg::DrawElementsUByte(mode));
    case ScenePrimitiveKind::kElementsUShort:
      return ValuesOf(primitives, new osg::DrawElementsUShort(mode));
    case ScenePrimitiveKind::kElementsUInt:
      return ValuesOf(primitives, new osg::DrawElementsUInt(mode));
  }
  return nullptr;
}

// A primitive set of type `Set` with the vertex numbers of `share`.
template <typename Set>
osg::ref_ptr<osg::PrimitiveSet> NumbersOf(
    const SceneGeometryPart::Primitives& share, Set* made) {
  made->reserve(share.values.size());
  for (const uint32_t number : share.values) {
    made->push_back(static_cast<typename Set::value_type>(number));
  }
  return made;
}

osg::ref_ptr<osg::PrimitiveSet> MakePartPrimitiveSet(
    const SceneGeometryPart::Primitives& share) {
  const auto first = static_cast<GLint>(share.first);
  switch (share.kind) {
    case ScenePrimitiveKind::kArrays:
      return new osg::DrawArrays(share.mode, first,
                                 static_cast<GLsizei>(share.count));
    case ScenePrimitiveKind::kArrayLengths:
      return NumbersOf(share, new osg::DrawArrayLengths(share.mode, first));
    case ScenePrimitiveKind::kElementsUByte:
      return NumbersOf(share, new osg::DrawElementsUByte(share.mode));
    case ScenePrimitiveKind::kElementsUShort:
      return NumbersOf(share, new osg::DrawElementsUShort(share.mode));
    case ScenePrimitiveKind::kElementsUInt:
      return NumbersOf(share, new osg::DrawElementsUInt(share.mode));
  }
  return nullptr;
}

// Gives `made` `array` for `use`, bound as the array is.
void SetArray(int use, osg::Array* array, osg::Geometry* made) {
  switch (use) {
    case kSceneVertices:
      made->setVertexArray(array);
      break;
    case kSceneNormals:
      made->setNormalArray(array);
      break;
    case kSceneColours:
      made->setColorArray(array);
      break;
    case kSceneSecondaryColours:
      made->setSecondaryColorArray(array);
      break;
    case kSceneFogCoords:
      made->setFogCoordArray(array);
      break;
    default:
      made->setTexCoordArray(use - kSceneTexCoords, array);
      break;
  }
}

osg::ref_ptr<osg::Geometry> NewGeometry() {
  osg::ref_ptr<osg::Geometry> made = new osg::Geometry;
  // Drawn from a list, which the view compiles a geometry at a time
  // (gui/scene_first_draw.h). Drawn from buffer objects inside the
  // toolkit's widget, a frame now and then crashed in the driver.
  made->setUseDisplayList(true);
  made->setUseVertexBufferObjects(false);
  return made;
}

// Builds the tables the nodes refer to, then the nodes.
class Builder {
 public:
  Builder(const SceneData& data, uint64_t largest_geometry,
          std::vector<std::string>* left_out, const SceneReadCancel* cancel)
      : data_(data),
        largest_geometry_(largest_geometry),
        left_out_(left_out),
        cancel_(cancel) {}

  osg::ref_ptr<osg::Node> Build() {
    if (!BuildSceneStates(data_, cancel_, &states_)) {
      stopped_ = true;
      return Abandon();
    }
    restarts_ = SceneDrawnRestarts(data_);
    nodes_.reserve(data_.nodes.size());
    children_.assign(data_.nodes.size(), 0);
    for (size_t i = 0; i < data_.nodes.size(); ++i) {
      if (Stopped() || !AddNode(i)) return Abandon();
    }
    for (size_t i = 0; i < data_.nodes.size(); ++i) FinishLod(i);
    return nodes_.front();
  }

 private:
  // Whether the build was asked to stop; once told, it looks no more.
  bool Stopped() {
    if (!stopped_ && cancel_ != nullptr) stopped_ = cancel_->cancelled();
    return stopped_;
  }

  // Lets go of what was built, once the build is asked to stop: the root
  // holds the rest, which goes with it in a time that grows with what it
  // holds (gui/scene_read/shared/scene_release.h), not with the square of
  // the geodes that share a geometry. Null.
  osg::ref_ptr<osg::Node> Abandon() {
    osg::ref_ptr<osg::Node> root = nodes_.empty() ? nullptr : nodes_.front();
    nodes_.clear();
    geometries_.clear();
    left_out_geometry_.clear();
    arrays_.clear();
    states_.clear();
    if (root != nullptr) ReleaseScene(&root);
    return nullptr;
  }

  // The array of `ref` as OpenSceneGraph binds it: one object per array
  // and binding, which a geometry's array carries itself.
  osg::Array* ArrayFor(const SceneArrayRef& ref) {
    osg::ref_ptr<osg::Array>& made = arrays_[{ref.array, ref.binding}];
    if (made == nullptr) made = MakeArray(data_.arrays[ref.array], ref.binding);
    return made.get();
  }

  // The geometries geometry `index` is built as where `restart` restarts
  // its primitives: made once for each, in kSceneMostWaysOfAGeometry ways
  // at most; an empty geometry, left out, past those.
  const std::vector<osg::ref_ptr<osg::Geometry>>& GeometriesOf(
      uint32_t index, uint64_t restart) {
    const auto found = geometries_.find({index, restart});
    if (found != geometries_.end()) return found->second;
    if (++ways_[index] > kSceneMostWaysOfAGeometry) {
      LeaveOut("geometries drawn under more than " +
               std::to_string(kSceneMostWaysOfAGeometry) + " restart settings");
      left_out_geometry_ = {NewGeometry()};
      return left_out_geometry_;
    }
    std::vector<osg::ref_ptr<osg::Geometry>>& made =
        geometries_[{index, restart}];
    const SceneGeometry& geometry = data_.geometries[index];
    made = restart == kSceneNoRestart
               ? MakeGeometries(geometry)
               : MakeGeometries(WithoutRestarts(geometry, restart));
    return made;
  }

  // `geometry` with the primitive sets whose vertex numbers hold `restart`
  // built without restarts, their numbers in buffers_.
  SceneGeometry WithoutRestarts(const SceneGeometry& geometry,
                                uint64_t restart) {
    SceneGeometry without = geometry;
    for (ScenePrimitive& primitives : without.primitives) {
      if (SceneHoldsRestart(primitives, restart)) {
        primitives =
            ScenePrimitiveWithoutRestarts(primitives, restart, &buffers_);
      }
    }
    return without;
  }

  // The geometries `geometry` is built as: itself, or the parts of it
  // split where it is large.
  std::vector<osg::ref_ptr<osg::Geometry>> MakeGeometries(
      const SceneGeometry& geometry) {
    std::vector<osg::ref_ptr<osg::Geometry>> made;
    if (SceneGeometryBytes(data_, geometry) > largest_geometry_) {
      SplitSceneGeometry(data_, geometry, largest_geometry_,
                         [&](const SceneGeometryPart& part) {
                           // Looked at for each part, told or not: a split
                           // told to stop hands over no more.
                           if (cancel_ != nullptr && cancel_->cancelled()) {
                             stopped_ = true;
                           }
                           if (stopped_) return false;
                           made.push_back(MakePart(geometry, part));
                           return true;
                         });
      // Not built whole: the nodes are let go of.
      if (Stopped()) return {};
    }
    if (made.empty()) made.push_back(MakeGeometry(geometry));
    return made;
  }

  osg::ref_ptr<osg::Geometry> MakeGeometry(const SceneGeometry& geometry) {
    osg::ref_ptr<osg::Geometry> made = NewGeometry();
    for (int use = 0; use < kSceneArrayUses; ++use) {
      if (geometry.arrays[use].array != kNoIndex) {
        SetArray(use, ArrayFor(geometry.arrays[use]), made.get());
      }
    }
    for (const ScenePrimitive& primitives : geometry.primitives) {
      made->addPrimitiveSet(MakePrimitiveSet(primitives).get());
    }
    return made;
  }

  // A part of `geometry`, with the values of its own vertices and
  // primitive sets.
  osg::ref_ptr<osg::Geometry> MakePart(const SceneGeometry& geometry,
                                       const SceneGeometryPart& part) {
    osg::ref_ptr<osg::Geometry> made = NewGeometry();
    std::vector<uint32_t> sets;
    for (const SceneGeometryPart::Primitives& share : part.primitives) {
      sets.push_back(share.set);
      made->addPrimitiveSet(MakePartPrimitiveSet(share).get());
    }
    for (int use = 0; use < kSceneArrayUses; ++use) {
      const SceneArrayRef& ref = geometry.arrays[use];
      if (ref.array == kNoIndex) continue;
      const SceneArray& array = data_.arrays[ref.array];
      switch (ref.binding) {
        case SceneBinding::kPerVertex:
          SetArray(use, MakeGatheredArray(array, part.vertices, ref.binding),
                   made.get());
          break;
        case SceneBinding::kPerPrimitiveSet:
          SetArray(use, MakeGatheredArray(array, sets, ref.binding),
                   made.get());
          break;
        case SceneBinding::kOverall:
          SetArray(use, ArrayFor(ref), made.get());
          break;
      }
    }
    return made;
  }

  osg::ref_ptr<osg::Node> MakeNode(const SceneNode& node) {
    switch (node.kind) {
      case SceneNodeKind::kGroup:
        return new osg::Group;
      case SceneNodeKind::kGeode:
        return new osg::Geode;
      case SceneNodeKind::kTransform: {
        const SceneTransform& transform = data_.transforms[node.detail];
        osg::ref_ptr<osg::MatrixTransform> made =
            new osg::MatrixTransform(osg::Matrixd(transform.matrix.data()));
        if (transform.absolute)
          made->setReferenceFrame(osg::Transform::ABSOLUTE_RF);
        return made;
      }
      case SceneNodeKind::kLod:
        return MakeLod(data_.lods[node.detail], new osg::LOD);
      case SceneNodeKind::kPagedLod: {
        osg::ref_ptr<osg::PagedLOD> made = new osg::PagedLOD;
        made->setDatabasePath(data_.lods[node.detail].database_path);
        return MakeLod(data_.lods[node.detail], made.get());
      }
      case SceneNodeKind::kGeometry:
        break;  // made by MakeNodes
    }
    return nullptr;
  }

  static osg::ref_ptr<osg::Node> MakeLod(const SceneLod& lod, osg::LOD* made) {
    made->setCenter(osg::Vec3d(lod.centre[0], lod.centre[1], lod.centre[2]));
    made->setCenterMode(static_cast<osg::LOD::CenterMode>(lod.centre_mode));
    made->setRadius(lod.radius);
    made->setRangeMode(static_cast<osg::LOD::RangeMode>(lod.range_mode));
    return made;
  }

  // The nodes node `index` is built as: itself, or the parts of a
  // geometry.
  std::vector<osg::ref_ptr<osg::Node>> MakeNodes(size_t index) {
    const SceneNode& node = data_.nodes[index];
    std::vector<osg::ref_ptr<osg::Node>> made;
    if (node.kind == SceneNodeKind::kGeometry) {
      for (const auto& part : GeometriesOf(node.detail, restarts_[index])) {
        made.push_back(part);
      }
    } else {
      made.push_back(MakeNode(node));
    }
    for (const osg::ref_ptr<osg::Node>& one : made) {
      one->setName(node.name);
      one->setNodeMask(node.mask);
      one->setStateSet(node.state == kNoIndex ? nullptr
                                              : states_[node.state].get());
    }
    const bool in_geode =
        node.parent != kNoIndex &&
        data_.nodes[node.parent].kind == SceneNodeKind::kGeode;
    if (made.size() > 1 && !in_geode) {
      // Parts held by a geode of their own, which bounds them as the
      // geometry was bounded, where they take a single child's place.
      osg::ref_ptr<osg::Geode> parts = new osg::Geode;
      for (const osg::ref_ptr<osg::Node>& part : made) parts->addChild(part);
      made = {parts};
    }
    return made;
  }

  // Makes node `index` and adds it to its parent; false, with nothing
  // added, when the build was asked to stop while it made a geometry.
  bool AddNode(size_t index) {
    const SceneNode& node = data_.nodes[index];
    const std::vector<osg::ref_ptr<osg::Node>> made = MakeNodes(index);
    if (made.empty()) return false;
    if (node.parent != kNoIndex) {
      const SceneNode& parent = data_.nodes[node.parent];
      osg::Group* group = nodes_[node.parent]->asGroup();
      uint32_t& place = children_[node.parent];
      if (parent.kind == SceneNodeKind::kLod ||
          parent.kind == SceneNodeKind::kPagedLod) {
        const SceneLodRange& range = data_.lods[parent.detail].ranges[place];
        static_cast<osg::LOD*>(group)->addChild(
            made.front().get(), range.min_range, range.max_range);
      } else {
        for (const osg::ref_ptr<osg::Node>& one : made) group->addChild(one);
      }
      ++place;
    }
    nodes_.push_back(made.front());
    return true;
  }

  // Gives a LOD the ranges past its children, and a paged one the files
  // of its children.
  void FinishLod(size_t index) {
    const SceneNode& node = data_.nodes[index];
    if (node.kind != SceneNodeKind::kLod &&
        node.kind != SceneNodeKind::kPagedLod) {
      return;
    }
    const SceneLod& lod = data_.lods[node.detail];
    auto* made = static_cast<osg::LOD*>(nodes_[index].get());
    for (size_t i = children_[index]; i < lod.ranges.size(); ++i) {
      made->setRange(static_cast<unsigned int>(i), lod.ranges[i].min_range,
                     lod.ranges[i].max_range);
    }
    if (node.kind != SceneNodeKind::kPagedLod) return;
    auto* paged = static_cast<osg::PagedLOD*>(made);
    for (size_t i = 0; i < lod.ranges.size(); ++i) {
      const auto child = static_cast<unsigned int>(i);
      paged->setFileName(child, lod.ranges[i].file);
      paged->setPriorityOffset(child, lod.ranges[i].priority_offset);
      paged->setPriorityScale(child, lod.ranges[i].priority_scale);
    }
  }

  const SceneData& data_;
  const uint64_t largest_geometry_;
  std::vector<osg::ref_ptr<osg::StateSet>> states_;
  void LeaveOut(const std::string& what) {
    if (left_out_ == nullptr) return;
    if (std::find(left_out_->begin(), left_out_->end(), what) ==
        left_out_->end()) {
      left_out_->push_back(what);
    }
  }

  std::vector<std::string>* const left_out_;
  const SceneReadCancel* const cancel_;
  bool stopped_ = false;
  // The ways each geometry is built, by its number.
  std::map<uint32_t, int> ways_;
  std::vector<osg::ref_ptr<osg::Geometry>> left_out_geometry_;
  // Each node's restart index (SceneDrawnRestarts).
  std::vector<uint64_t> restarts_;
  // Each geometry as built where a restart index restarts it, or none
  // does: itself, or its parts.
  std::map<std::pair<uint32_t, uint64_t>,
           std::vector<osg::ref_ptr<osg::Geometry>>>
      geometries_;
  // The vertex numbers of primitive sets built without restarts.
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
  std::map<std::pair<uint32_t, SceneBinding>, osg::ref_ptr<osg::Array>> arrays_;
  std::vector<osg::ref_ptr<osg::Node>> nodes_;
  std::vector<uint32_t> children_;
};

}  // namespace

osg::ref_ptr<osg::Node> BuildScene(const SceneData& data,
                                   uint64_t largest_geometry,
                                   std::vector<std::string>* left_out,
                                   const SceneReadCancel* cancel) {
  if (data.nodes.empty()) return nullptr;
  return Builder(data, largest_geometry, left_out, cancel).Build();
}

}  // namespace zephal
