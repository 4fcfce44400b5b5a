// The first showing of a large product in a view on a display with OpenGL:
// the window makes its OpenGL objects a part per turn of its event loop,
// one large mesh too, takes what comes between the parts, and draws the
// product once every part is made; a view that goes meanwhile makes none
// of the rest. A product of many small geometries is made a bounded count
// of display lists a part, however few bytes they hold.

#include "gui/scene_first_draw.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/Texture2D>
#include <vector>

#include "gui/scene_first_draw.h"
#include "gui/scene_read/shared/data.h"
#include "gui/scene_read/shared/reader_test_helpers.h"
#include "gui/scene_read/window/data_build.h"
#include "gui/scene_read/window/test_scenes.h"
#include "gui/scene_read_bar.h"
#include "gui/scene_view_test_fixture.h"
#include "gui/scene_viewer.h"
#include "gui/scene_widget.h"

namespace zephal {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
// The squares of a side of the large mesh: its vertices, colours and
// vertex numbers hold about five times a part's bytes.
constexpr uint32_t kSide = 700;

// A product of one large mesh as the window builds it from the reading
// program's hand-over: a red square before the dense view's home camera,
// of kSide x kSide squares of two triangles, with a colour per vertex.
class LargeScene {
 public:
  LargeScene() {
    for (uint32_t row = 0; row <= kSide; ++row) {
      for (uint32_t column = 0; column <= kSide; ++column) {
        corners_.push_back(
            osg::Vec3f(8.0f * column / kSide - 4, 8.0f * row / kSide - 4, 0));
      }
    }
    colours_.assign(corners_.size(), osg::Vec4ub(255, 0, 0, 255));
    triangles_ = GridTriangles(kSide);
    SceneData data;
    data.nodes.push_back(SceneNode());  // the root group
    SceneNode geode;
    geode.kind = SceneNodeKind::kGeode;
    geode.parent = 0;
    data.nodes.push_back(geode);
    SceneArray corners;
    corners.count = corners_.size();
    corners.bytes = BytesOf(corners_);
    SceneArray colours;
    colours.element = SceneElement::kVec4ub;
    colours.count = colours_.size();
    colours.bytes = BytesOf(colours_);
    data.arrays = {corners, colours};
    SceneGeometry mesh;
    mesh.arrays[kSceneVertices].array = 0;
    mesh.arrays[kSceneColours].array = 1;
    ScenePrimitive triangles;
    triangles.kind = ScenePrimitiveKind::kElementsUInt;
    triangles.mode = GL_TRIANGLES;
    triangles.count = triangles_.size();
    triangles.values = BytesOf(triangles_);
    mesh.primitives.push_back(triangles);
    data.geometries.push_back(mesh);
    SceneNode node;
    node.kind = SceneNodeKind::kGeometry;
    node.parent = 1;
    node.detail = 0;
    data.nodes.push_back(node);
    read_.scene = BuildScene(data);
  }

  const SceneFileRead& read() const { return read_; }

  // The geometries the mesh was built as.
  std::vector<const osg::Geometry*> Parts() const {
    std::vector<const osg::Geometry*> parts;
    const osg::Geode* geode = read_.scene->asGroup()->getChild(0)->asGeode();
    for (unsigned int i = 0; i < geode->getNumDrawables(); ++i) {
      parts.push_back(geode->getDrawable(i)->asGeometry());
    }
    return parts;
  }

  // The parts whose lists are made in the context.
  int Made(unsigned int context) const {
    int made = 0;
    for (const osg::Geometry* part : Parts()) {
      made += part->getDisplayList(context) != 0;
    }
    return made;
  }

