/*
 * Makes the textures and display lists a scene draws with in a current OpenGL context, a bounded
 * part per call. The constructor meets the root, and MeetMore goes on from there depth first with
 * an explicit stack of frames. Each texture and drawable is queued once in objects_, with met_
 * shared by every step, and each group goes into groups_ after its children. MakeNextPart first
 * extends the walk, then makes queued objects in order within the part's bytes and count. Once the
 * walk has ended and every object is made, later calls reckon group bounds.
 */
#include "gui/scene_first_draw.h"

#include <algorithm>
#include <osg/Geometry>
#include <osg/RenderInfo>

namespace zephal {
namespace {

// A missing array counts as zero bytes.
uint64_t BytesOf(const osg::Array* array) {
  return array == nullptr ? 0 : array->getTotalDataSize();
}

// A drawable that is not a geometry counts as zero bytes, so it fits into any part.
uint64_t BytesOf(const osg::Drawable& drawable) {
  const osg::Geometry* geometry = drawable.asGeometry();
  if (geometry == nullptr) return 0;
  uint64_t bytes = BytesOf(geometry->getVertexArray()) +
                   BytesOf(geometry->getNormalArray()) +
                   BytesOf(geometry->getColorArray()) +
                   BytesOf(geometry->getSecondaryColorArray()) +
                   BytesOf(geometry->getFogCoordArray());
  for (const auto& array : geometry->getTexCoordArrayList()) {
    bytes += BytesOf(array.get());
  }
  for (const auto& primitives : geometry->getPrimitiveSetList()) {
    if (primitives != nullptr) bytes += primitives->getTotalDataSize();
  }
  return bytes;
}

uint64_t BytesOf(const osg::Texture& texture) {
  uint64_t bytes = 0;
  for (unsigned int i = 0; i < texture.getNumImages(); ++i) {
    const osg::Image* image = texture.getImage(i);
    if (image != nullptr) bytes += image->getTotalSizeInBytes();
  }
  return bytes;
}

}  // namespace

SceneFirstDraw::SceneFirstDraw(osg::Node* scene, SceneFirstDrawPart part)
    : scene_(scene), part_(part) {
  // A null scene queues nothing, so done() is true from the start.
  if (scene_.valid()) Meet(scene_.get());
}

void SceneFirstDraw::Meet(osg::Node* node) {
  // A drawable's own state set is gone through first, so its textures are queued before its
  // display list.
  MeetTextures(node->getStateSet());
  if (osg::Drawable* drawable = node->asDrawable()) {
    // A drawable shared by several parents is queued only when first met.
    if (met_.insert(drawable).second) {
      objects_.push_back({nullptr, drawable, BytesOf(*drawable)});
    }
    return;
  }
  // Every child, as a traversal of all children meets them: each level of
  // detail's too.
  if (osg::Group* group = node->asGroup()) frames_.push_back({group, 0});
}

void SceneFirstDraw::MeetTextures(osg::StateSet* state) {
  if (state == nullptr || !met_.insert(state).second) return;
  for (const auto& unit : state->getTextureAttributeList()) {
    for (const auto& [type, attribute] : unit) {
      osg::Texture* texture = attribute.first->asTexture();
      if (texture != nullptr && met_.insert(texture).second) {
        objects_.push_back({texture, nullptr, BytesOf(*texture)});
      }
    }
  }
}

void SceneFirstDraw::MeetMore() {
  // A part count of zero is taken as one, so every call still goes on with the walk and makes at
  // least one object.
  const size_t objects = std::max<size_t>(part_.objects, 1);
  // The walk stops when the stack is empty, after 4 × objects children, or once a part's count of
  // objects waits to be made; with objects 10, at most 40 children are met.
  for (size_t nodes = 0; !frames_.empty() && nodes < 4 * objects &&
                         objects_.size() - next_ < objects;) {
    Frame& frame = frames_.back();
    if (frame.next >= frame.group->getNumChildren()) {
      // Every child of this group has been met, so groups below it are already in groups_ and are
      // bounded before it.
      groups_.push_back(frame.group);
      frames_.pop_back();
      continue;
    }
    // frame.next is advanced before Meet, because Meet may push onto frames_ and move the vector,
    // so `frame` must not be used after it.
    osg::Node* child = frame.group->getChild(frame.next++);
    if (child != nullptr) Meet(child);
    ++nodes;
  }
}

bool SceneFirstDraw::MakeNextPart(osg::State* state) {
  MeetMore();
  uint64_t bytes = 0;
  size_t made = 0;
  // The first object is always made, even if it is larger than part_.bytes. With bytes 100 and
  // queued objects of 60, 30 and 20, the part makes 60 and 30 and stops, since 110 would pass 100.
  while (next_ < objects_.size() &&
         (made == 0 || (bytes + objects_[next_].bytes <= part_.bytes &&
                        made < part_.objects))) {
    Make(objects_[next_], state);
    bytes += objects_[next_].bytes;
    ++made;
    ++next_;
  }
  // Bounds wait until groups_ is complete and every object is made.
  if (frames_.empty() && next_ == objects_.size()) BoundMore();
  // May stay false for further calls after the last object is made, while groups remain to bound.
  return done();
}

void SceneFirstDraw::BoundMore() {
  // The same cap as the children MeetMore may meet in one part.
  const size_t most = 4 * std::max<size_t>(part_.objects, 1);
  for (size_t bounded = 0; bounded < most && bounded_ < groups_.size();
       ++bounded) {
    // Of its children's, each reckoned by now.
    groups_[bounded_++]->getBound();
  }
}

void SceneFirstDraw::Make(const Object& object, osg::State* state) const {
  if (object.texture.valid()) {
    // Through the state, which then knows the texture bound.
    state->applyTextureAttribute(0, object.texture.get());
    return;
  }
  // Its display list, made from arrays in the window's memory: no buffer
  // object is bound, nor left bound for the state to miss.
  osg::RenderInfo render_info(state, nullptr);
  object.drawable->compileGLObjects(render_info);
  // And its bound, of the vertices the part goes through.
  object.drawable->getBound();
}

}  // namespace zephal
