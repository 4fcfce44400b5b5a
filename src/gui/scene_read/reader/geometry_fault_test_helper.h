#ifndef ZEPHAL_GUI_SCENE_READ_READER_GEOMETRY_FAULT_TEST_HELPER_H_
#define ZEPHAL_GUI_SCENE_READ_READER_GEOMETRY_FAULT_TEST_HELPER_H_

// Whether a scene of OpenSceneGraph objects draws only what it holds: the
// checks of gui/scene_read/shared/data_check.h on what the views would draw of
// it (gui/scene_read/reader/data_take.h). Header only: for tests.

#include <osg/Node>
#include <string>
#include <vector>

#include "gui/scene_read/reader/data_take.h"
#include "gui/scene_read/shared/data_check.h"

namespace zephal {

// The first fault of `scene`, as a text for the user; empty when it draws
// only what it holds.
inline std::string SceneGeometryFault(const osg::Node& scene) {
  std::vector<std::string> left_out;
  return SceneDataFault(TakeSceneData(scene, &left_out));
}

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_GEOMETRY_FAULT_TEST_HELPER_H_
