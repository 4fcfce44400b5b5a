#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_SCENE_DATA_TEST_HELPERS_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_SCENE_DATA_TEST_HELPERS_H_

// Plain scene data made by hand, as the reading program hands it over, for
// tests of what the window builds of it. Header only: for tests.

#include <cstdint>
#include <cstring>
#include <osg/GL>
#include <osg/Vec3f>
#include <string>
#include <vector>

#include "gui/scene_read/shared/data.h"

namespace zephal {

// Plain data that owns the bytes it refers to: a root group and what is
// added below it.
class SceneDataMaker {
 public:
  SceneDataMaker() {
    data_.nodes.push_back(SceneNode());  // the root group
  }

  SceneData& data() { return data_; }

  template <typename T>
  SceneBytes Own(const std::vector<T>& values) {
    const size_t size = values.size() * sizeof(T);
    data_.buffers.emplace_back(new uint8_t[size == 0 ? 1 : size]);
    if (size > 0) std::memcpy(data_.buffers.back().get(), values.data(), size);
    return {data_.buffers.back().get(), size};
  }

  template <typename T>
  uint32_t AddArray(SceneElement element, const std::vector<T>& values) {
    SceneArray array;
    array.element = element;
    array.count = values.size() * sizeof(T) / ElementBytes(element);
    array.bytes = Own(values);
    data_.arrays.push_back(array);
    return static_cast<uint32_t>(data_.arrays.size() - 1);
  }

  template <typename T>
  ScenePrimitive Numbers(ScenePrimitiveKind kind, uint32_t mode,
                         const std::vector<T>& values) {
    ScenePrimitive primitives;
    primitives.kind = kind;
    primitives.mode = mode;
    primitives.count = values.size();
    primitives.values = Own(values);
    return primitives;
  }

  // A geometry of the triangles `corners` numbers by `triangles`; its
  // number.
  uint32_t AddMesh(const std::vector<osg::Vec3f>& corners,
                   const std::vector<uint32_t>& triangles) {
    SceneGeometry geometry;
    geometry.arrays[kSceneVertices].array =
        AddArray(SceneElement::kVec3, corners);
    geometry.primitives.push_back(
        Numbers(ScenePrimitiveKind::kElementsUInt, GL_TRIANGLES, triangles));
    data_.geometries.push_back(geometry);
    return static_cast<uint32_t>(data_.geometries.size() - 1);
  }

  // A state drawing a picture of its own of 16 x 16 pixels; its number.
  uint32_t AddPicturedState() {
    SceneImage image;
    image.width = 16;
    image.height = 16;
    image.format = GL_RGB;
    image.pixels = Own(std::vector<uint8_t>(16 * 16 * 3, 200));
    data_.images.push_back(image);
    SceneState state;
    SceneTexture texture;
    texture.image = static_cast<uint32_t>(data_.images.size() - 1);
    state.textures.push_back(texture);
    data_.states.push_back(state);
    return static_cast<uint32_t>(data_.states.size() - 1);
  }

  // A node of `kind` under `parent`; its number.
  uint32_t AddNode(SceneNodeKind kind, uint32_t parent, uint32_t detail) {
    SceneNode node;
    node.kind = kind;
    node.parent = parent;
    node.detail = detail;
    node.name = "node " + std::to_string(data_.nodes.size());
    data_.nodes.push_back(node);
    return static_cast<uint32_t>(data_.nodes.size() - 1);
  }

  // A geode under the root holding geometry `geometry`, in state `state`.
  void AddInGeode(uint32_t geometry, uint32_t state = kNoIndex) {
    const uint32_t geode = AddNode(SceneNodeKind::kGeode, 0, kNoIndex);
    const uint32_t node = AddNode(SceneNodeKind::kGeometry, geode, geometry);
    data_.nodes[node].state = state;
    data_.nodes[node].mask = 0x5;
  }

 private:
  SceneData data_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_SCENE_DATA_TEST_HELPERS_H_
