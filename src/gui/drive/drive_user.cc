/*
 * Acts as a user at the Nimbrel window. It finds both scene views, their read bars and the log
 * pane by object name, then sends clicks, keys, drags and wheel turns as real events. Its waits
 * run a nested event loop, and the window keeps running during them. A 100 ms timer, started at
 * construction, takes the text of each modal message box and closes the box after a short read.
 * NewWords hands out those texts with the log's new lines, each only once, and Doing and Drawn
 * report what the views are doing.
 */
#include "gui/drive/drive_user.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

#include "gui/core/step_items.h"
#include "gui/scene_viewer.h"

namespace zephal {
namespace {

// How long a message box stays before the user closes it.
constexpr int kReadingMessageMs = 300;
// How often a wait looks whether what it waits for came; it sleeps between.
constexpr int kLookEveryMs = 20;

}  // namespace

// The object names must match the window's. Because the dialog timer starts here and waits run an
// event loop, message boxes are read and closed during every wait for this object's life.
DriveUser::DriveUser(Nimbrel* window)
    : window_(window),
      views_{window->findChild<CSceneWidget*>("widget_mvs"),
             window->findChild<CSceneWidget*>("widget_sfm")},
      bars_{window->findChild<SceneReadBar*>("readBar_mvs"),
            window->findChild<SceneReadBar*>("readBar_sfm")},
      log_(window->findChild<QListWidget*>("listWidget")) {
  dialogs_.setInterval(100);
  QObject::connect(&dialogs_, &QTimer::timeout, [this] { ReadMessage(); });
  dialogs_.start();
}

QString DriveUser::Doing() const {
  if (window_ == nullptr) return action_;
  // The dense view is looked at first; the first view with a state names it, and a first showing
  // outranks reading.
  for (const bool at : {false, true}) {
    const SceneViewer* viewer = View(at)->viewer();
    QString state;
    if (viewer != nullptr && DrawsFirstShowing(*viewer)) {
      state = QStringLiteral("makes its first showing");
    } else if (Bar(at)->showsReading()) {
      // The bar still shows reading but a valid scene exists, so the read is over and the view is
      // drawing its result.
      state = viewer != nullptr && viewer->scene.valid()
                  ? QStringLiteral("draws what it made")
                  : QStringLiteral("reads");
    }
    if (!state.isEmpty()) {
      return action_ +
             (at ? QStringLiteral("; AT view ")
                 : QStringLiteral("; dense view ")) +
             state;
    }
  }
  return action_;
}

bool DriveUser::Drawn(bool at) const {
  const SceneViewer* viewer = View(at)->viewer();
  // A null viewer, a read still shown or an unfinished first showing all count as not drawn.
  return !Bar(at)->showsReading() && viewer != nullptr &&
         viewer->scene.valid() && !DrawsFirstShowing(*viewer);
}

QStringList DriveUser::NewWords() {
  QStringList words;
  // The swap empties messages_, so each box text is given once.
  words.swap(messages_);
  QListWidget* log = Log();
  // The log pane lies in the lower tabs, which the result tabs hide.
  const QString where = log->isVisible() ? QStringLiteral("[log] ")
                                         : QStringLiteral("[log, hidden] ");
  // logSeen_ is the count already taken; if the log shrank below it, no line is added and the
  // count drops to the new size.
  for (int i = logSeen_; i < log->count(); ++i) {
    words << where + log->item(i)->text();
  }
  logSeen_ = log->count();
  return words;
}

void DriveUser::Wait(int ms, int every_ms, const std::function<void()>& each) {
  // The condition never holds, so this always runs the full `ms`.
  WaitUntil([] { return false; }, ms, every_ms, each);
}

void DriveUser::Click(QWidget* widget, const QPoint& point) {
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
}

void DriveUser::ClickTab(int index) {
  QTabBar* bar = window_->findChild<QTabWidget*>("tabWidget_main")->tabBar();
  Click(bar, bar->tabRect(index).center());
}

void DriveUser::ClickRecon(int recon) {
  auto* tree = window_->findChild<QTreeWidget*>("treeWidget");
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    // Only the first top-level item with that number is clicked; if none matches, nothing is
    // clicked. Scrolling first puts its rect inside the viewport.
    if (ReconNumberOfText(item->text(0)) != recon) continue;
    tree->scrollToItem(item);
    Click(tree->viewport(), tree->visualItemRect(item).center());
    return;
  }
}

