#include "gui/scene_read/shared/scene_release.h"

#include <osg/Group>
#include <osg/StateAttribute>
#include <osg/StateSet>
#include <unordered_set>
#include <vector>

namespace zephal {
namespace {

// The list of parents that OpenSceneGraph keeps in each `Part` to itself.
template <typename Part>
struct ParentsOf : Part {
  static typename Part::ParentList& Of(Part* part) {
    return part->*(&ParentsOf::_parents);
  }
};

// Every node, state and state attribute of a scene, each once however many
// parents share it.
class SceneParts {
 public:
  explicit SceneParts(osg::Node* root) {
    std::vector<osg::Node*> next = {root};
    while (!next.empty()) {
      osg::Node* node = next.back();
      next.pop_back();
      if (!seen_.insert(node).second) continue;
      nodes_.push_back(node);
      AddState(node->getStateSet());
      if (osg::Group* group = node->asGroup()) {
        for (unsigned int i = 0; i < group->getNumChildren(); ++i) {
          if (group->getChild(i) != nullptr) next.push_back(group->getChild(i));
        }
      }
    }
  }

  // Whether the scene holds all its parts alone, `root` held once more by
  // the one who releases it: then all go with it.
  bool HeldAlone(const osg::Node& root) const {
    if (root.referenceCount() != 1 || root.getNumParents() != 0) return false;
    for (const osg::Node* node : nodes_) {
      if (node != &root && !HeldByTheSceneAlone(*node)) return false;
    }
    for (const osg::StateSet* state : states_) {
      if (!HeldByTheSceneAlone(*state)) return false;
    }
    for (const osg::StateAttribute* attribute : attributes_) {
      if (!HeldByTheSceneAlone(*attribute)) return false;
    }
    return true;
  }

  void EmptyParentLists() {
    for (osg::Node* node : nodes_) ParentsOf<osg::Node>::Of(node).clear();
    for (osg::StateSet* state : states_) {
      ParentsOf<osg::StateSet>::Of(state).clear();
    }
    for (osg::StateAttribute* attribute : attributes_) {
      ParentsOf<osg::StateAttribute>::Of(attribute).clear();
    }
  }

 private:
  // Whether `part` is held by its parents and nothing else, each of them a
  // part of the scene: a part held from outside outlives the scene, and a
  // parent outside it keeps its place in the part's list.
  template <typename Part>
  bool HeldByTheSceneAlone(const Part& part) const {
    if (part.referenceCount() != static_cast<int>(part.getNumParents())) {
      return false;
    }
    for (const auto* parent : part.getParents()) {
      if (seen_.count(parent) == 0) return false;
    }
    return true;
  }

  void AddState(osg::StateSet* state) {
    if (state == nullptr || !seen_.insert(state).second) return;
    states_.push_back(state);
    AddAttributes(state->getAttributeList());
    for (const osg::StateSet::AttributeList& unit :
         state->getTextureAttributeList()) {
      AddAttributes(unit);
    }
  }

  void AddAttributes(const osg::StateSet::AttributeList& attributes) {
    for (const auto& entry : attributes) {
      osg::StateAttribute* attribute = entry.second.first.get();
      if (attribute != nullptr && seen_.insert(attribute).second) {
        attributes_.push_back(attribute);
      }
    }
  }

  std::unordered_set<const osg::Referenced*> seen_;
  std::vector<osg::Node*> nodes_;
  std::vector<osg::StateSet*> states_;
  std::vector<osg::StateAttribute*> attributes_;
};

}  // namespace

bool ForgetParentsWithinScene(osg::Node* scene) {
  if (scene == nullptr) return false;
  SceneParts parts(scene);
  if (!parts.HeldAlone(*scene)) return false;
  parts.EmptyParentLists();
  return true;
}

void ReleaseScene(osg::ref_ptr<osg::Node>* scene) {
  ForgetParentsWithinScene(scene->get());
  *scene = nullptr;
}

}  // namespace zephal
