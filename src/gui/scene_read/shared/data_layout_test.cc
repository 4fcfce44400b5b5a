// The bytes of a hand-over: what is written is read again as it was, with
// every run where the window reads it in place, and bytes that are not a
// whole layout are refused before anything is made of them.

#include "gui/scene_read/shared/data_layout.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <osg/GL>
#include <string>
#include <vector>

#include "gui/scene_read/shared/reader_test_helpers.h"

namespace zephal {
namespace {

// The bytes a layout of `read` and `data` takes, or empty when it cannot be
// written.
std::string LayoutOf(const SceneFileRead& read, const SceneData& data) {
  const int file = memfd_create("layout", MFD_CLOEXEC);
  std::string bytes;
  struct stat status;
  if (file >= 0 && WriteSceneLayout(file, read, data) &&
      fstat(file, &status) == 0) {
    bytes.resize(static_cast<size_t>(status.st_size));
    if (pread(file, &bytes[0], bytes.size(), 0) !=
        static_cast<ssize_t>(bytes.size())) {
      bytes.clear();
    }
  }
  if (file >= 0) close(file);
  return bytes;
}

// A scene of every table, with values of its own in each run.
class LayoutTest : public ::testing::Test {
 protected:
  LayoutTest() {
    read_.reason = "a reason";
    read_.refused = {{"/a/tex.png", "it is a FIFO (named pipe), not a file"}};
    read_.left_out = {"osg::Fog state attributes", "uniforms"};
    data_.arrays = {{SceneElement::kVec3, 3, BytesOf(corners_)},
                    {SceneElement::kVec4ub, 1, BytesOf(colour_)}};
    SceneGeometry geometry;
    geometry.arrays[kSceneVertices] = {0, SceneBinding::kPerVertex};
    geometry.arrays[kSceneColours] = {1, SceneBinding::kOverall};
    geometry.primitives = {{ScenePrimitiveKind::kElementsUInt, GL_TRIANGLES, 0,
                            3, BytesOf(indices_)},
                           {ScenePrimitiveKind::kArrayLengths, GL_LINE_STRIP, 1,
                            1, BytesOf(lengths_)}};
    data_.geometries = {geometry};
    data_.images = {{1, 1, GL_RGB, BytesOf(pixel_)}};
    SceneState state;
    state.modes = {{GL_LIGHTING, 0}};
    state.textures = {SceneTexture()};
    state.textures[0].image = 0;
    state.attributes = kSceneMaterial | kSceneRestartIndex;
    state.material.diffuse[0] = {1, 0.5f, 0.25f, 1};
    state.restart_index = 0xfffe;
    data_.states = {state};
    data_.transforms = {SceneTransform()};
    data_.transforms[0].matrix[12] = 7.5;
    SceneLod lod;
    lod.database_path = "/tiles/";
    lod.ranges = {{0, 10, "", 0, 1}, {0, 5, "Tile_+000.osgb", 0.5f, 2}};
    data_.lods = {lod};
    data_.nodes.resize(3);
    data_.nodes[0].kind = SceneNodeKind::kPagedLod;
    data_.nodes[0].detail = 0;
    data_.nodes[1].kind = SceneNodeKind::kGeode;
    data_.nodes[1].parent = 0;
    data_.nodes[1].name = "image3";
    data_.nodes[1].state = 0;
    data_.nodes[2].kind = SceneNodeKind::kGeometry;
    data_.nodes[2].parent = 1;
    data_.nodes[2].detail = 0;
  }

  std::vector<float> corners_ = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::vector<uint8_t> colour_ = {255, 0, 0, 255};
  std::vector<uint32_t> indices_ = {0, 1, 2};
  std::vector<int32_t> lengths_ = {2};
  std::vector<uint8_t> pixel_ = {9, 8, 7};
  SceneFileRead read_;
  SceneData data_;
};

TEST_F(LayoutTest, WhatIsWrittenIsReadAgainWithItsRunsInPlace) {
  const std::string bytes = LayoutOf(read_, data_);
  ASSERT_FALSE(bytes.empty());
  // As the window maps it: at the start of a page.
  std::vector<uint64_t> page(bytes.size() / 8 + 1);
  std::memcpy(page.data(), bytes.data(), bytes.size());
  const auto* base = reinterpret_cast<const uint8_t*>(page.data());
  SceneFileRead read;
  SceneData data;
  ASSERT_TRUE(ParseSceneLayout(base, bytes.size(), &read, &data));
  EXPECT_EQ(read.reason, read_.reason);
  ASSERT_EQ(read.refused.size(), 1u);
  EXPECT_EQ(read.refused[0].path, read_.refused[0].path);
  EXPECT_EQ(read.refused[0].reason, read_.refused[0].reason);
  EXPECT_EQ(read.left_out, read_.left_out);
  EXPECT_EQ(data.nodes[1].name, "image3");
  EXPECT_EQ(data.lods[0].ranges[1].file, "Tile_+000.osgb");
  EXPECT_EQ(data.states[0].material.diffuse[0][2], 0.25f);
  EXPECT_EQ(data.states[0].restart_index, 0xfffeu);
  // Every table as it was: written again, the same bytes.
  EXPECT_EQ(LayoutOf(read, data), bytes);
  // Values the window reads in place lie at multiples of 16 bytes.
  const std::vector<SceneBytes> runs = {
      data.arrays[0].bytes, data.arrays[1].bytes,
      data.geometries[0].primitives[0].values,
      data.geometries[0].primitives[1].values, data.images[0].pixels};
  for (const SceneBytes& run : runs) {
    EXPECT_EQ((run.data - base) % 16, 0) << run.data - base;
  }
  EXPECT_EQ(std::memcmp(data.arrays[0].bytes.data, corners_.data(),
                        corners_.size() * sizeof(float)),
            0);
}

TEST_F(LayoutTest, EveryCutIsRefused) {
  const std::string bytes = LayoutOf(read_, data_);
  ASSERT_FALSE(bytes.empty());
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
    SceneFileRead read;
    SceneData data;
    EXPECT_FALSE(ParseSceneLayout(part.data(), part.size(), &read, &data))
        << cut;
  }
}

TEST_F(LayoutTest, ACountPastTheBytesIsRefusedBeforeAnythingIsMade) {
  // The node count comes last: a count no memory could hold.
  std::string bytes = LayoutOf(SceneFileRead(), SceneData());
  ASSERT_GE(bytes.size(), 8u);
  const uint64_t count = uint64_t{1} << 60;
  std::memcpy(&bytes[bytes.size() - 8], &count, sizeof(count));
  SceneFileRead read;
  SceneData data;
  EXPECT_FALSE(ParseSceneLayout(reinterpret_cast<const uint8_t*>(bytes.data()),
                                bytes.size(), &read, &data));
  EXPECT_TRUE(data.nodes.empty());
}

TEST_F(LayoutTest, BytesPastTheLayoutAreRefused) {
  std::string bytes = LayoutOf(read_, data_);
  ASSERT_FALSE(bytes.empty());
  bytes += '\0';
  SceneFileRead read;
  SceneData data;
  EXPECT_FALSE(ParseSceneLayout(reinterpret_cast<const uint8_t*>(bytes.data()),
                                bytes.size(), &read, &data));
}

}  // namespace
}  // namespace zephal
