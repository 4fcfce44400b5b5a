#ifndef ZEPHAL_GUI_SCROLL_PLACE_KEEPER_H_
#define ZEPHAL_GUI_SCROLL_PLACE_KEEPER_H_

// Keeps the place of a list that grows at its end (the log pane): its
// newest line, or the line the user scrolled to, through hiding and
// showing it. A list shown again is first laid out at no height, where its
// scroll range and with it its place fall to 0, and the real layout after
// that does not bring the place back: the pane came back showing its first
// lines.

#include <QObject>

class QAbstractItemView;

namespace zephal {

class ScrollPlaceKeeper : public QObject {
  Q_OBJECT

 public:
  // Watches the vertical scroll bar of `view`, as a child of `view`.
  explicit ScrollPlaceKeeper(QAbstractItemView* view);

 private:
  void ValueChanged(int value);
  void RangeChanged(int minimum, int maximum);
  // Whether `view_` has a height to lay its items out in.
  bool LaidOut() const;

  QAbstractItemView* view_;
  // The place while the view was laid out: at the end, or at `value_`.
  bool atEnd_ = true;
  int value_ = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCROLL_PLACE_KEEPER_H_
