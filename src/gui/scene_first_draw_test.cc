// The first showing of a large scene in a view on a display with OpenGL:
// the window makes its OpenGL objects a part per turn of its event loop,
// takes what comes between the parts, and draws the scene once every part
// is made; a view that goes meanwhile makes none of the rest.

#include "gui/scene_first_draw.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>
#include <osg/Geometry>
#include <vector>

#include "gui/scene_first_draw.h"
#include "gui/scene_read/shared/data.h"
#include "gui/scene_read/shared/reader_test_helpers.h"
#include "gui/scene_read/window/data_build.h"
#include "gui/scene_read_bar.h"
#include "gui/scene_view_test_fixture.h"
#include "gui/scene_viewer.h"
#include "gui/scene_widget.h"

namespace zephal {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
// Geometries of the large scene, each more than half a part's bytes.
constexpr int kGeometries = 5;
constexpr uint64_t kVertices = kSceneFirstDrawPartBytes / 2 / 12 + 1;

// A scene as the window builds it from the reading program's hand-over:
// geometries of kVertices vertices each, every one drawing a red triangle
// before the dense view's home camera from its first three.
class LargeScene {
 public:
  LargeScene() {
    vertices_.assign(kVertices, {0, 0, 0});
    vertices_[0] = {-4, -4, 0};
    vertices_[1] = {4, -4, 0};
    vertices_[2] = {0, 4, 0};
    SceneData data;
    data.nodes.push_back(SceneNode());  // the root group
    SceneNode geode;
    geode.kind = SceneNodeKind::kGeode;
    geode.parent = 0;
    data.nodes.push_back(geode);
    SceneArray red;
    red.element = SceneElement::kVec4ub;
    red.count = 1;
    red.bytes = {red_, 4};
    for (uint32_t i = 0; i < kGeometries; ++i) {
      SceneArray vertices;
      vertices.count = kVertices;
      vertices.bytes = BytesOf(vertices_);
      data.arrays.push_back(vertices);
      data.arrays.push_back(red);
      SceneGeometry geometry;
      geometry.arrays[kSceneVertices].array = 2 * i;
      geometry.arrays[kSceneColours] = {2 * i + 1, SceneBinding::kOverall};
      ScenePrimitive triangle;
      triangle.mode = GL_TRIANGLES;
      triangle.count = 3;
      geometry.primitives.push_back(triangle);
      data.geometries.push_back(geometry);
      SceneNode node;
      node.kind = SceneNodeKind::kGeometry;
      node.parent = 1;
      node.detail = i;
      data.nodes.push_back(node);
    }
    read_.scene = BuildScene(data);
  }

  const SceneFileRead& read() const { return read_; }

  // The geometries whose buffers, or list, are made in the context.
  int Made(unsigned int context) const {
    int made = 0;
    const osg::Group* geode = read_.scene->asGroup()->getChild(0)->asGroup();
    for (unsigned int i = 0; i < geode->getNumChildren(); ++i) {
      const osg::Geometry* geometry = geode->getChild(i)->asGeometry();
      const osg::BufferObject* buffer =
          geometry->getVertexArray()->getBufferObject();
      const osg::GLBufferObject* made_buffer =
          buffer != nullptr ? buffer->getGLBufferObject(context) : nullptr;
      made += made_buffer != nullptr ? !made_buffer->isDirty()
                                     : geometry->getDisplayList(context) != 0;
    }
    return made;
  }

 private:
  std::vector<osg::Vec3f> vertices_;
  uint8_t red_[4] = {255, 0, 0, 255};
  SceneFileRead read_;
};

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

TEST_F(SceneFirstDrawTest, ALargeSceneIsMadeAPartPerTurnAndDrawnOnceMade) {
  QSignalSpy drawn(widget_.get(), &CSceneWidget::FirstShowingDrawn);
  ASSERT_TRUE(ShowMvsSceneRead(viewer_.get(), scene_.read(), {}));
  EXPECT_EQ(scene_.Made(context_), 0);
  EXPECT_FALSE(Joined());
  // Each turn of the window's event loop makes a part, and one more before
  // a frame that the turn paints: never the whole scene at once.
  std::vector<int> made = {0};
  for (int turn = 0; turn < 100 && DrawsFirstShowing(*viewer_); ++turn) {
    QCoreApplication::processEvents();
    made.push_back(scene_.Made(context_));
    EXPECT_LE(made.back() - made[made.size() - 2], 2) << turn;
  }
  EXPECT_GE(made.size(), 4u);
  EXPECT_EQ(made.back(), kGeometries);
  EXPECT_TRUE(Joined());
  QCoreApplication::processEvents();
  EXPECT_EQ(drawn.count(), 1);
  EXPECT_EQ(Centre(), qRgb(255, 0, 0));
}

TEST_F(SceneFirstDrawTest, AViewThatGoesMakesNoMoreOfItsFirstShowing) {
  ASSERT_TRUE(ShowMvsSceneRead(viewer_.get(), scene_.read(), {}));
  ASSERT_TRUE(QTest::qWaitFor([this] { return scene_.Made(context_) > 0; }));
  const int made = scene_.Made(context_);
  EXPECT_LT(made, kGeometries);
  // The view goes at the next turn, between two parts.
  QTimer::singleShot(0, [this] { viewer_.reset(); });
  ASSERT_TRUE(QTest::qWaitFor([this] { return viewer_ == nullptr; }));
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
  ASSERT_TRUE(QTest::qWaitFor([this] { return !DrawsFirstShowing(*viewer_); }));
  EXPECT_TRUE(QTest::qWaitFor([&bar] { return !bar.showsReading(); }));
  EXPECT_NE(widget_->cursor().shape(), Qt::BusyCursor);

  // A read that gave nothing to draw: the bar goes at once.
  bar.ShowReading("/products/damaged.osgb");
  EXPECT_FALSE(ShowMvsSceneRead(viewer_.get(), SceneFileRead(), {}));
  bar.ReadEnded();
  EXPECT_FALSE(bar.showsReading());
}

}  // namespace
}  // namespace zephal
