/*
 * Keeps a list view's vertical scroll place across relayouts. While the viewport has height, each
 * value change records the value and whether it sat at the maximum. Each range change puts the bar
 * back at the new end, or at the recorded value clamped to the new maximum. Changes made while the
 * viewport has no height are ignored.
 */
#include "gui/scroll_place_keeper.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <algorithm>

namespace zephal {

ScrollPlaceKeeper::ScrollPlaceKeeper(QAbstractItemView* view)
    : QObject(view), view_(view) {
  QScrollBar* scroll = view_->verticalScrollBar();
  value_ = scroll->value();
  atEnd_ = value_ == scroll->maximum();
  connect(scroll, &QScrollBar::valueChanged, this,
          &ScrollPlaceKeeper::ValueChanged);
  connect(scroll, &QScrollBar::rangeChanged, this,
          &ScrollPlaceKeeper::RangeChanged);
}

void ScrollPlaceKeeper::ValueChanged(int value) {
  // A value forced by a layout without height is no place.
  if (!LaidOut()) return;
  value_ = value;
  atEnd_ = value == view_->verticalScrollBar()->maximum();
}

void ScrollPlaceKeeper::RangeChanged(int /*minimum*/, int maximum) {
  if (!LaidOut()) return;
  // A place of 120 under a new maximum of 80 becomes 80; a place at the end follows the new
  // maximum.
  view_->verticalScrollBar()->setValue(atEnd_ ? maximum
                                              : std::min(value_, maximum));
}

bool ScrollPlaceKeeper::LaidOut() const {
  return view_->viewport()->height() > 0;
}

}  // namespace zephal