 private:
  std::vector<osg::Vec3f> corners_;
  std::vector<osg::Vec4ub> colours_;
  std::vector<uint32_t> triangles_;
  SceneFileRead read_;
};

// A product of `count` small geometries, a triangle each in a geode of its
// own, as the window builds a scene of many small objects.
osg::ref_ptr<osg::Group> SmallGeometries(size_t count) {
  osg::ref_ptr<osg::Group> scene = new osg::Group;
  for (size_t i = 0; i < count; ++i) {
    osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
    const float x = static_cast<float>(i % 100) / 20 - 2.5f;
    const float y = static_cast<float>(i / 100) / 20 - 2.5f;
    corners->push_back({x, y, 0});
    corners->push_back({x + 0.05f, y, 0});
    corners->push_back({x, y + 0.05f, 0});
    osg::ref_ptr<osg::Geometry> triangle = new osg::Geometry;
    triangle->setUseDisplayList(true);
    triangle->setUseVertexBufferObjects(false);
    triangle->setVertexArray(corners.get());
    triangle->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(triangle.get());
    scene->addChild(geode.get());
  }
  return scene;
}

// The geometries of `scene` whose lists are made in `context`.
size_t ListsMade(const osg::Group& scene, unsigned int context) {
  size_t made = 0;
  for (unsigned int i = 0; i < scene.getNumChildren(); ++i) {
    const osg::Geode* geode = scene.getChild(i)->asGeode();
    made += geode->getDrawable(0)->getDisplayList(context) != 0;
  }
  return made;
}

// The bytes of the vertices, colours and vertex numbers of `part`.
uint64_t PartBytes(const osg::Geometry& part) {
  uint64_t bytes = part.getVertexArray()->getTotalDataSize() +
                   part.getColorArray()->getTotalDataSize();
  for (unsigned int i = 0; i < part.getNumPrimitiveSets(); ++i) {
    bytes += part.getPrimitiveSet(i)->getTotalDataSize();
  }
  return bytes;
}

class SceneFirstDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widget_ = std::make_unique<CSceneWidget>();
    ASSERT_TRUE(ShowExposed(widget_.get(), kWidth, kHeight));
    viewer_ = std::make_unique<SceneViewer>();
    ASSERT_TRUE(SetUpMvsViewer(viewer_.get(), widget_.get()));
    ASSERT_FALSE(widget_->grabFramebuffer().isNull())
        << "no OpenGL context: run on a display (xvfb-run)";
    context_ = viewer_->graphicsWindow->getState()->getContextID();
  }

  QRgb Centre() {
    const QImage frame = widget_->grabFramebuffer();
    return frame.pixel(frame.width() / 2, frame.height() / 2);
  }

  bool Joined() const {
    return viewer_->root->containsNode(scene_.read().scene.get());
  }

  LargeScene scene_;
  std::unique_ptr<CSceneWidget> widget_;
  std::unique_ptr<SceneViewer> viewer_;
  unsigned int context_ = 0;
};

TEST_F(SceneFirstDrawTest, ALargeMeshIsMadeAPartPerTurnAndDrawnOnceMade) {
  // The mesh was built as geometries of what a part makes.
  const std::vector<const osg::Geometry*> parts = scene_.Parts();
  ASSERT_GE(parts.size(), 4u);
  for (const osg::Geometry* part : parts) {
    EXPECT_LE(PartBytes(*part), kSceneFirstDrawPartBytes);
  }
  QSignalSpy drawn(widget_.get(), &CSceneWidget::FirstShowingDrawn);
  ASSERT_TRUE(ShowMvsSceneRead(viewer_.get(), scene_.read(), {}));
  EXPECT_EQ(scene_.Made(context_), 0);
  EXPECT_FALSE(Joined());
  // Each turn of the window's event loop makes a part, and one more before
  // a frame that the turn paints: never the whole mesh at once.
  std::vector<int> made = {0};
  for (int turn = 0; turn < 100 && DrawsFirstShowing(*viewer_); ++turn) {
    QCoreApplication::processEvents();
    made.push_back(scene_.Made(context_));
    EXPECT_LE(made.back() - made[made.size() - 2], 2) << turn;
  }
  EXPECT_GE(made.size(), 4u);
  EXPECT_EQ(made.back(), static_cast<int>(parts.size()));
  EXPECT_TRUE(Joined());
  QCoreApplication::processEvents();
  EXPECT_EQ(drawn.count(), 1);
  EXPECT_EQ(Centre(), qRgb(255, 0, 0));
}

TEST_F(SceneFirstDrawTest, AViewThatGoesMakesNoMoreOfItsFirstShowing) {
  ASSERT_TRUE(ShowMvsSceneRead(viewer_.get(), scene_.read(), {}));
  ASSERT_TRUE(QTest::qWaitFor([this] { return scene_.Made(context_) > 0; },
                              kHangBoundMs));
  const int made = scene_.Made(context_);
  EXPECT_LT(made, static_cast<int>(scene_.Parts().size()));
  // The view goes at the next turn, between two parts.
  QTimer::singleShot(0, [this] { viewer_.reset(); });
  ASSERT_TRUE(
      QTest::qWaitFor([this] { return viewer_ == nullptr; }, kHangBoundMs));
  EXPECT_LE(scene_.Made(context_), made + 1);
  const int made_when_gone = scene_.Made(context_);
  for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
  widget_->grabFramebuffer();
  EXPECT_EQ(scene_.Made(context_), made_when_gone);
}

