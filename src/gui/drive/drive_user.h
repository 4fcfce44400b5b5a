#ifndef ZEPHAL_GUI_DRIVE_DRIVE_USER_H_
#define ZEPHAL_GUI_DRIVE_DRIVE_USER_H_

// The user of the desktop drive (gui/drive/lumeth_drive_main.cc) at the
// window: the clicks, drags and keys they give, the waits between them (in
// the window's event loop, which sleeps), and the words the window shows
// them, message boxes read and closed as a user closes them.

#include <QElapsedTimer>
#include <QEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "gui/nimbrel.h"
#include "gui/scene_read_bar.h"
#include "gui/scene_widget.h"

namespace zephal {

// The user at the window: what they do, and what the window shows them.
class DriveUser {
 public:
  explicit DriveUser(Nimbrel* window);

  // What the user does, and what a view that reads or makes its first
  // showing does meanwhile: what the drive's watch notes of a stall.
  QString Doing() const;

  void SetAction(const QString& action) { action_ = action; }
  void WindowGone() { window_ = nullptr; }

  CSceneWidget* View(bool at) const { return views_[at ? 1 : 0]; }
  SceneReadBar* Bar(bool at) const { return bars_[at ? 1 : 0]; }
  QListWidget* Log() const { return log_; }

  // Whether the AT view (`at`) or the dense view drew what it read.
  bool Drawn(bool at) const;

  // The words shown since the last call: new lines of the log pane and
  // the texts of message boxes.
  QStringList NewWords();

  // Lets the window run for `ms`, doing `each` every `every_ms`.
  void Wait(int ms, int every_ms = 0, const std::function<void()>& each = {});

  // Lets the window run until `done`, at most `ms`, doing `each` every
  // `every_ms`; false when it never was. The thread runs an event loop
  // that sleeps until an event or a timer comes (its own, a few times a
  // tenth of a second), as the application's: a wait that spun would
  // lengthen the gaps it measures on a busy machine.
  bool WaitUntil(const std::function<bool()>& done, int ms, int every_ms = 0,
                 const std::function<void()>& each = {});

  void Click(QWidget* widget, const QPoint& point);
  // A click on the main tab `index`.
  void ClickTab(int index);
  // A click on reconstruction `recon` in the project tree.
  void ClickRecon(int recon);

  // The next product in the dense view's selector, by the arrow key.
  void NextProduct();
  int CurrentTab() const;

  // A drag across the view with the left button, which turns it, in a few
  // moves; one frame each.
  void Drag(bool at);

  // A turn of the wheel over the view, nearer (true) or farther.
  void Wheel(bool at, bool nearer);

  // A click on the log pane, which changes nothing.
  void ClickLog() { Click(Log()->viewport(), QPoint(10, 10)); }

 private:
  static void SendMouse(QWidget* widget, QEvent::Type type,
                        const QPointF& point, Qt::MouseButtons buttons);

  // A message box is read, then closed as a user closes it.
  void ReadMessage();

  Nimbrel* window_;
  // The dense view's and the AT view's.
  CSceneWidget* views_[2];
  SceneReadBar* bars_[2];
  QListWidget* log_;
  QString action_ = QStringLiteral("idle");
  QTimer dialogs_;
  QMessageBox* messageSeen_ = nullptr;
  QElapsedTimer messageShown_;
  QStringList messages_;
  int logSeen_ = 0;
  int turn_ = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_DRIVE_DRIVE_USER_H_
