#ifndef ZEPHAL_GUI_SCENE_FIRST_DRAW_H_
#define ZEPHAL_GUI_SCENE_FIRST_DRAW_H_

// The first showing of a scene in a 3D view, made a part at a time: the
// OpenGL objects the scene draws with (its textures, and the display lists
// its geometries draw from) are made in the view's context a part per turn
// of the window's event loop, and the scene joins the view once every one
// is made. No turn then makes more than about kSceneFirstDrawPartBytes of
// them, or one object when one is larger: a texture, or a geometry of what
// the window builds as one (gui/scene_read/window/data_split.h splits a
// larger one into parts); nor more than kSceneFirstDrawPartObjects objects,
// however small: a product of many small geometries would otherwise make
// thousands of display lists in one turn, each costing the driver far
// more than its few bytes tell.

#include <cstddef>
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
// The objects a part makes: a turn of so many display lists of small
// geometries takes no longer than a later frame of their product
// (zephal_bench's FirstShowingOf and FirstShowingPartsOf).
constexpr size_t kSceneFirstDrawPartObjects = 1000;

// What one part of a first showing makes at most.
struct SceneFirstDrawPart {
  uint64_t bytes = kSceneFirstDrawPartBytes;
  size_t objects = kSceneFirstDrawPartObjects;
};

class SceneFirstDraw {
 public:
  // The objects of `scene` to make, none made yet, `part` at a time.
  explicit SceneFirstDraw(osg::Node* scene, SceneFirstDrawPart part = {});

  osg::Node* scene() const { return scene_.get(); }
  // Whether every object is made.
  bool done() const { return next_ == objects_.size(); }
  // Objects made, of all.
  size_t made() const { return next_; }
  size_t objects() const { return objects_.size(); }

  // Makes the next part in the context of `state`, which is current:
  // objects in their order until they hold the part's bytes or are its
  // count of objects, and at least one. True once every object is made.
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
  const SceneFirstDrawPart part_;
  std::vector<Object> objects_;
  size_t next_ = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_FIRST_DRAW_H_
