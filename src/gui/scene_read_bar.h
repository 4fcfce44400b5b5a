#ifndef ZEPHAL_GUI_SCENE_READ_BAR_H_
#define ZEPHAL_GUI_SCENE_READ_BAR_H_

// The line above a 3D view while the view reads its file: which file, how
// long the read has taken once it is a long one (updated every second),
// and a button that cancels the read; the view shows a busy cursor
// meanwhile. Hidden while the view reads nothing.

#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "util/tick_clock.h"

class QLabel;
class QPushButton;

namespace zephal {

class SceneReadBar : public QWidget {
  Q_OBJECT

 public:
  // Shows the reads of `view`, by `clock` (null: the machine's,
  // SystemTickClock).
  SceneReadBar(QWidget* view, TickClock clock, QWidget* parent = nullptr);

  // The view reads `path` from now on.
  void ShowReading(const QString& path);
  // The view reads nothing.
  void HideReading();
  bool showsReading() const { return timer_.isActive(); }

  // Shows the time the read has taken by now; the bar's timer calls it
  // every second.
  void ShowElapsed();

  QLabel* label() const { return label_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 signals:
  // The user asked that the read stop.
  void CancelClicked();

 private:
  QWidget* view_;
  TickClock clock_;
  QLabel* label_;
  QPushButton* cancelButton_;
  QTimer timer_;
  QString path_;
  uint32_t startMs_ = 0;
};

// Whether a view inside `window` reads its file, as its bar shows.
bool ViewReadsInside(const QWidget* window);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_BAR_H_
