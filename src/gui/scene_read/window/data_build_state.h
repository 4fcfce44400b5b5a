#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_DATA_BUILD_STATE_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_DATA_BUILD_STATE_H_

// The state sets of a scene the window builds from its plain data
// (gui/scene_read/window/data_build.h): modes, attributes and textures, with
// the pictures they draw copied in, each made here.

#include <osg/StateSet>
#include <osg/ref_ptr>
#include <vector>

#include "gui/scene_read/shared/data.h"
#include "gui/scene_read/shared/read_cancel.h"

namespace zephal {

// Makes the states of `data` into `states`, in their order: a texture for
// each picture and way of drawing it, however many states name it, so that
// the view makes each once. `data` must be sound
// (gui/scene_read/shared/data_check.h). Stops between two pictures or
// states once `cancel` (when given) is asked to, and then gives false, with
// what it made so far.
bool BuildSceneStates(const SceneData& data, const SceneReadCancel* cancel,
                      std::vector<osg::ref_ptr<osg::StateSet>>* states);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_DATA_BUILD_STATE_H_
