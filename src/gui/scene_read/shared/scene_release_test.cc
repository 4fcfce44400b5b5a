// The release of a scene no longer wanted (a reader's, a view's): all of
// it goes, and what the scene shares with what outlives it keeps its parents.

#include "gui/scene_read/shared/scene_release.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Texture2D>
#include <osg/observer_ptr>

namespace zephal {
namespace {

// A group of `geodes` geodes sharing `geometry`, which is drawn with
// `state` holding `texture`.
osg::ref_ptr<osg::Node> SharingScene(int geodes, osg::Geometry* geometry,
                                     osg::StateSet* state,
                                     osg::Texture2D* texture) {
  state->setTextureAttributeAndModes(0, texture);
  geometry->setStateSet(state);
  osg::ref_ptr<osg::Group> scene = new osg::Group;
  for (int i = 0; i < geodes; ++i) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry);
    geode->setStateSet(state);
    scene->addChild(geode.get());
  }
  return scene;
}

TEST(SceneReleaseTest, AllOfASceneThatHoldsItsPartsAloneGoes) {
  osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
  osg::ref_ptr<osg::StateSet> state = new osg::StateSet;
  osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D;
  osg::ref_ptr<osg::Node> scene =
      SharingScene(100, geometry.get(), state.get(), texture.get());
  const osg::observer_ptr<osg::Geometry> geometry_seen = geometry.get();
  const osg::observer_ptr<osg::StateSet> state_seen = state.get();
  const osg::observer_ptr<osg::Texture2D> texture_seen = texture.get();
  const osg::observer_ptr<osg::Node> scene_seen = scene.get();
  geometry = nullptr;
  state = nullptr;
  texture = nullptr;
  ReleaseScene(&scene);
  EXPECT_EQ(scene, nullptr);
  EXPECT_FALSE(scene_seen.valid());
  EXPECT_FALSE(geometry_seen.valid());
  EXPECT_FALSE(state_seen.valid());
  EXPECT_FALSE(texture_seen.valid());
}

TEST(SceneReleaseTest, WhatOutlivesTheSceneKeepsItsParents) {
  // Each held once more from outside: the geometry, drawn by a geode outside
  // the scene too; the state, by a node outside; a geode of the scene.
  struct Case {
    const char* name;
    bool geometry_outside;
    bool state_outside;
    bool geode_held;
  };
  const Case kCases[] = {{"a geometry drawn outside too", true, false, false},
                         {"a state used outside too", false, true, false},
                         {"a geode held from outside", false, false, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::StateSet> state = new osg::StateSet;
    osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D;
    osg::ref_ptr<osg::Node> scene =
        SharingScene(100, geometry.get(), state.get(), texture.get());
    osg::ref_ptr<osg::Geode> outside = new osg::Geode;
    if (c.geometry_outside) outside->addDrawable(geometry.get());
    if (c.state_outside) outside->setStateSet(state.get());
    osg::ref_ptr<osg::Node> held =
        c.geode_held ? scene->asGroup()->getChild(7) : nullptr;
    geometry = nullptr;
    state = nullptr;
    texture = nullptr;
    ReleaseScene(&scene);
    if (c.geometry_outside) {
      const osg::Drawable* drawn = outside->getDrawable(0);
      ASSERT_EQ(drawn->getNumParents(), 1u);
      EXPECT_EQ(drawn->getParent(0), outside.get());
      ASSERT_EQ(drawn->getStateSet()->getNumParents(), 1u);
      EXPECT_EQ(drawn->getStateSet()->getParent(0), drawn);
    }
    if (c.state_outside) {
      ASSERT_EQ(outside->getStateSet()->getNumParents(), 1u);
      EXPECT_EQ(outside->getStateSet()->getParent(0), outside.get());
    }
    if (c.geode_held) {
      EXPECT_EQ(held->getNumParents(), 0u);
      const osg::Drawable* drawn = held->asGeode()->getDrawable(0);
      ASSERT_EQ(drawn->getNumParents(), 1u);
      EXPECT_EQ(drawn->getParent(0), held.get());
      EXPECT_EQ(held->getStateSet()->getNumParents(), 2u);
    }
  }
}

}  // namespace
}  // namespace zephal
