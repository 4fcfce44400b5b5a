// The hand-over from the reading program to the window: sealed against any
// change before the window reads it, checked again by the window, and
// refused when it is not.

#include "gui/scene_read/window/handover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <osg/Geometry>
#include <string>
#include <vector>

#include "gui/scene_read/reader/handover_write.h"
#include "gui/scene_read/shared/data_layout.h"
#include "gui/scene_read/window/test_scenes.h"

namespace zephal {
namespace {

constexpr char kUnreadable[] =
    "cannot read the scene read apart from the window";

// A hand-over file, closed at the end.
class HandoverFile {
 public:
  HandoverFile() : descriptor_(MakeSceneHandoverFile()) {}
  ~HandoverFile() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  HandoverFile(const HandoverFile&) = delete;
  HandoverFile& operator=(const HandoverFile&) = delete;

  int descriptor() const { return descriptor_; }

 private:
  const int descriptor_;
};

unsigned int VertexCount(const osg::Node* scene) {
  const osg::Group* group = scene == nullptr ? nullptr : scene->asGroup();
  const osg::Group* geode = group == nullptr || group->getNumChildren() == 0
                                ? nullptr
                                : group->getChild(0)->asGroup();
  const osg::Geometry* geometry =
      geode == nullptr || geode->getNumChildren() == 0
          ? nullptr
          : geode->getChild(0)->asGeometry();
  return geometry == nullptr ? 0 : geometry->getVertexArray()->getNumElements();
}

TEST(SceneHandover, TheBytesTheWindowReadsCannotChangeUnderIt) {
  HandoverFile file;
  ASSERT_GE(file.descriptor(), 0) << std::strerror(errno);
  SceneFileRead read;
  read.scene = Triangle();
  read.left_out = {"uniforms"};
  ASSERT_TRUE(WriteSceneHandover(file.descriptor(), read));
  // Neither written, nor cut, nor grown, by any process that holds it.
  EXPECT_EQ(pwrite(file.descriptor(), "x", 1, 0), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(ftruncate(file.descriptor(), 0), -1);
  EXPECT_EQ(ftruncate(file.descriptor(), 1 << 20), -1);
  const SceneFileRead handed = ReadSceneHandover(file.descriptor());
  EXPECT_EQ(handed.reason, "");
  EXPECT_EQ(handed.left_out, read.left_out);
  EXPECT_EQ(VertexCount(handed.scene.get()), 3u);
}

TEST(SceneHandover, AHandoverThatCouldChangeIsRefused) {
  // Sound bytes, but another process could change them after the check.
  HandoverFile file;
  ASSERT_GE(file.descriptor(), 0);
  SceneFileRead read;
  read.reason = "a reason";
  ASSERT_TRUE(WriteSceneLayout(file.descriptor(), read, SceneData()));
  EXPECT_EQ(ReadSceneHandover(file.descriptor()).reason, kUnreadable);
  // Sealed against writes alone, it could still be cut while the window
  // reads it.
  ASSERT_EQ(fcntl(file.descriptor(), F_ADD_SEALS, F_SEAL_WRITE), 0);
  EXPECT_EQ(ReadSceneHandover(file.descriptor()).reason, kUnreadable);
  ASSERT_EQ(fcntl(file.descriptor(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW),
            0);
  EXPECT_EQ(ReadSceneHandover(file.descriptor()).reason, "a reason");
}

TEST(SceneHandover, TheWindowChecksWhatItIsHanded) {
  // Data that no reading program of ours writes: runs of 1000000 and
  // -999997 vertices over 3, which add up to 3.
  const std::vector<float> corners = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::vector<int32_t> lengths = {1000000, -999997};
  SceneData data;
  data.arrays = {{SceneElement::kVec3,
                  3,
                  {reinterpret_cast<const uint8_t*>(corners.data()), 36}}};
  SceneGeometry geometry;
  geometry.arrays[kSceneVertices].array = 0;
  geometry.primitives = {
      {ScenePrimitiveKind::kArrayLengths,
       GL_TRIANGLE_STRIP,
       0,
       2,
       {reinterpret_cast<const uint8_t*>(lengths.data()), 8}}};
  data.geometries = {geometry};
  data.nodes.resize(2);
  data.nodes[0].kind = SceneNodeKind::kGeode;
  data.nodes[1].kind = SceneNodeKind::kGeometry;
  data.nodes[1].parent = 0;
  data.nodes[1].detail = 0;
  HandoverFile file;
  ASSERT_GE(file.descriptor(), 0);
  SceneFileRead read;
  read.refused = {{"/a/b.mtl", "it is a folder, not a file"}};
  read.left_out = {"uniforms"};
  ASSERT_TRUE(WriteSceneLayout(file.descriptor(), read, data));
  ASSERT_EQ(fcntl(file.descriptor(), F_ADD_SEALS,
                  F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW),
            0);
  const SceneFileRead handed = ReadSceneHandover(file.descriptor());
  EXPECT_EQ(handed.scene, nullptr);
  EXPECT_EQ(handed.reason,
            "the file is damaged: a geometry draws a run of -999997 vertices");
  ASSERT_EQ(handed.refused.size(), 1u);
  EXPECT_EQ(handed.refused[0].path, "/a/b.mtl");
  EXPECT_TRUE(handed.left_out.empty());
}

TEST(SceneHandover, AReadingProgramsUnsoundSceneIsHandedOverAsDamaged) {
  // A reader may make a scene that draws what it does not hold: the
  // program names the fault rather than handing it over.
  osg::ref_ptr<osg::Group> scene = Triangle();
  osg::Geometry* triangle =
      scene->getChild(0)->asGroup()->getChild(0)->asGeometry();
  triangle->setColorArray(new osg::Vec4Array, osg::Array::BIND_OVERALL);
  HandoverFile file;
  ASSERT_GE(file.descriptor(), 0);
  SceneFileRead read;
  read.scene = scene;
  ASSERT_TRUE(WriteSceneHandover(file.descriptor(), read));
  const SceneFileRead handed = ReadSceneHandover(file.descriptor());
  EXPECT_EQ(handed.scene, nullptr);
  EXPECT_EQ(handed.reason,
            "the file is damaged: a geometry binds colours overall but gives "
            "none");
}

}  // namespace
}  // namespace zephal
