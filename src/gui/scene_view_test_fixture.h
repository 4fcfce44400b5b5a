#ifndef ZEPHAL_GUI_SCENE_VIEW_TEST_FIXTURE_H_
#define ZEPHAL_GUI_SCENE_VIEW_TEST_FIXTURE_H_

// Helpers of the window tests that pick cameras in the AT view: a scene file
// of camera geodes and a click where a world point appears in the view.

#include <gtest/gtest.h>

#include <QTest>
#include <osg/Geometry>
#include <osgDB/WriteFile>
#include <string>
#include <utility>
#include <vector>

#include "gui/hang_bound_test_helpers.h"
#include "gui/scene_read/scene_read.h"
#include "gui/scene_read_bar.h"
#include "gui/scene_viewer.h"
#include "gui/scene_widget.h"

namespace zephal {

// `widget` shown at `width` x `height` and exposed on the display, so that
// its frames can be drawn and grabbed.
inline bool ShowExposed(QWidget* widget, int width, int height) {
  widget->resize(width, height);
  widget->show();
  return QTest::qWaitForWindowExposed(widget, kHangBoundMs);
}

// Shows the file at `path` in a view as the window does, the read made
// here rather than on a reading thread; `reason`, when given, gets the
// read's reason.
inline bool ShowSfmFile(SceneViewer* viewer, const QString& path,
                        const std::vector<SceneBox>& boxes,
                        std::string* reason = nullptr) {
  const osg::ref_ptr<const osgDB::Options> options = BeginSfmSceneRead(viewer);
  const SceneFileRead read = ReadSceneFile(path, options.get());
  if (reason != nullptr) *reason = read.reason;
  return ShowSfmSceneRead(viewer, read, boxes);
}
inline bool ShowMvsFile(SceneViewer* viewer, const QString& path,
                        const std::vector<SceneBox>& boxes) {
  const osg::ref_ptr<const osgDB::Options> options = BeginMvsSceneRead(viewer);
  return ShowMvsSceneRead(viewer, ReadSceneFile(path, options.get()), boxes);
}

// Writes a scene whose camera geodes ("image%d") are squares of side 2 at
// depth 0, centred at the given x; false when it cannot be written.
inline bool WriteCameraSquares(const std::string& path,
                               const std::vector<std::pair<int, float>>& xs) {
  osg::ref_ptr<osg::Group> group = new osg::Group;
  for (const auto& camera : xs) {
    osg::ref_ptr<osg::Geometry> square = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
    const float x = camera.second;
    corners->push_back({x - 1, -1, 0});
    corners->push_back({x + 1, -1, 0});
    corners->push_back({x + 1, 1, 0});
    corners->push_back({x - 1, 1, 0});
    square->setVertexArray(corners.get());
    square->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName("image" + std::to_string(camera.first));
    geode->addDrawable(square.get());
    group->addChild(geode.get());
  }
  return osgDB::writeNodeFile(*group, path);
}

// Clicks where the world point appears in the view and renders the frame
// that handles the click.
inline void ClickWorldPoint(CSceneWidget* view, const SceneViewer& viewer,
                            const osg::Vec3d& world, Qt::MouseButton button) {
  view->grabFramebuffer();  // the frame the user sees before clicking
  const osg::Camera* camera = viewer.viewer->getCamera();
  const osg::Vec3d window = world * camera->getViewMatrix() *
                            camera->getProjectionMatrix() *
                            camera->getViewport()->computeWindowMatrix();
  const double ratio = view->devicePixelRatioF();
  const QPoint point(
      static_cast<int>(window.x() / ratio),
      static_cast<int>((camera->getViewport()->height() - window.y()) / ratio));
  ASSERT_TRUE(view->rect().contains(point));
  QTest::mouseClick(view, button, Qt::NoModifier, point);
  view->grabFramebuffer();
}

// Spins the event loop until no view of `window` reads its file any more
// (a real read runs the reading program: seconds on a busy machine); false
// when one still reads after `bound_ms`, which only a read that never
// ends outlasts.
inline bool WaitForSceneReads(const QWidget* window, int bound_ms = 300000) {
  return QTest::qWaitFor([window] { return !ViewReadsInside(window); },
                         bound_ms);
}

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_VIEW_TEST_FIXTURE_H_
