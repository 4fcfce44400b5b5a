#ifndef ZEPHAL_GUI_SCENE_READ_BAR_H_
#define ZEPHAL_GUI_SCENE_READ_BAR_H_

// The line above a 3D view while the view reads its file and until it has
// drawn what it read: which file, how long the read has taken once it is a
// long one (updated every second), and a button that cancels the read; the
// view shows a busy cursor meanwhile. Hidden while the view reads nothing.

#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "util/tick_clock.h"

class QLabel;
class QPushButton;

namespace zephal {

class CSceneWidget;

class SceneReadBar : public QWidget {
  Q_OBJECT

 public:
  // Shows the reads of `view`, by `clock` (null: the machine's,
  // SystemTickClock).
  SceneReadBar(CSceneWidget* view, TickClock clock, QWidget* parent = nullptr);

  // The view reads `path` from now on.
  void ShowReading(const QString& path);
  // The read ended and the view shows what it gave: the bar goes once the
  // view has drawn it (at once when the view makes no first showing).
  void ReadEnded();
  // The view reads nothing.
  void HideReading();
  // Whether the view reads, or has not yet drawn what it read.
  bool showsReading() const { return timer_.isActive(); }
  // The file the view reads.
  const QString& path() const { return path_; }

  // Shows the time the read has taken by now; the bar's timer calls it
  // every second.
  void ShowElapsed();

  QLabel* label() const { return label_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 signals:
  // The user asked that the read stop.
  void CancelClicked();

 private:
  CSceneWidget* view_;
  TickClock clock_;
  QLabel* label_;
  QPushButton* cancelButton_;
  QTimer timer_;
  QString path_;
  uint32_t startMs_ = 0;
  // The read ended and the view makes its first showing.
  bool drawing_ = false;
};

// Whether a view inside `window` reads its file, as its bar shows.
bool ViewReadsInside(const QWidget* window);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_BAR_H_
