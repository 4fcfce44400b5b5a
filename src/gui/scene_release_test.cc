// Scenes let go of a part at a time: from the leaves up, no part freeing
// more than its count of nodes, and what is held elsewhere left whole.

#include "gui/scene_release.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/observer_ptr>

#include "gui/scene_release_test_helpers.h"

namespace zephal {
namespace {

// A chain of `depth` groups, each the only child of the one before, with a
// counted triangle at its end.
osg::ref_ptr<osg::Group> Chain(int depth, FreedGeometries* tally) {
  osg::ref_ptr<osg::Group> root = new osg::Group;
  osg::Group* end = root.get();
  for (int level = 1; level < depth; ++level) {
    osg::ref_ptr<osg::Group> child = new osg::Group;
    end->addChild(child.get());
    end = child.get();
  }
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(new CountedGeometry(tally));
  end->addChild(geode.get());
  return root;
}

TEST(SceneRelease, LetsGoOfAPartAtATimeFromTheLeavesUp) {
  struct Case {
    const char* what;
    osg::ref_ptr<osg::Group> (*scene)(FreedGeometries* tally);
    size_t part;
    int geometries;
  };
  const Case kCases[] = {
      {"many small geometries",
       [](FreedGeometries* tally) { return CountedGeometries(500, tally); }, 50,
       500},
      {"a deep chain of groups",
       [](FreedGeometries* tally) { return Chain(3000, tally); }, 64, 1},
      {"a part of one node",
       [](FreedGeometries* tally) { return CountedGeometries(20, tally); }, 1,
       20},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FreedGeometries tally;
    osg::ref_ptr<osg::Group> scene = c.scene(&tally);
    const NodesWatched nodes(scene.get());
    const osg::observer_ptr<osg::Group> root = scene.get();
    SceneRelease release(c.part);
    release.Take(scene);
    scene = nullptr;
    EXPECT_EQ(nodes.Freed(), 0u);
    EXPECT_FALSE(release.done());
    size_t parts = 0;
    for (size_t freed = 0; !release.done(); ++parts) {
      ASSERT_LT(parts, 10 * nodes.count()) << "the release never ends";
      const bool done = release.ReleaseNextPart();
      const size_t now = nodes.Freed();
      EXPECT_LE(now - freed, c.part);
      freed = now;
      // The scene's root goes last.
      EXPECT_EQ(root.valid(), !done);
    }
    EXPECT_TRUE(release.done());
    EXPECT_FALSE(root.valid());
    EXPECT_EQ(nodes.Freed(), nodes.count());
    EXPECT_EQ(tally.freed, c.geometries);
  }
}

TEST(SceneRelease, WhatIsHeldElsewhereGoesWithItsLastHolder) {
  FreedGeometries tally;
  osg::ref_ptr<osg::Group> scene = CountedGeometries(10, &tally);
  // A node the window keeps (a picked camera), and a group shared by two
  // parents of the scene.
  osg::ref_ptr<osg::Geode> kept = new osg::Geode;
  kept->addDrawable(new CountedGeometry(&tally));
  scene->addChild(kept.get());
  osg::ref_ptr<osg::Group> shared = CountedGeometries(5, &tally);
  for (int parent = 0; parent < 2; ++parent) {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->addChild(shared.get());
    scene->addChild(group.get());
  }
  shared = nullptr;
  // And a whole scene still held.
  osg::ref_ptr<osg::Group> held = CountedGeometries(10, &tally);

  SceneRelease release(1);
  release.Take(scene);
  scene = nullptr;
  release.Take(held);
  while (!release.ReleaseNextPart()) {
  }
  // Each geometry of the scene freed once, the kept one and the held
  // scene's whole and unchanged.
  EXPECT_EQ(tally.freed, 15);
  ASSERT_EQ(kept->getNumDrawables(), 1u);
  EXPECT_EQ(kept->getNumParents(), 0u);
  ASSERT_EQ(held->getNumChildren(), 10u);
  for (unsigned int i = 0; i < held->getNumChildren(); ++i) {
    const osg::Group* transform = held->getChild(i)->asGroup();
    ASSERT_EQ(transform->getNumChildren(), 1u);
    EXPECT_EQ(transform->getChild(0)->asGeode()->getNumDrawables(), 1u);
  }
  kept = nullptr;
  held = nullptr;
  EXPECT_EQ(tally.freed, 26);
}

// A geometry that all of a product's geodes draw is not looked up in at
// each geode that goes: its parents are forgotten before the first part.
TEST(SceneRelease, ASharedGeometryForgetsItsParentsAtOnce) {
  osg::ref_ptr<osg::Geometry> shared = new osg::Geometry;
  osg::ref_ptr<osg::Group> scene = new osg::Group;
  for (int i = 0; i < 100; ++i) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(shared.get());
    scene->addChild(geode.get());
  }
  const osg::observer_ptr<osg::Geometry> seen = shared.get();
  osg::Geometry* geometry = shared.get();
  shared = nullptr;
  SceneRelease release(/*part_nodes=*/2);
  release.Take(scene);
  scene = nullptr;
  release.ReleaseNextPart();
  ASSERT_TRUE(seen.valid());
  EXPECT_EQ(geometry->getNumParents(), 0u);
  release.ReleaseAll();
  EXPECT_FALSE(seen.valid());
}

}  // namespace
}  // namespace zephal
