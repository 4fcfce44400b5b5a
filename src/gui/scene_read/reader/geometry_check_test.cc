/*
 * Checks that SceneGeometryFault gives an empty text for sound geometries and names the first
 * fault otherwise. Each case builds a geode of one geometry with three corners, an optional colour
 * array under a chosen binding, and the case's primitives, then compares the fault text with the
 * one expected.
 */
#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <string>

#include "gui/scene_read/reader/geometry_fault_test_helper.h"

namespace zephal {
namespace {

// A geode of one geometry of three vertices, with `colours` colours bound
// per vertex (none for 0), drawn by `primitives`.
osg::ref_ptr<osg::Geode> Geode(
    osg::PrimitiveSet* primitives, int colours,
    osg::Array::Binding binding = osg::Array::BIND_PER_VERTEX) {
  // Three vertices only, so any index of 3 or more, or a negative first vertex, lies outside them.
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
  corners->push_back({0, 0, 0});
  corners->push_back({1, 0, 0});
  corners->push_back({0, 1, 0});
  osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
  geometry->setVertexArray(corners.get());
  // A count of -1 sets no colour array. A count of 0 sets an empty one, so the binding alone
  // decides whether that is a fault.
  if (colours >= 0) {
    geometry->setColorArray(new osg::Vec4Array(colours), binding);
  }
  // The geometry keeps a reference to the primitive set made in the table, so the raw pointer is
  // not leaked.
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
    int colours;  // -1: none
    osg::Array::Binding binding;
    std::string fault;
  };
  constexpr auto kPerVertex = osg::Array::BIND_PER_VERTEX;
  // Worked case: DrawArrays(GL_TRIANGLES, 1, 3) draws vertices 1 to 3. Vertex 3 is past the three
  // held, hence "vertex 3 of 3".
  const Case kCases[] = {
      {"sound arrays", new osg::DrawArrays(GL_TRIANGLES, 0, 3), 3, kPerVertex,
       ""},
      {"sound elements", Elements({2, 1, 0}), -1, kPerVertex, ""},
      {"an element past the vertices", Elements({0, 1, 7}), -1, kPerVertex,
       "a geometry draws vertex 7 of 3"},
      {"arrays past the vertices", new osg::DrawArrays(GL_TRIANGLES, 1, 3), -1,
       kPerVertex, "a geometry draws vertex 3 of 3"},
      {"arrays from before the vertices",
       new osg::DrawArrays(GL_TRIANGLES, -3, 3), -1, kPerVertex,
       "a geometry draws from vertex -3"},
      {"too few colours", new osg::DrawArrays(GL_TRIANGLES, 0, 3), 2,
       kPerVertex, "a geometry gives 2 colours for 3 vertices"},
      // Values past the vertices are never drawn.
      {"more colours than vertices", new osg::DrawArrays(GL_TRIANGLES, 0, 3), 4,
       kPerVertex, ""},
      {"no colour overall", new osg::DrawArrays(GL_TRIANGLES, 0, 3), 0,
       osg::Array::BIND_OVERALL,
       "a geometry binds colours overall but gives none"},
      // Neither drawn.
      {"no colour without binding", new osg::DrawArrays(GL_TRIANGLES, 0, 3), 0,
       osg::Array::BIND_UNDEFINED, ""},
      {"no colour bound off", new osg::DrawArrays(GL_TRIANGLES, 0, 3), 0,
       osg::Array::BIND_OFF, ""},
  };
  // Each geode is released at the end of its iteration, along with the primitives it holds.
  for (const Case& c : kCases) {
    osg::ref_ptr<osg::Geode> geode = Geode(c.primitives, c.colours, c.binding);
    EXPECT_EQ(SceneGeometryFault(*geode), c.fault) << c.what;
  }
}

}  // namespace
}  // namespace zephal
