// Reading the files the 3D views show: every product format through the
// rule's opener, and no wait on a FIFO at a product's name.

#include "gui/scene_file.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/NodeVisitor>
#include <osgDB/WriteFile>
#include <string>

#include "util/fifo_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// One triangle in a group.
osg::ref_ptr<osg::Group> Triangle() {
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
  corners->push_back({0, 0, 0});
  corners->push_back({1, 0, 0});
  corners->push_back({0, 1, 0});
  osg::ref_ptr<osg::Geometry> triangle = new osg::Geometry;
  triangle->setVertexArray(corners.get());
  triangle->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(triangle.get());
  osg::ref_ptr<osg::Group> group = new osg::Group;
  group->addChild(geode.get());
  return group;
}

// The vertices of every geometry below a node, and the diffuse colour of
// the last material met.
class SceneSummary : public osg::NodeVisitor {
 public:
  SceneSummary() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

  void apply(osg::Drawable& drawable) override {
    Note(drawable.getStateSet());
    if (const osg::Geometry* geometry = drawable.asGeometry()) {
      if (const osg::Array* vertices = geometry->getVertexArray()) {
        vertex_count += vertices->getNumElements();
      }
    }
  }
  void apply(osg::Node& node) override {
    Note(node.getStateSet());
    traverse(node);
  }

  unsigned int vertex_count = 0;
  osg::Vec4 diffuse;

 private:
  void Note(const osg::StateSet* state) {
    const auto* material =
        state == nullptr
            ? nullptr
            : dynamic_cast<const osg::Material*>(
                  state->getAttribute(osg::StateAttribute::MATERIAL));
    if (material != nullptr) {
      diffuse = material->getDiffuse(osg::Material::FRONT);
    }
  }
};

using SceneFileTest = TempFolderTest;

TEST_F(SceneFileTest, EveryProductFormatIsRead) {
  // The PLY and STL readers read by name only, the others from a stream.
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), Path("scene.osgb")));
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), Path("Product1_0.stl")));
  Write("Product1_0.ply",
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nelement face 1\n"
        "property list uchar int vertex_indices\nend_header\n"
        "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  // An OBJ model names its materials' file, which lies beside it.
  Write("Product1_0.obj",
        "mtllib Product1_0.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\n"
        "f 1 2 3\n");
  Write("Product1_0.mtl", "newmtl red\nKd 1 0 0\n");
  for (const char* name :
       {"scene.osgb", "Product1_0.stl", "Product1_0.ply", "Product1_0.obj"}) {
    SCOPED_TRACE(name);
    std::string reason;
    const osg::ref_ptr<osg::Node> scene =
        ReadSceneFile(QString::fromStdString(Path(name)), nullptr, &reason);
    ASSERT_NE(scene, nullptr) << reason;
    EXPECT_EQ(reason, "");
    SceneSummary summary;
    scene->accept(summary);
    EXPECT_EQ(summary.vertex_count, 3u);
    if (std::string(name) == "Product1_0.obj") {
      EXPECT_EQ(summary.diffuse, osg::Vec4(1, 0, 0, 1));
    }
  }
}

TEST_F(SceneFileTest, WhatCannotBeOpenedIsNamedWithoutWaiting) {
  // A FIFO at a product's name would keep the read waiting for a writer,
  // with the window frozen; the guard ends such a wait.
  PlantedFifo fifo(Path("sfm1.osgb"));
  ASSERT_TRUE(fifo.made());
  Write("Product1_0.xyz", "0 0 0\n");
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case kCases[] = {
      {"sfm1.osgb", "it is a FIFO (named pipe), not a file"},
      {"sfm2.osgb", "No such file or directory"},
      {"Product1_0.xyz", "no OpenSceneGraph reader for \".xyz\" files"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_EQ(
        ReadSceneFile(QString::fromStdString(Path(c.name)), nullptr, &reason),
        nullptr);
    EXPECT_EQ(reason, c.reason);
  }
  EXPECT_FALSE(fifo.guard_opened()) << "the read waited for the FIFO";
}

}  // namespace
}  // namespace zephal
