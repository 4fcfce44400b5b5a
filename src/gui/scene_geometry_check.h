#ifndef ZEPHAL_GUI_SCENE_GEOMETRY_CHECK_H_
#define ZEPHAL_GUI_SCENE_GEOMETRY_CHECK_H_

// Whether a scene read from a file draws only what it holds. A reader
// takes a damaged file's vertex numbers as they are, and the view's bound
// and every frame would read past the vertices: each primitive set must
// name vertices of its geometry's vertex array, and each array bound per
// vertex must hold one value for every vertex.

#include <osg/Node>
#include <string>

namespace zephal {

// The first fault of `scene`, as a text for the user; empty when it draws
// only what it holds.
std::string SceneGeometryFault(osg::Node& scene);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_GEOMETRY_CHECK_H_
