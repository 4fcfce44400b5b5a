#ifndef ZEPHAL_GUI_SCENE_RELEASE_H_
#define ZEPHAL_GUI_SCENE_RELEASE_H_

// The release of the scenes a 3D view let go of, made a part at a time: a
// product of a hundred thousand nodes takes far longer to free than a frame
// of it takes to draw, each node and drawable freed, each display list
// handed to its context's orphan list (which the context's frames then
// delete, a bounded time a frame). The view takes a scene out of its root
// at once and hands it here, to be freed from the leaves up a part per
// turn of the window's event loop: no part lets go of more than
// kSceneReleasePartNodes nodes.
//
// A node is taken apart only while the release holds its one reference: a
// node held elsewhere too (shared with another scene, or kept by the
// window) loses the release's reference alone, whole, and goes with its
// last holder's. All is freed on the window's thread, where the scene was
// drawn: OpenSceneGraph's drawing keeps plain pointers to what it drew
// last, and frees GL objects through the orphan lists of contexts that only
// that thread closes. What is left when the view goes is freed whole
// (ReleaseAll), before the view's context closes: lists orphaned after
// their context closed would be deleted by a later context that takes its
// number.

#include <cstddef>
#include <osg/Group>
#include <osg/Node>
#include <osg/ref_ptr>
#include <vector>

namespace zephal {

// The nodes a part lets go of: a turn of so many small geometries freed
// takes no longer than a later frame of their product (zephal_bench's
// ReleaseOfSmallGeometries).
constexpr size_t kSceneReleasePartNodes = 1000;

class SceneRelease {
 public:
  explicit SceneRelease(size_t part_nodes = kSceneReleasePartNodes);
  SceneRelease(const SceneRelease&) = delete;
  SceneRelease& operator=(const SceneRelease&) = delete;

  // Takes a reference to `scene` to let go of, once the caller let go of
  // its own; a null scene is nothing.
  void Take(osg::ref_ptr<osg::Node> scene);

  // Whether every scene taken is let go of.
  bool done() const { return scenes_.empty() && groups_.empty(); }

  // Lets go of the next part: of at most the part's count of nodes, each
  // after its children, or enters or leaves a group for as many. True once
  // every scene taken is let go of.
  bool ReleaseNextPart();

  // Lets go of all that is left at once.
  void ReleaseAll();

 private:
  // One node let go of, or one group entered or left.
  void Step();

  const size_t part_nodes_;
  // The scenes taken and not yet entered, the next last.
  std::vector<osg::ref_ptr<osg::Node>> scenes_;
  // The groups being taken apart, the innermost last, each a child of the
  // one before; the release holds the outermost alone.
  std::vector<osg::ref_ptr<osg::Group>> groups_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_RELEASE_H_
