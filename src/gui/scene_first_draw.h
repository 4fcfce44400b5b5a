#ifndef ZEPHAL_GUI_SCENE_FIRST_DRAW_H_
#define ZEPHAL_GUI_SCENE_FIRST_DRAW_H_

// The first showing of a scene in a 3D view, made a part at a time: the
// OpenGL objects the scene draws with (its textures, and the display lists
// its geometries draw from) are made in the view's context a part per turn
// of the window's event loop, and the scene joins the view once every one
// is made. No turn then makes more than about kSceneFirstDrawPartBytes of
// them, or one object when one is larger: a texture, or a geometry of what
// the window builds as one (gui/scene_read/window/data_split.h splits a
// larger one into parts).

#include <cstdint>
#include <osg/Drawable>
#include <osg/Node>
#include <osg/State>
#include <osg/Texture>
#include <osg/ref_ptr>
#include <vector>

#include "gui/scene_read/scene_read.h"

namespace zephal {

// The bytes of pixels, vertices and vertex numbers a part hands OpenGL: one
// geometry of the largest the window builds.
constexpr uint64_t kSceneFirstDrawPartBytes = kSceneLargestBuiltGeometry;

class SceneFirstDraw {
 public:
  // The objects of `scene` to make, none made yet.
  explicit SceneFirstDraw(osg::Node* scene);

  osg::Node* scene() const { return scene_.get(); }
  // Whether every object is made.
  bool done() const { return next_ == objects_.size(); }
  // Objects made, of all.
  size_t made() const { return next_; }
  size_t objects() const { return objects_.size(); }

  // Makes the next part in the context of `state`, which is current:
  // objects in their order until they hold kSceneFirstDrawPartBytes bytes,
  // and at least one. True once every object is made.
  bool MakeNextPart(osg::State* state);

 private:
  // A texture or a drawable, and the bytes it hands OpenGL.
  struct Object {
    osg::ref_ptr<osg::Texture> texture;
    osg::ref_ptr<osg::Drawable> drawable;
    uint64_t bytes = 0;
  };

  void Make(const Object& object, osg::State* state) const;

  osg::ref_ptr<osg::Node> scene_;
  std::vector<Object> objects_;
  size_t next_ = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_FIRST_DRAW_H_
