#ifndef ZEPHAL_GUI_SCENE_RELEASE_TEST_HELPERS_H_
#define ZEPHAL_GUI_SCENE_RELEASE_TEST_HELPERS_H_

// Scenes whose nodes the tests of their release watch go: a product of many
// small geometries, each a triangle in a geode in a transform of its own,
// as the dense program's products of many parts are. Header only: for
// tests.

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/GraphicsContext>
#include <osg/MatrixTransform>
#include <osg/NodeVisitor>
#include <osg/observer_ptr>
#include <set>
#include <vector>

namespace zephal {

// What the counted geometries of a scene tell as they are freed.
struct FreedGeometries {
  int freed = 0;
  // Those freed once the context numbered `context` was no longer
  // registered: their display lists were orphaned for a context that
  // closed.
  unsigned int context = 0;
  int freed_after_context = 0;
};

// A triangle that counts itself out as it is freed.
class CountedGeometry : public osg::Geometry {
 public:
  explicit CountedGeometry(FreedGeometries* tally) : tally_(tally) {
    osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
    corners->push_back({-1, -1, 0});
    corners->push_back({1, -1, 0});
    corners->push_back({0, 1, 0});
    setVertexArray(corners.get());
    addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
  }

 protected:
  ~CountedGeometry() override {
    ++tally_->freed;
    if (osg::GraphicsContext::getRegisteredGraphicsContexts(tally_->context)
            .empty()) {
      ++tally_->freed_after_context;
    }
  }

 private:
  FreedGeometries* tally_;
};

// `count` counted triangles, each in a geode in a transform of its own,
// under one group.
inline osg::ref_ptr<osg::Group> CountedGeometries(int count,
                                                  FreedGeometries* tally) {
  osg::ref_ptr<osg::Group> group = new osg::Group;
  for (int i = 0; i < count; ++i) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(new CountedGeometry(tally));
    osg::ref_ptr<osg::MatrixTransform> transform =
        new osg::MatrixTransform(osg::Matrix::translate(i % 100, i / 100, 0));
    transform->addChild(geode.get());
    group->addChild(transform.get());
  }
  return group;
}

// Watches every node and drawable of a scene go, each once.
class NodesWatched : public osg::NodeVisitor {
 public:
  explicit NodesWatched(osg::Node* scene)
      : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {
    scene->accept(*this);
  }

  void apply(osg::Node& node) override {
    if (seen_.insert(&node).second) nodes_.push_back(&node);
    traverse(node);
  }

  size_t count() const { return nodes_.size(); }
  size_t Freed() const {
    size_t freed = 0;
    for (const auto& node : nodes_) freed += node.valid() ? 0 : 1;
    return freed;
  }

 private:
  std::set<const osg::Node*> seen_;
  std::vector<osg::observer_ptr<osg::Node>> nodes_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_RELEASE_TEST_HELPERS_H_
