#include "gui/scene_first_draw.h"

#include <functional>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/RenderInfo>
#include <unordered_set>
#include <utility>

namespace zephal {
namespace {

uint64_t BytesOf(const osg::Array* array) {
  return array == nullptr ? 0 : array->getTotalDataSize();
}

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

// The textures and drawables of a scene, each once, in the order a
// traversal meets them.
class ObjectsOfScene : public osg::NodeVisitor {
 public:
  template <typename Add>
  explicit ObjectsOfScene(Add add)
      : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), add_(std::move(add)) {}

  void apply(osg::Node& node) override {
    AddTextures(node.getStateSet());
    traverse(node);
  }

  void apply(osg::Drawable& drawable) override {
    AddTextures(drawable.getStateSet());
    if (met_.insert(&drawable).second) add_(nullptr, &drawable);
  }

 private:
  void AddTextures(osg::StateSet* state) {
    if (state == nullptr || !met_.insert(state).second) return;
    for (const auto& unit : state->getTextureAttributeList()) {
      for (const auto& [type, attribute] : unit) {
        osg::Texture* texture = attribute.first->asTexture();
        if (texture != nullptr && met_.insert(texture).second) {
          add_(texture, nullptr);
        }
      }
    }
  }

  std::function<void(osg::Texture*, osg::Drawable*)> add_;
  std::unordered_set<const osg::Object*> met_;
};

}  // namespace

SceneFirstDraw::SceneFirstDraw(osg::Node* scene, SceneFirstDrawPart part)
    : scene_(scene), part_(part) {
  ObjectsOfScene objects([this](osg::Texture* texture,
                                osg::Drawable* drawable) {
    Object object;
    object.texture = texture;
    object.drawable = drawable;
    object.bytes = texture != nullptr ? BytesOf(*texture) : BytesOf(*drawable);
    objects_.push_back(object);
  });
  if (scene_.valid()) scene_->accept(objects);
}

bool SceneFirstDraw::MakeNextPart(osg::State* state) {
  uint64_t bytes = 0;
  size_t made = 0;
  while (!done() &&
         (made == 0 || (bytes + objects_[next_].bytes <= part_.bytes &&
                        made < part_.objects))) {
    Make(objects_[next_], state);
    bytes += objects_[next_].bytes;
    ++made;
    ++next_;
  }
  return done();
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
}

}  // namespace zephal
