// The build of what the reading program handed over stops once the read is
// asked to (the window closed, or the user cancelled, while it builds a large
// product): at the next node, part of a large geometry or picture, and the
// hand-over's read gives a cancelled read without a scene.

#include "gui/scene_read/window/data_build.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <osg/Vec3f>
#include <string>
#include <vector>

#include "gui/scene_read/shared/data_layout.h"
#include "gui/scene_read/shared/reader_protocol.h"
#include "gui/scene_read/window/handover.h"
#include "gui/scene_read/window/test_scenes.h"

namespace zephal {
namespace {

// A cancel asked to stop at its `look`-th look, and at every look after:
// where the build stops is arranged, not raced.
class CancelAtLook : public SceneReadCancel {
 public:
  explicit CancelAtLook(int look) : look_(look) {}
  bool cancelled() const override { return ++looks_ >= look_; }
  int looks() const { return looks_; }

 private:
  const int look_;
  mutable int looks_ = 0;
};

// Plain data that owns the bytes it refers to: a root group and what is
// added below it.
class Data {
 public:
  Data() { data_.nodes.push_back(SceneNode()); }

  const SceneData& data() const { return data_; }

  template <typename T>
  SceneBytes Own(const std::vector<T>& values) {
    const size_t size = values.size() * sizeof(T);
    data_.buffers.emplace_back(new uint8_t[size]);
    std::memcpy(data_.buffers.back().get(), values.data(), size);
    return {data_.buffers.back().get(), size};
  }

  // A geometry of the triangles `corners` numbers by `triangles`; its
  // number.
  uint32_t AddMesh(const std::vector<osg::Vec3f>& corners,
                   const std::vector<uint32_t>& triangles) {
    data_.arrays.push_back({SceneElement::kVec3, corners.size(), Own(corners)});
    SceneGeometry geometry;
    geometry.arrays[kSceneVertices].array =
        static_cast<uint32_t>(data_.arrays.size() - 1);
    ScenePrimitive primitives;
    primitives.kind = ScenePrimitiveKind::kElementsUInt;
    primitives.mode = GL_TRIANGLES;
    primitives.count = triangles.size();
    primitives.values = Own(triangles);
    geometry.primitives.push_back(primitives);
    data_.geometries.push_back(geometry);
    return static_cast<uint32_t>(data_.geometries.size() - 1);
  }

  // A geode below the root that holds geometry `geometry` in state `state`.
  void AddGeode(uint32_t geometry, uint32_t state = kNoIndex) {
    SceneNode geode;
    geode.kind = SceneNodeKind::kGeode;
    geode.parent = 0;
    data_.nodes.push_back(geode);
    SceneNode node;
    node.kind = SceneNodeKind::kGeometry;
    node.parent = static_cast<uint32_t>(data_.nodes.size() - 1);
    node.detail = geometry;
    node.state = state;
    data_.nodes.push_back(node);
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

 private:
  SceneData data_;
};

std::vector<osg::Vec3f> GridCorners(int side) {
  std::vector<osg::Vec3f> corners;
  for (int row = 0; row <= side; ++row) {
    for (int column = 0; column <= side; ++column) {
      corners.push_back(osg::Vec3f(column, row, 0));
    }
  }
  return corners;
}

const std::vector<osg::Vec3f> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// 2000 geodes sharing one triangle, as a product of many small objects.
void ManyGeodes(Data* data) {
  const uint32_t triangle = data->AddMesh(kTriangle, {0, 1, 2});
  for (int i = 0; i < 2000; ++i) data->AddGeode(triangle);
}

// One mesh of 2 x 200 x 200 triangles, built as parts of 20,000 bytes.
void OneLargeMesh(Data* data) {
  data->AddGeode(data->AddMesh(GridCorners(200), GridTriangles(200)));
}

// 200 states, each with a picture of its own, one of them drawn: the
// pictures take more looks than the nodes.
void ManyPictures(Data* data) {
  for (int i = 0; i < 200; ++i) data->AddPicturedState();
  data->AddGeode(data->AddMesh(kTriangle, {0, 1, 2}), 0);
}

TEST(SceneDataBuild, ABuildAskedToStopLooksNoFurtherAndGivesNothing) {
  struct Case {
    const char* what;
    std::function<void(Data*)> make;
    // The look that asks it to stop, in the middle of what it builds.
    int stop_at;
  };
  const Case kCases[] = {
      {"between nodes", ManyGeodes, 1000},
      {"between the parts of a geometry", OneLargeMesh, 20},
      {"between pictures", ManyPictures, 100},
  };
  constexpr uint64_t kPartBytes = 20000;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Data data;
    c.make(&data);
    // Built whole, it takes more looks than that.
    CancelAtLook never(1 << 30);
    ASSERT_NE(BuildScene(data.data(), kPartBytes, nullptr, &never), nullptr);
    ASSERT_GT(never.looks(), 2 * c.stop_at);
    CancelAtLook cancel(c.stop_at);
    EXPECT_EQ(BuildScene(data.data(), kPartBytes, nullptr, &cancel), nullptr);
    // It stopped at the look that told it to: nothing more was built.
    EXPECT_EQ(cancel.looks(), c.stop_at);
  }
}

TEST(SceneDataBuild, TheReadOfAHandoverStopsWithItsBuild) {
  Data data;
  ManyGeodes(&data);
  const int handover = MakeSceneHandoverFile();
  ASSERT_GE(handover, 0);
  ASSERT_TRUE(WriteSceneLayout(handover, SceneFileRead(), data.data()));
  ASSERT_EQ(fcntl(handover, F_ADD_SEALS, kSceneHandoverSeals), 0);
  CancelAtLook cancel(1000);
  const SceneFileRead read = ReadSceneHandover(handover, &cancel);
  close(handover);
  EXPECT_TRUE(read.cancelled);
  EXPECT_EQ(read.scene, nullptr);
  EXPECT_EQ(read.reason, kSceneReadCancelledReason);
  EXPECT_EQ(cancel.looks(), 1000);
}

}  // namespace
}  // namespace zephal