void DriveUser::NextProduct() {
  QComboBox* products = window_->findChild<QWidget*>("widget_mvs2")
                            ->findChild<QComboBox*>("comboBox");
  // Focus goes to the selector first so the key event changes its item.
  products->setFocus();
  QTest::keyClick(products, Qt::Key_Down);
}

int DriveUser::CurrentTab() const {
  return window_->findChild<QTabWidget*>("tabWidget_main")->currentIndex();
}

void DriveUser::Drag(bool at) {
  CSceneWidget* view = View(at);
  const QPointF centre(view->width() / 2.0, view->height() / 2.0);
  // An 800 x 600 view steps 20 px right, or left on the next drag, and 7.5 px down per move, so
  // successive drags go back and forth.
  const QPointF step(view->width() / 40.0 * (turn_ % 2 == 0 ? 1 : -1),
                     view->height() / 80.0);
  ++turn_;
  SendMouse(view, QEvent::MouseButtonPress, centre, Qt::LeftButton);
  for (int k = 1; k <= 3; ++k) {
    SendMouse(view, QEvent::MouseMove, centre + k * step, Qt::LeftButton);
  }
  SendMouse(view, QEvent::MouseButtonRelease, centre + 3 * step, Qt::NoButton);
}

void DriveUser::Wheel(bool at, bool nearer) {
  CSceneWidget* view = View(at);
  const QPointF centre(view->width() / 2.0, view->height() / 2.0);
  // 120 is one wheel notch in Qt's angle units; positive is away from the user.
  QWheelEvent event(centre, QPointF(view->mapToGlobal(centre.toPoint())),
                    QPoint(), QPoint(0, nearer ? 120 : -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &event);
}

void DriveUser::ReadMessage() {
  // Only a QMessageBox counts. With none shown, messageSeen_ is reset so a later box at the same
  // address is read as new.
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr) {
    messageSeen_ = nullptr;
    return;
  }
  if (box != messageSeen_) {
    messageSeen_ = box;
    messageShown_.start();
    messages_ << QStringLiteral("[message box] ") + box->text();
    return;
  }
  // On the 100 ms timer, a box closes on the first tick at or after 300 ms, about 300 to 400 ms
  // after it was first seen.
  if (messageShown_.elapsed() >= kReadingMessageMs) box->accept();
}

bool DriveUser::WaitUntil(const std::function<bool()>& done, int ms,
                          int every_ms, const std::function<void()>& each) {
  if (done()) return true;
  QElapsedTimer timer;
  timer.start();
  QEventLoop loop;
  QTimer look;
  look.setInterval(kLookEveryMs);
  bool met = false;
  // Ticks come every 20 ms, so with every_ms 50 `each` runs at about 60 ms, then on the first tick
  // at least 50 ms after that.
  qint64 next = every_ms;
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (done()) {
      met = true;
      loop.quit();
      return;
    }
    const qint64 elapsed = timer.elapsed();
    // `done` is tested before the time limit, so a condition met on the last tick still returns
    // true.
    if (elapsed >= ms) {
      loop.quit();
      return;
    }
    if (each && every_ms > 0 && elapsed >= next) {
      each();
      next = elapsed + every_ms;
    }
  });
  look.start();
  loop.exec();
  return met;
}

void DriveUser::SendMouse(QWidget* widget, QEvent::Type type,
                          const QPointF& point, Qt::MouseButtons buttons) {
  // A move changes no button, so its button is NoButton while `buttons` gives those held; a press
  // or release changes the left one.
  const Qt::MouseButton button =
      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, point, QPointF(widget->mapToGlobal(point.toPoint())),
                    button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace zephal
