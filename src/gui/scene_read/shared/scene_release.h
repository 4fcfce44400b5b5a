#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_SCENE_RELEASE_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_SCENE_RELEASE_H_

// Drops a scene that is no longer wanted (the reader's once it is handed
// over, a view's once another takes its place). Each node, state
// and state attribute keeps a list of its parents, and each parent that goes
// looks itself up in that list and takes itself out of it: a geometry that
// a product's 300,000 geodes share is freed in a time that grows with the
// square of its parents. When the scene alone holds what it is made of,
// every parent goes with it: the lists are emptied at once first.

#include <osg/Node>
#include <osg/ref_ptr>

namespace zephal {

// When `scene`, held once by the caller and by no parent, holds all it is
// made of alone, empties the list of parents of each of its parts, so that
// letting go of it, whole or a part at a time, takes a time that grows with
// what it holds; true then. False, with nothing changed, when anything of
// it is held from outside.
bool ForgetParentsWithinScene(osg::Node* scene);

// Releases `scene`, leaving it null, in a time that grows with what it holds
// when nothing but the scene holds it (else as OpenSceneGraph releases it).
void ReleaseScene(osg::ref_ptr<osg::Node>* scene);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_SCENE_RELEASE_H_