TEST_F(SceneFirstDrawTest, TheReadBarStaysUntilTheViewDrewWhatItRead) {
  SceneReadBar bar(widget_.get(), [] { return 0u; });
  bar.ShowReading("/products/large.osgb");
  ASSERT_TRUE(ShowMvsSceneRead(viewer_.get(), scene_.read(), {}));
  bar.ReadEnded();
  EXPECT_TRUE(bar.showsReading());
  EXPECT_EQ(widget_->cursor().shape(), Qt::BusyCursor);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !DrawsFirstShowing(*viewer_); },
                              kHangBoundMs));
  EXPECT_TRUE(
      QTest::qWaitFor([&bar] { return !bar.showsReading(); }, kHangBoundMs));
  EXPECT_NE(widget_->cursor().shape(), Qt::BusyCursor);

  // A read that gave nothing to draw: the bar goes at once.
  bar.ShowReading("/products/damaged.osgb");
  EXPECT_FALSE(ShowMvsSceneRead(viewer_.get(), SceneFileRead(), {}));
  bar.ReadEnded();
  EXPECT_FALSE(bar.showsReading());
}

TEST_F(SceneFirstDrawTest, ManySmallGeometriesAreMadeABoundedCountAPart) {
  // Small enough together for one part of bytes.
  const size_t count = 3 * kSceneFirstDrawPartObjects + 1;
  const osg::ref_ptr<osg::Group> scene = SmallGeometries(count);
  SceneFirstDraw first_draw(scene.get());
  ASSERT_TRUE(viewer_->graphicsWindow->makeCurrent());
  osg::State* state = viewer_->graphicsWindow->getState();
  std::vector<size_t> made;
  while (!first_draw.MakeNextPart(state)) {
    made.push_back(ListsMade(*scene, context_));
    ASSERT_LE(made.size(), count);
  }
  made.push_back(ListsMade(*scene, context_));
  const std::vector<size_t> expected = {kSceneFirstDrawPartObjects,
                                        2 * kSceneFirstDrawPartObjects,
                                        3 * kSceneFirstDrawPartObjects, count};
  EXPECT_EQ(made, expected);
  EXPECT_EQ(first_draw.made(), count);

  // Through the view: a part per turn, and one more before a frame that
  // the turn paints, and then the product is drawn.
  const osg::ref_ptr<osg::Group> shown = SmallGeometries(count);
  SceneFileRead read;
  read.scene = shown;
  ASSERT_TRUE(ShowMvsSceneRead(viewer_.get(), read, {}));
  size_t before = ListsMade(*shown, context_);
  int turns = 0;
  for (; turns < 100 && DrawsFirstShowing(*viewer_); ++turns) {
    QCoreApplication::processEvents();
    const size_t now = ListsMade(*shown, context_);
    EXPECT_LE(now - before, 2 * kSceneFirstDrawPartObjects) << turns;
    before = now;
  }
  EXPECT_GE(turns, 2);
  EXPECT_FALSE(DrawsFirstShowing(*viewer_));
  EXPECT_EQ(ListsMade(*shown, context_), count);
}

// Counts the bounds it reckons.
class CountedBound : public osg::Node::ComputeBoundingSphereCallback {
 public:
  explicit CountedBound(int* reckoned) : reckoned_(reckoned) {}
  osg::BoundingSphere computeBound(const osg::Node& node) const override {
    ++*reckoned_;
    return node.asGroup()->osg::Group::computeBound();
  }

 private:
  int* reckoned_;
};

TEST_F(SceneFirstDrawTest, TheBoundsAreReckonedByTheParts) {
  // Those the view's first frame would otherwise reckon all at once.
  const size_t count = 2 * kSceneFirstDrawPartObjects;
  const osg::ref_ptr<osg::Group> scene = SmallGeometries(count);
  int reckoned = 0;
  for (unsigned int i = 0; i < scene->getNumChildren(); ++i) {
    scene->getChild(i)->setComputeBoundingSphereCallback(
        new CountedBound(&reckoned));
  }
  SceneFirstDraw first_draw(scene.get());
  ASSERT_TRUE(viewer_->graphicsWindow->makeCurrent());
  int parts = 0;
  while (!first_draw.MakeNextPart(viewer_->graphicsWindow->getState())) {
    ASSERT_LT(++parts, 100);
  }
  EXPECT_EQ(reckoned, static_cast<int>(count));
  scene->getBound();
  EXPECT_EQ(reckoned, static_cast<int>(count));
}

// Counts the bounds of drawables it reckons.
class CountedBox : public osg::Drawable::ComputeBoundingBoxCallback {
 public:
  explicit CountedBox(int* reckoned) : reckoned_(reckoned) {}
  osg::BoundingBox computeBound(const osg::Drawable& drawable) const override {
    ++*reckoned_;
    return drawable.computeBoundingBox();
  }

