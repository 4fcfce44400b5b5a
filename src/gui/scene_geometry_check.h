#ifndef ZEPHAL_GUI_SCENE_GEOMETRY_CHECK_H_
#define ZEPHAL_GUI_SCENE_GEOMETRY_CHECK_H_

// Whether a scene of OpenSceneGraph objects draws only what it holds: the
// checks of gui/scene_data_check.h on what the views would draw of it
// (gui/scene_data_take.h), so that a scene's bound and every frame read no
// value past an array.

#include <osg/Node>
#include <string>

namespace zephal {

// The first fault of `scene`, as a text for the user; empty when it draws
// only what it holds.
std::string SceneGeometryFault(const osg::Node& scene);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_GEOMETRY_CHECK_H_
