#ifndef ZEPHAL_GUI_SCENE_WIDGET_H_
#define ZEPHAL_GUI_SCENE_WIDGET_H_

// An OpenSceneGraph viewer embedded in a Qt OpenGL widget.
//
// The viewer draws through a `WidgetGraphicsWindow`, a graphics window that
// owns no GL context of its own: it borrows the context and the framebuffer
// object of its `CSceneWidget`. The widget renders one frame of its viewer
// in each paintGL (there is no render timer: frames follow input, show,
// resize and explicit repaints) and hands its mouse, wheel, key and resize
// events to the window's event queue, which the viewer's event traversal
// passes to the manipulator and the event handlers at the next frame. The
// first showing of a scene it makes a part per turn of the event loop, and
// a part before each frame, until the scene joins the view
// (gui/scene_first_draw.h). While the pager has tiles whose GL objects it
// makes a part per frame, or that wait to join the scene, frames follow
// one another without input until they joined.

#include <QOpenGLWidget>
#include <QPointer>
#include <QTimer>
#include <osgViewer/GraphicsWindow>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace zephal {

struct SceneViewer;
class CSceneWidget;

// The graphics window of a viewer that renders into a CSceneWidget. Its
// context is current whenever the widget's is; rendering outside the
// widget's paintGL is refused (makeCurrent fails without a context).
class WidgetGraphicsWindow : public osgViewer::GraphicsWindowEmbedded {
 public:
  // Spans the widget's current size in device pixels; events arrive in
  // window pixels with y growing downwards.
  explicit WidgetGraphicsWindow(CSceneWidget* widget);

  CSceneWidget* widget() const { return widget_; }

  bool makeCurrentImplementation() override;
  // The widget keeps its context current across its paintGL; releasing it
  // inside a frame would break Qt's own drawing after it.
  bool releaseContextImplementation() override { return true; }
  bool isRealizedImplementation() const override { return true; }

  // Turning touch events on or off sets the widget's attribute.
  void setTouchEventsEnabled(bool enabled);

 private:
  QPointer<CSceneWidget> widget_;
};

class CSceneWidget : public QOpenGLWidget {
  Q_OBJECT

 public:
  explicit CSceneWidget(QWidget* parent = nullptr);
  ~CSceneWidget() override;

  // View flag 1: the AT view; 0: the dense view.
  int viewFlag() const { return viewFlag_; }
  void SetViewFlag(int flag) { viewFlag_ = flag; }

  // The viewer this widget renders; not owned. Null: the widget is cleared
  // to black.
  SceneViewer* viewer() const { return viewer_; }
  void SetViewer(SceneViewer* viewer);

  // The widget's size in device pixels.
  int DeviceWidth() const;
  int DeviceHeight() const;

  // Makes the first showing of the viewer's scene a part per turn of the
  // event loop, until the scene joins the view.
  void MakeFirstShowing();

 signals:
  // The scene of a first showing joined the view, which draws it now.
  void FirstShowingDrawn();

 protected:
  void initializeGL() override;
  void paintGL() override;
  void resizeGL(int width, int height) override;

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The next part of the first showing; a signal once the scene joined.
  void MakeFirstShowingPart();

  // A frame when the pager's tiles wait for one; stops once the pager is
  // idle.
  void WatchPager();

  // The event queue of the viewer's graphics window, with the modifier keys
  // of `modifiers` in its event state; null without a viewer.
  osgGA::EventQueue* EventQueueWith(Qt::KeyboardModifiers modifiers);
  // Schedules a frame and queues a press (PUSH), release or double click.
  void QueueMouseButton(QMouseEvent* event,
                        osgGA::GUIEventAdapter::EventType type);
  // Window pixel of a Qt position in logical pixels.
  float DeviceX(const QPointF& position) const;
  float DeviceY(const QPointF& position) const;

  int viewFlag_ = 0;
  SceneViewer* viewer_ = nullptr;
  QTimer firstShowing_;
  QTimer pager_;
};

// The OpenSceneGraph key symbol of a Qt key event (0 for none).
int OsgKeyOfQtKey(int qt_key, const QString& text);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_WIDGET_H_
