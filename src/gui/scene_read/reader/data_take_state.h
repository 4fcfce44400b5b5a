#ifndef ZEPHAL_GUI_SCENE_READ_READER_DATA_TAKE_STATE_H_
#define ZEPHAL_GUI_SCENE_READ_READER_DATA_TAKE_STATE_H_

// The state of a scene a reader made, as plain data
// (gui/scene_read/shared/data.h), for gui/scene_read/reader/data_take.h: the
// modes the views draw with (lighting, blending, face culling, depth test,
// ...), point size, line width, material, blending, polygon mode, face
// culling, the rendering hint, and per unit a 2D texture with its pixels (8
// bits a channel, uncompressed, made as the views draw them by
// gui/scene_read/reader/data_take_image.h) and its texture environment.
// Other attributes, modes, uniforms and images are left out and named.

#include <functional>
#include <osg/Image>
#include <osg/Material>
#include <osg/Object>
#include <osg/StateSet>
#include <string>
#include <unordered_map>
#include <utility>

#include "gui/scene_read/reader/data_take_image.h"
#include "gui/scene_read/shared/data.h"

namespace zephal {

// An object's kind as its library and class name: "osg::Fog".
std::string SceneObjectKind(const osg::Object& object);

class SceneStateTaker {
 public:
  // Takes state into `data`, naming each kind it leaves out to
  // `leave_out`.
  SceneStateTaker(SceneData* data,
                  std::function<void(const std::string&)> leave_out)
      : data_(data), leave_out_(std::move(leave_out)), pictures_(data) {}

  // The entry of `state` in the data's states, taken at its first call;
  // kNoIndex for none.
  uint32_t Take(const osg::StateSet* state);

 private:
  void TakeAttribute(const osg::StateAttribute& attribute, SceneState* taken);
  static void TakeMaterial(const osg::Material& material, SceneState* taken);
  void TakeTextures(const osg::StateSet& state, SceneState* taken);
  void TakeTextureAttribute(const osg::StateAttribute& attribute,
                            SceneTexture* texture);
  uint32_t TakeImage(const osg::Image* image);

  SceneData* data_;
  std::function<void(const std::string&)> leave_out_;
  std::unordered_map<const osg::StateSet*, uint32_t> states_;
  std::unordered_map<const osg::Image*, uint32_t> images_;
  ScenePictureTaker pictures_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_DATA_TAKE_STATE_H_
