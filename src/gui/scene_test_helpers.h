#ifndef ZEPHAL_GUI_SCENE_TEST_HELPERS_H_
#define ZEPHAL_GUI_SCENE_TEST_HELPERS_H_

// Scenes for the tests of the 3D views' reads. Header only: for tests.

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/ref_ptr>

namespace zephal {

// One triangle in a group, drawn with DrawArrays as the engine's scene
// draws.
inline osg::ref_ptr<osg::Group> Triangle() {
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

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_TEST_HELPERS_H_
