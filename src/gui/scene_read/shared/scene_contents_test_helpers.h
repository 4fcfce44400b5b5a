#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_SCENE_CONTENTS_TEST_HELPERS_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_SCENE_CONTENTS_TEST_HELPERS_H_

// What a read scene holds, counted for tests and benches that compare it
// with what its files hold. Header only.

#include <cstdint>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/Texture>
#include <set>

namespace zephal {

// The vertices of every geometry below a node, and the pictures of their
// textures, each once.
class SceneContents : public osg::NodeVisitor {
 public:
  SceneContents() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

  void apply(osg::Node& node) override {
    AddPictures(node.getStateSet());
    traverse(node);
  }
  void apply(osg::Drawable& drawable) override {
    AddPictures(drawable.getStateSet());
    const osg::Geometry* geometry = drawable.asGeometry();
    if (geometry != nullptr && geometry->getVertexArray() != nullptr) {
      vertices += geometry->getVertexArray()->getNumElements();
    }
  }

  int64_t vertices = 0;
  std::set<const osg::Image*> pictures;

 private:
  void AddPictures(const osg::StateSet* state) {
    if (state == nullptr) return;
    for (const auto& unit : state->getTextureAttributeList()) {
      for (const auto& [type, attribute] : unit) {
        const osg::Texture* texture = attribute.first->asTexture();
        if (texture != nullptr && texture->getImage(0) != nullptr) {
          pictures.insert(texture->getImage(0));
        }
      }
    }
  }
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_SCENE_CONTENTS_TEST_HELPERS_H_
