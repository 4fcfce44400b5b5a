/*
 * Embeds an OpenSceneGraph viewer in a Qt OpenGL widget. WidgetGraphicsWindow lends the widget's
 * GL context to the viewer. CSceneWidget draws one viewer frame per paintGL and turns Qt mouse,
 * wheel and key events into entries of the window's osgGA event queue, scaled from logical to
 * device pixels and tagged with the held modifiers. Every input handler first schedules a repaint,
 * so the queued event is consumed by the frame that repaint draws. Two timers drive frames without
 * input: a zero-interval one advances a first showing one part per event-loop turn until the scene
 * joins, and another polls the pager every kPagerWatchMs while it works. Until SetViewer gives a
 * viewer with a graphicsWindow, paintGL only clears to black.
 */
#include "gui/scene_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <osgGA/EventQueue>
#include <osgGA/GUIEventAdapter>

#include "gui/scene_viewer.h"

namespace zephal {
namespace {

// How often an idle view looks whether its pager's tiles wait for a frame:
// often enough for tiles to join about as fast as frames are drawn, seldom
// enough that a long read costs the window's thread nothing.
constexpr int kPagerWatchMs = 15;

using Key = osgGA::GUIEventAdapter::KeySymbol;

// Qt keys without a Latin-1 text and their OpenSceneGraph symbols.
const std::pair<int, int> kSpecialKeys[] = {
    {Qt::Key_Escape, Key::KEY_Escape},
    {Qt::Key_Tab, Key::KEY_Tab},
    {Qt::Key_Backspace, Key::KEY_BackSpace},
    {Qt::Key_Return, Key::KEY_Return},
    {Qt::Key_Enter, Key::KEY_KP_Enter},
    {Qt::Key_Insert, Key::KEY_Insert},
    {Qt::Key_Delete, Key::KEY_Delete},
    {Qt::Key_Pause, Key::KEY_Pause},
    {Qt::Key_Print, Key::KEY_Print},
    {Qt::Key_Home, Key::KEY_Home},
    {Qt::Key_End, Key::KEY_End},
    {Qt::Key_Left, Key::KEY_Left},
    {Qt::Key_Up, Key::KEY_Up},
    {Qt::Key_Right, Key::KEY_Right},
    {Qt::Key_Down, Key::KEY_Down},
    {Qt::Key_PageUp, Key::KEY_Page_Up},
    {Qt::Key_PageDown, Key::KEY_Page_Down},
    {Qt::Key_Shift, Key::KEY_Shift_L},
    {Qt::Key_Control, Key::KEY_Control_L},
    {Qt::Key_Meta, Key::KEY_Meta_L},
    {Qt::Key_Alt, Key::KEY_Alt_L},
    {Qt::Key_CapsLock, Key::KEY_Caps_Lock},
    {Qt::Key_NumLock, Key::KEY_Num_Lock},
    {Qt::Key_ScrollLock, Key::KEY_Scroll_Lock},
    {Qt::Key_Space, Key::KEY_Space},
};

// Builds the osgGA mask bit by bit: Shift plus Control gives MODKEY_SHIFT | MODKEY_CTRL. Qt
// modifiers without a counterpart here add nothing.
int OsgModKeyMask(Qt::KeyboardModifiers modifiers) {
  int mask = 0;
  if (modifiers & Qt::ShiftModifier) {
    mask |= osgGA::GUIEventAdapter::MODKEY_SHIFT;
  }
  if (modifiers & Qt::ControlModifier) {
    mask |= osgGA::GUIEventAdapter::MODKEY_CTRL;
  }
  if (modifiers & Qt::AltModifier) mask |= osgGA::GUIEventAdapter::MODKEY_ALT;
  if (modifiers & Qt::MetaModifier) {
    mask |= osgGA::GUIEventAdapter::MODKEY_META;
  }
  return mask;
}

// 1 left, 2 middle, 3 right; 0 for the others.
unsigned int OsgButton(Qt::MouseButton button) {
  // osgGA numbers buttons from 1, so 0 stands for any other button and is still queued as such by
  // QueueMouseButton.
  switch (button) {
    case Qt::LeftButton:
      return 1;
    case Qt::MiddleButton:
      return 2;
    case Qt::RightButton:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

// Tries four sources in order: the table of special keys, then the F1 to F12 range mapped by
// offset, then the typed text, then the Qt key code itself when it is printable ASCII.
int OsgKeyOfQtKey(int qt_key, const QString& text) {
  for (const auto& special : kSpecialKeys) {
    if (special.first == qt_key) return special.second;
  }
  // Relies on both enumerations numbering F1 to F12 consecutively: Qt::Key_F5 gives KEY_F1 + 4.
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12) {
    return Key::KEY_F1 + (qt_key - Qt::Key_F1);
  }
  // Printable keys are their character, so that 's' and 'S' differ.
  if (text.size() == 1 && text[0].unicode() >= 0x20 &&
      text[0].unicode() < 0x7f) {
    return text[0].unicode();
  }
  // Used when the text is empty or not a single printable character; Qt's letter key codes are the
  // upper-case ASCII letters, so here an 's' key yields 'S'.
  if (qt_key >= 0x20 && qt_key < 0x7f) return qt_key;
  // A 0 result makes the key handlers queue nothing.
  return 0;
}

// Starts at the widget's device size, at least 1 by 1. Qt positions are passed through unchanged,
// so the event state is told that y grows downward. The queue's rectangle is synced to the
// context's so mouse positions are normalized against the same size.
WidgetGraphicsWindow::WidgetGraphicsWindow(CSceneWidget* widget)
    : osgViewer::GraphicsWindowEmbedded(0, 0, widget->DeviceWidth(),
                                        widget->DeviceHeight()),
      widget_(widget) {
  getEventQueue()->getCurrentEventState()->setMouseYOrientation(
      osgGA::GUIEventAdapter::Y_INCREASING_DOWNWARDS);
  getEventQueue()->syncWindowRectangleWithGraphicsContext();
}

bool WidgetGraphicsWindow::makeCurrentImplementation() {
  // With no widget (QPointer turns a destroyed one into null) or no valid context yet, the viewer
  // is told the context could not be made current.
  if (widget_ == nullptr || widget_->context() == nullptr ||
      !widget_->context()->isValid()) {
    return false;
  }
  widget_->makeCurrent();
  return true;
}

void WidgetGraphicsWindow::setTouchEventsEnabled(bool enabled) {
  // Does nothing once the widget is gone.
  if (widget_ != nullptr) {
    widget_->setAttribute(Qt::WA_AcceptTouchEvents, enabled);
  }
}

// Strong focus lets clicks and Tab give the widget keyboard focus, which the key handlers need in
// order to receive anything.
CSceneWidget::CSceneWidget(QWidget* parent) : QOpenGLWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // A part at each turn, after the events that came meanwhile.
  firstShowing_.setInterval(0);
  connect(&firstShowing_, &QTimer::timeout, this,
          &CSceneWidget::MakeFirstShowingPart);
  // Runs only while paintGL has seen the pager at work; WatchPager stops it.
  pager_.setInterval(kPagerWatchMs);
  connect(&pager_, &QTimer::timeout, this, &CSceneWidget::WatchPager);
}

CSceneWidget::~CSceneWidget() = default;

void CSceneWidget::SetViewer(SceneViewer* viewer) { viewer_ = viewer; }

int CSceneWidget::DeviceWidth() const {
  // Rounds the logical size times the ratio, never below 1 so the viewport is never empty: 801
  // logical pixels at ratio 1.25 give lround(1001.25) = 1001.
  return std::max(1,
                  static_cast<int>(std::lround(width() * devicePixelRatioF())));
}

int CSceneWidget::DeviceHeight() const {
  return std::max(
      1, static_cast<int>(std::lround(height() * devicePixelRatioF())));
}

// Nothing to set up here; all drawing goes through the viewer in paintGL.
void CSceneWidget::initializeGL() {}

void CSceneWidget::paintGL() {
  // Without a viewer or its window, the widget is cleared to black.
  if (viewer_ == nullptr || !viewer_->graphicsWindow.valid()) {
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    return;
  }
  // The widget draws into a framebuffer object whose id may change with its
  // size; the viewer's default target is that object, not the window's.
  viewer_->graphicsWindow->setDefaultFboId(defaultFramebufferObject());
  // Advancing the first showing before the frame lets a scene that joins now be drawn by this very
  // frame.
  const bool joined = zephal::MakeFirstShowingPart(viewer_);
  viewer_->viewer->frame();
  // Starts polling only if this frame left the pager working and polling is not already running.
  if (PagerAtWork(viewer_) && !pager_.isActive()) pager_.start();
  if (joined) {
    // The per-turn timer has nothing left to do once the scene joined.
    firstShowing_.stop();
    // Told once the paint is over: what follows may resize the widget.
    QTimer::singleShot(0, this, &CSceneWidget::FirstShowingDrawn);
  }
}

void CSceneWidget::MakeFirstShowing() { firstShowing_.start(); }

void CSceneWidget::MakeFirstShowingPart() {
  // The timer stops itself once the viewer is gone or no longer draws a first showing.
  if (viewer_ == nullptr || !DrawsFirstShowing(*viewer_)) {
    firstShowing_.stop();
    return;
  }
  const bool joined = zephal::MakeFirstShowingPart(viewer_);
  // Releases the widget's context in case the part made it current outside paintGL.
  if (context() != nullptr) doneCurrent();
  if (!joined) return;
  firstShowing_.stop();
  // Schedules the frame that draws the joined scene and announces it at once.
  update();
  emit FirstShowingDrawn();
}

void CSceneWidget::WatchPager() {
  // Polling ends when there is no viewer or its pager is idle; paintGL restarts it when a frame
  // leaves the pager working again.
  if (viewer_ == nullptr || !PagerAtWork(viewer_)) {
    pager_.stop();
    return;
  }
  // Asks for a frame only when tiles wait for one, so waiting on a slow read triggers no repaint.
  if (PagedTilesWaitForFrames(viewer_)) update();
}

void CSceneWidget::resizeGL(int, int) {
  if (viewer_ == nullptr || !viewer_->graphicsWindow.valid()) return;
  // Qt's arguments are logical sizes; device sizes are recomputed so the viewport matches the
  // framebuffer on high-DPI screens.
  const int width = DeviceWidth();
  const int height = DeviceHeight();
  // Both the event queue, which normalizes mouse positions, and the window itself are told the new
  // size.
  viewer_->graphicsWindow->getEventQueue()->windowResize(0, 0, width, height);
  viewer_->graphicsWindow->resized(0, 0, width, height);
}

osgGA::EventQueue* CSceneWidget::EventQueueWith(
    Qt::KeyboardModifiers modifiers) {
  if (viewer_ == nullptr || !viewer_->graphicsWindow.valid()) return nullptr;
  osgGA::EventQueue* queue = viewer_->graphicsWindow->getEventQueue();
  // The mask is set on the queue's current state before anything is queued, so the event about to
  // be added carries the keys held at that moment.
  queue->getCurrentEventState()->setModKeyMask(OsgModKeyMask(modifiers));
  return queue;
}

float CSceneWidget::DeviceX(const QPointF& position) const {
  // At ratio 2, logical x 100.5 becomes device x 201, matching the window's device-pixel size.
  return static_cast<float>(position.x() * devicePixelRatioF());
}

float CSceneWidget::DeviceY(const QPointF& position) const {
  return static_cast<float>(position.y() * devicePixelRatioF());
}

void CSceneWidget::mousePressEvent(QMouseEvent* event) {
  QueueMouseButton(event, osgGA::GUIEventAdapter::PUSH);
}

void CSceneWidget::mouseReleaseEvent(QMouseEvent* event) {
  QueueMouseButton(event, osgGA::GUIEventAdapter::RELEASE);
}

void CSceneWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  QueueMouseButton(event, osgGA::GUIEventAdapter::DOUBLECLICK);
}

void CSceneWidget::QueueMouseButton(QMouseEvent* event,
                                    osgGA::GUIEventAdapter::EventType type) {
  // Repaints even without a viewer, so any queued event is handled by the next frame.
  update();
  osgGA::EventQueue* queue = EventQueueWith(event->modifiers());
  if (queue == nullptr) return;
  const float x = DeviceX(event->localPos());
  const float y = DeviceY(event->localPos());
  const unsigned int button = OsgButton(event->button());
  // Any type other than PUSH or RELEASE is queued as a double click.
  if (type == osgGA::GUIEventAdapter::PUSH) {
    queue->mouseButtonPress(x, y, button);
  } else if (type == osgGA::GUIEventAdapter::RELEASE) {
    queue->mouseButtonRelease(x, y, button);
  } else {
    queue->mouseDoubleButtonPress(x, y, button);
  }
}

void CSceneWidget::mouseMoveEvent(QMouseEvent* event) {
  update();
  if (osgGA::EventQueue* queue = EventQueueWith(event->modifiers())) {
    queue->mouseMotion(DeviceX(event->localPos()), DeviceY(event->localPos()));
  }
}

void CSceneWidget::wheelEvent(QWheelEvent* event) {
  update();
  osgGA::EventQueue* queue = EventQueueWith(event->modifiers());
  if (queue == nullptr) return;
  // Keeps only the sign of the angle: one scroll step per Qt event whatever its size, with
  // vertical taking precedence over horizontal.
  const QPoint delta = event->angleDelta();
  if (delta.y() != 0) {
    queue->mouseScroll(delta.y() > 0 ? osgGA::GUIEventAdapter::SCROLL_UP
                                     : osgGA::GUIEventAdapter::SCROLL_DOWN);
  } else if (delta.x() != 0) {
    // Positive x gives SCROLL_LEFT, negative gives SCROLL_RIGHT.
    queue->mouseScroll(delta.x() > 0 ? osgGA::GUIEventAdapter::SCROLL_LEFT
                                     : osgGA::GUIEventAdapter::SCROLL_RIGHT);
  }
}

void CSceneWidget::keyPressEvent(QKeyEvent* event) {
  update();
  // Keys that map to 0 are dropped, but the repaint still happens.
  const int key = OsgKeyOfQtKey(event->key(), event->text());
  osgGA::EventQueue* queue = EventQueueWith(event->modifiers());
  if (queue != nullptr && key != 0) queue->keyPress(key);
}

void CSceneWidget::keyReleaseEvent(QKeyEvent* event) {
  update();
  const int key = OsgKeyOfQtKey(event->key(), event->text());
  osgGA::EventQueue* queue = EventQueueWith(event->modifiers());
  if (queue != nullptr && key != 0) queue->keyRelease(key);
}

void CSceneWidget::showEvent(QShowEvent* event) {
  // Schedules a frame on each show, since no timer draws frames otherwise.
  update();
  QOpenGLWidget::showEvent(event);
}

}  // namespace zephal
