/*
 * Checks that SceneGeometryFault returns an empty text for a triangle that reads only within its
 * arrays, and the expected user text otherwise. Each case builds a geode holding one geometry of
 * three vertices, its primitive set, and per-vertex colours when it has any. The test then
 * compares the fault with the case's text. Indices past the vertices, through elements or through
 * a shifted range of arrays, and too few colours are each reported.
 */
#include "gui/scene_geometry_check.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <string>

namespace zephal {
namespace {

// A geode of one geometry of three vertices, with `colours` colours bound
// per vertex (none for 0), drawn by `primitives`.
osg::ref_ptr<osg::Geode> Geode(osg::PrimitiveSet* primitives, int colours) {
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
  corners->push_back({0, 0, 0});
  corners->push_back({1, 0, 0});
  corners->push_back({0, 1, 0});
  osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
  geometry->setVertexArray(corners.get());
  if (colours > 0) {
    // Holds `colours` default colours; two for three vertices gives the short-array case.
    geometry->setColorArray(new osg::Vec4Array(colours),
                            osg::Array::BIND_PER_VERTEX);
  }
  // The geometry holds the case's primitive set from here on, so it is freed with the geode.
  geometry->addPrimitiveSet(primitives);
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(geometry.get());
  return geode;
}

osg::DrawElementsUInt* Elements(std::initializer_list<GLuint> indices) {
  auto* elements = new osg::DrawElementsUInt(GL_TRIANGLES);
  for (const GLuint index : indices) elements->push_back(index);
  return elements;
}

TEST(SceneGeometryCheck, ASceneDrawsOnlyWhatItHolds) {
  struct Case {
    const char* what;
    osg::PrimitiveSet* primitives;
    int colours;
    std::string fault;
  };
  // DrawArrays from 1 with a count of 3 reads vertices 1 to 3, and vertex 3 lies past an array of
  // three.
  const Case kCases[] = {
      {"sound arrays", new osg::DrawArrays(GL_TRIANGLES, 0, 3), 3, ""},
      {"sound elements", Elements({2, 1, 0}), 0, ""},
      {"an element past the vertices", Elements({0, 1, 7}), 0,
       "a geometry draws vertex 7 of 3"},
      {"arrays past the vertices", new osg::DrawArrays(GL_TRIANGLES, 1, 3), 0,
       "a geometry draws vertex 3 of 3"},
      {"too few colours", new osg::DrawArrays(GL_TRIANGLES, 0, 3), 2,
       "a geometry gives 2 values for 3 vertices"},
  };
  for (const Case& c : kCases) {
    osg::ref_ptr<osg::Geode> geode = Geode(c.primitives, c.colours);
    EXPECT_EQ(SceneGeometryFault(*geode), c.fault) << c.what;
  }
}

}  // namespace
}  // namespace zephal
