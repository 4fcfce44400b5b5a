#ifndef ZEPHAL_GUI_SCENE_FIRST_DRAW_H_
#define ZEPHAL_GUI_SCENE_FIRST_DRAW_H_

// The first showing of a scene in a 3D view, made a part at a time: the
// OpenGL objects the scene draws with (its textures, and the display lists
// its geometries draw from) are made in the view's context a part per turn
// of the window's event loop, and the scene joins the view once every one
// is made. The scene's nodes are gone through a part at a time too, and
// their bounds reckoned so, a drawable's as it is made and a group's once
// every object is, after its children's: a scene of a hundred thousand
// nodes takes far longer to go through than a frame of it, once drawn. No turn
// then makes more than about kSceneFirstDrawPartBytes of them, or one object
// when one is larger: a texture, or a geometry of what the window builds as one
// (gui/scene_read/window/data_split.h splits a larger one into parts); nor more
// than kSceneFirstDrawPartObjects objects, however small: a product of many
// small geometries would otherwise make thousands of display lists in one turn,
// each costing the driver far more than its few bytes tell.

#include <cstddef>
#include <cstdint>
#include <osg/Drawable>
#include <osg/Group>
#include <osg/Node>
#include <osg/State>
#include <osg/Texture>
#include <osg/ref_ptr>
#include <unordered_set>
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
  bool done() const {
    return frames_.empty() && next_ == objects_.size() &&
           bounded_ == groups_.size();
  }
  // Objects made.
  size_t made() const { return next_; }

  // Makes the next part in the context of `state`, which is current: goes
  // through the nodes until a part's count of objects waits (or four nodes
  // for each such object are met), then makes the objects in the order
  // met until they hold the part's bytes or are its count, and at least
  // one; once every object is made, reckons the bounds of as many groups
  // as nodes are met. True once every object is made and bounded.
  bool MakeNextPart(osg::State* state);

 private:
  // A texture or a drawable, and the bytes it hands OpenGL.
  struct Object {
    osg::ref_ptr<osg::Texture> texture;
    osg::ref_ptr<osg::Drawable> drawable;
    uint64_t bytes = 0;
  };
  // A group being gone through, and its next child.
  struct Frame {
    osg::ref_ptr<osg::Group> group;
    unsigned int next = 0;
  };

  void Meet(osg::Node* node);
  void MeetTextures(osg::StateSet* state);
  void MeetMore();
  void BoundMore();
  void Make(const Object& object, osg::State* state) const;

  osg::ref_ptr<osg::Node> scene_;
  const SceneFirstDrawPart part_;
  // The groups whose children are still to meet, the innermost last.
  std::vector<Frame> frames_;
  // The objects met, each once, in the order met.
  std::vector<Object> objects_;
  std::unordered_set<const osg::Object*> met_;
  size_t next_ = 0;
  // The groups gone through, each after its children, and those bounded.
  std::vector<osg::ref_ptr<osg::Group>> groups_;
  size_t bounded_ = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_FIRST_DRAW_H_
