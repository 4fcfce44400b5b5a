/*
 * Shows a one-line bar above a 3D view from the start of a file read until the view has drawn its
 * result, refreshing the elapsed time each second beside a cancel button. ShowReading starts the
 * clock, timer and busy cursor. ReadEnded hides the bar at once, or sets drawing_ so that the
 * view's FirstShowingDrawn signal hides it later.
 */
#include "gui/scene_read_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <utility>

#include "gui/core/scene_read_texts.h"
#include "gui/scene_viewer.h"
#include "gui/scene_widget.h"

namespace zephal {
namespace {

constexpr int kTickMs = 1000;

}  // namespace

SceneReadBar::SceneReadBar(CSceneWidget* view, TickClock clock, QWidget* parent)
    : QWidget(parent),
      view_(view),
      clock_(clock != nullptr ? std::move(clock) : SystemTickClock()),
      label_(new QLabel(this)),
      cancelButton_(
          new QPushButton(QString::fromUtf8(kCancelSceneReadText), this)) {
  // One line high: the view below takes the rest.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  // A deep path shows its start and the button stays in view.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(label_, 1);
  layout->addWidget(cancelButton_);
  connect(cancelButton_, &QPushButton::clicked, this,
          &SceneReadBar::CancelClicked);
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &SceneReadBar::ShowElapsed);
  connect(view_, &CSceneWidget::FirstShowingDrawn, this, [this] {
    // Only a bar waiting on that draw hides; ShowReading clears drawing_, so a new read is not
    // hidden by this signal.
    if (drawing_) HideReading();
  });
  hide();
}

void SceneReadBar::ShowReading(const QString& path) {
  drawing_ = false;
  path_ = path;
  startMs_ = clock_();
  // Fills the label now rather than leaving it blank until the first tick.
  ShowElapsed();
  label_->setToolTip(path);
  timer_.start();
  show();
  view_->setCursor(Qt::BusyCursor);
}

void SceneReadBar::ReadEnded() {
  const SceneViewer* viewer = view_->viewer();
  if (viewer != nullptr && DrawsFirstShowing(*viewer)) {
    drawing_ = true;
    return;
  }
  HideReading();
}

void SceneReadBar::HideReading() {
  drawing_ = false;
  // Stopping the timer is what makes showsReading, and so ViewReadsInside, false.
  timer_.stop();
  hide();
  view_->unsetCursor();
}

void SceneReadBar::ShowElapsed() {
  label_->setText(SceneReadingText(path_, TicksSince(startMs_, clock_())));
}

bool ViewReadsInside(const QWidget* window) {
  for (const SceneReadBar* bar : window->findChildren<SceneReadBar*>()) {
    if (bar->showsReading()) return true;
  }
  return false;
}

}  // namespace zephal
