#include "gui/scene_release.h"

#include <algorithm>

#include "gui/scene_read/shared/scene_release.h"

namespace zephal {
namespace {

// A group with children that nobody but its one holder references: its
// children can go before it without anyone seeing it change.
osg::Group* TakenApart(osg::Node* node) {
  if (node == nullptr || node->referenceCount() != 1) return nullptr;
  osg::Group* group = node->asGroup();
  return group != nullptr && group->getNumChildren() > 0 ? group : nullptr;
}

}  // namespace

SceneRelease::SceneRelease(size_t part_nodes)
    : part_nodes_(std::max<size_t>(part_nodes, 1)) {}

void SceneRelease::Take(osg::ref_ptr<osg::Node> scene) {
  if (scene.valid()) scenes_.push_back(scene);
}

bool SceneRelease::ReleaseNextPart() {
  for (size_t step = 0; step < part_nodes_ && !done(); ++step) Step();
  return done();
}

void SceneRelease::ReleaseAll() {
  while (!done()) Step();
}

void SceneRelease::Step() {
  if (groups_.empty()) {
    // Held by the release alone, as the last one goes; else left whole to
    // its other holders.
    osg::ref_ptr<osg::Node> scene = scenes_.back();
    scenes_.pop_back();
    // Each node that goes would look itself up in the parents of what it
    // shares (a geometry that a product's geodes all draw): when the scene
    // holds all of it alone, those lists go first, at once.
    ForgetParentsWithinScene(scene.get());
    if (osg::Group* group = TakenApart(scene.get())) groups_.push_back(group);
    return;
  }
  osg::Group* group = groups_.back().get();
  const unsigned int children = group->getNumChildren();
  if (children == 0) {
    // Its parent lets go of it next; the outermost goes now.
    groups_.pop_back();
    return;
  }
  // The last child: nothing moves in the group's list as it goes.
  if (osg::Group* child = TakenApart(group->getChild(children - 1))) {
    groups_.push_back(child);
    return;
  }
  group->removeChildren(children - 1, 1);
}

}  // namespace zephal