 private:
  int* reckoned_;
};

TEST_F(SceneFirstDrawTest, EachPartReckonsTheBoundsOfWhatItWentThrough) {
  // Parts of few objects, so that the scene's groups are many parts' worth.
  const SceneFirstDrawPart part = {kSceneFirstDrawPartBytes, 10};
  const size_t count = 500;
  const osg::ref_ptr<osg::Group> scene = SmallGeometries(count);
  int groups = 0;
  int drawables = 0;
  for (unsigned int i = 0; i < scene->getNumChildren(); ++i) {
    osg::Geode* geode = scene->getChild(i)->asGeode();
    geode->setComputeBoundingSphereCallback(new CountedBound(&groups));
    geode->getDrawable(0)->setComputeBoundingBoxCallback(
        new CountedBox(&drawables));
  }
  SceneFirstDraw first_draw(scene.get(), part);
  ASSERT_TRUE(viewer_->graphicsWindow->makeCurrent());
  osg::State* state = viewer_->graphicsWindow->getState();
  int parts = 0;
  bool done = false;
  while (!done) {
    ASSERT_LT(++parts, 1000);
    const int groups_before = groups;
    done = first_draw.MakeNextPart(state);
    // A drawable's bound is reckoned in the part that made it, from the
    // vertices that part went through...
    EXPECT_EQ(static_cast<size_t>(drawables), ListsMade(*scene, context_))
        << "part " << parts;
    // ...and a part reckons no more groups' bounds than it may meet nodes.
    EXPECT_LE(groups - groups_before, static_cast<int>(4 * part.objects))
        << "part " << parts;
  }
  EXPECT_EQ(drawables, static_cast<int>(count));
  EXPECT_EQ(groups, static_cast<int>(count));
  scene->getBound();
  EXPECT_EQ(drawables, static_cast<int>(count));
  EXPECT_EQ(groups, static_cast<int>(count));
}

// `count` small geometries as SmallGeometries, each drawn with pictures of
// its own on `units` texture units.
osg::ref_ptr<osg::Group> SmallTexturedGeometries(size_t count, int units) {
  osg::ref_ptr<osg::Group> scene = SmallGeometries(count);
  for (unsigned int i = 0; i < scene->getNumChildren(); ++i) {
    osg::Drawable* triangle = scene->getChild(i)->asGeode()->getDrawable(0);
    for (int unit = 0; unit < units; ++unit) {
      osg::ref_ptr<osg::Image> picture = new osg::Image;
      picture->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
      std::fill_n(picture->data(), picture->getTotalSizeInBytes(), 200);
      triangle->getOrCreateStateSet()->setTextureAttribute(
          unit, new osg::Texture2D(picture.get()));
    }
  }
  return scene;
}

// The display lists and texture objects of `scene`'s geometries made in
// `context`.
size_t ObjectsMade(const osg::Group& scene, unsigned int context) {
  size_t made = ListsMade(scene, context);
  for (unsigned int i = 0; i < scene.getNumChildren(); ++i) {
    const osg::StateSet* state =
        scene.getChild(i)->asGeode()->getDrawable(0)->getStateSet();
    for (unsigned int unit = 0; unit < state->getTextureAttributeList().size();
         ++unit) {
      const auto* texture = static_cast<const osg::Texture*>(
          state->getTextureAttribute(unit, osg::StateAttribute::TEXTURE));
      made +=
          texture != nullptr && texture->getTextureObject(context) != nullptr;
    }
  }
  return made;
}

TEST_F(SceneFirstDrawTest, APartMakesItsCountOfObjectsHoweverManyANodeBrings) {
  // A geometry met brings its pictures with it: three textures and a
  // display list, few bytes each.
  const SceneFirstDrawPart part = {kSceneFirstDrawPartBytes, 10};
  const size_t count = 30;
  const osg::ref_ptr<osg::Group> scene = SmallTexturedGeometries(count, 3);
  SceneFirstDraw first_draw(scene.get(), part);
  ASSERT_TRUE(viewer_->graphicsWindow->makeCurrent());
  osg::State* state = viewer_->graphicsWindow->getState();
  size_t before = 0;
  int parts = 0;
  for (bool done = false; !done;) {
    ASSERT_LT(++parts, 1000);
    done = first_draw.MakeNextPart(state);
    const size_t now = ObjectsMade(*scene, context_);
    EXPECT_LE(now - before, part.objects) << "part " << parts;
    before = now;
  }
  EXPECT_EQ(before, 4 * count);
}

}  // namespace
}  // namespace zephal
