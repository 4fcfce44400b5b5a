/*
 * Takes what the views would draw of a scene and returns the first fault the data checks find.
 */
#include "gui/scene_geometry_check.h"

#include <vector>

#include "gui/scene_data_check.h"
#include "gui/scene_data_take.h"

namespace zephal {

std::string SceneGeometryFault(const osg::Node& scene) {
  std::vector<std::string> left_out;
  return SceneDataFault(TakeSceneData(scene, &left_out));
}

}  // namespace zephal
