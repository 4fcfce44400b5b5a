#include "gui/scene_geometry_check.h"

#include <algorithm>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/PrimitiveSet>

namespace zephal {
namespace {

// The number past the last vertex that `primitives` names.
unsigned int VerticesNamed(const osg::PrimitiveSet& primitives) {
  if (const auto* arrays = dynamic_cast<const osg::DrawArrays*>(&primitives)) {
    return arrays->getCount() <= 0
               ? 0
               : static_cast<unsigned int>(arrays->getFirst()) +
                     static_cast<unsigned int>(arrays->getCount());
  }
  if (const auto* lengths =
          dynamic_cast<const osg::DrawArrayLengths*>(&primitives)) {
    unsigned int end = static_cast<unsigned int>(lengths->getFirst());
    for (const GLsizei length : *lengths) {
      end += static_cast<unsigned int>(length);
    }
    return end;
  }
  const osg::DrawElements* elements = primitives.getDrawElements();
  unsigned int end = 0;
  for (unsigned int i = 0; elements != nullptr && i < elements->getNumIndices();
       ++i) {
    end = std::max(end, elements->index(i) + 1);
  }
  return end;
}

std::string GeometryFault(const osg::Geometry& geometry) {
  const osg::Array* vertices = geometry.getVertexArray();
  const unsigned int count =
      vertices == nullptr ? 0 : vertices->getNumElements();
  for (unsigned int i = 0; i < geometry.getNumPrimitiveSets(); ++i) {
    const osg::PrimitiveSet* primitives = geometry.getPrimitiveSet(i);
    if (primitives == nullptr) return "a geometry lacks a primitive set";
    if (VerticesNamed(*primitives) > count) {
      return "a geometry draws vertex " +
             std::to_string(VerticesNamed(*primitives) - 1) + " of " +
             std::to_string(count);
    }
  }
  osg::Geometry::ArrayList arrays;
  geometry.getArrayList(arrays);
  for (const osg::Array* array : arrays) {
    if (array != nullptr &&
        array->getBinding() == osg::Array::BIND_PER_VERTEX &&
        array->getNumElements() < count) {
      return "a geometry gives " + std::to_string(array->getNumElements()) +
             " values for " + std::to_string(count) + " vertices";
    }
  }
  return std::string();
}

class GeometryChecker : public osg::NodeVisitor {
 public:
  GeometryChecker() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

  void apply(osg::Drawable& drawable) override {
    const osg::Geometry* geometry = drawable.asGeometry();
    if (geometry != nullptr && fault.empty()) fault = GeometryFault(*geometry);
  }

  std::string fault;
};

}  // namespace

std::string SceneGeometryFault(osg::Node& scene) {
  GeometryChecker checker;
  scene.accept(checker);
  return checker.fault;
}

}  // namespace zephal
