#ifndef ZEPHAL_GUI_SCENE_READ_BAR_H_
#define ZEPHAL_GUI_SCENE_READ_BAR_H_

// The line above a 3D view while the view reads its file: which file, how
// long the read has taken once it is a long one (updated every second),
// and a button that cancels the read; the view shows a busy cursor
// meanwhile. Hidden while the view reads nothing.

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace zephal {

// Milliseconds of a clock that never goes back; only for showing.
using SteadyClockMs = std::function<int64_t()>;

// The machine's steady clock.
int64_t SteadyClockNowMs();

class SceneReadBar : public QWidget {
  Q_OBJECT

 public:
  // Shows the reads of `view`, by `clock` (null: SteadyClockNowMs).
  SceneReadBar(QWidget* view, SteadyClockMs clock, QWidget* parent = nullptr);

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
  SteadyClockMs clock_;
  QLabel* label_;
  QPushButton* cancelButton_;
  QTimer timer_;
  QString path_;
  int64_t startMs_ = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_BAR_H_
