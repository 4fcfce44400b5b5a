/*
 * Helpers for line edits that display values rather than take input. ShowFieldText sets a value
 * scrolled to its start and copies it into the tool tip. WidenFieldFor sets a minimum width from a
 * sample string. ElideInTheMiddle installs a MiddleElision filter, parented to the field, which
 * repaints it with ShownFieldText's shortened text. FrameOptionOf and TextRectOf rebuild the frame
 * option and text rectangle a line edit uses, so measuring and painting share the same geometry.
 */
#include "gui/panel_fields.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace zephal {
namespace {

// A line edit keeps this much room beside and above its text.
constexpr int kTextHorizontalMargin = 2;
// Used only for the height handed to the style in WidenFieldFor.
constexpr int kTextVerticalMargin = 1;

// The frame a line edit draws around itself.
QStyleOptionFrame FrameOptionOf(const QLineEdit* field) {
  QStyleOptionFrame option;
  option.initFrom(field);
  option.rect = field->contentsRect();
  // A field without a frame adds no frame width to the measure in WidenFieldFor.
  option.lineWidth = field->hasFrame()
                         ? field->style()->pixelMetric(
                               QStyle::PM_DefaultFrameWidth, &option, field)
                         : 0;
  option.midLineWidth = 0;
  // The sunken and read-only states make the style draw the same panel the line edit would draw
  // for itself.
  option.state |= QStyle::State_Sunken;
  if (field->isReadOnly()) option.state |= QStyle::State_ReadOnly;
  option.features = QStyleOptionFrame::None;
  return option;
}

// Where a line edit holding `text` lays it out.
QRect TextRectOf(const QLineEdit* field, const QStyleOptionFrame& option,
                 const QString& text) {
  const QRect contents =
      field->style()
          ->subElementRect(QStyle::SE_LineEditContents, &option, field)
          .marginsRemoved(field->textMargins());
  const QFontMetrics metrics = field->fontMetrics();
  // The height is at least the font's line height; a text with taller glyphs, such as CJK
  // characters, gets its bounding height instead.
  const int height =
      std::max(metrics.height(), metrics.boundingRect(text).height());
  // Centred vertically, rounding up: a contents height of 20 and a text height of 15 give a top
  // offset of (20 - 15 + 1) / 2 = 3.
  return QRect(contents.x() + kTextHorizontalMargin,
               contents.y() + (contents.height() - height + 1) / 2,
               contents.width() - 2 * kTextHorizontalMargin, height);
}

}  // namespace

void ShowFieldText(QLineEdit* field, const QString& text) {
  field->setText(text);
  // setText leaves the cursor at the end, which scrolls the view to the end; a cursor at 0 shows
  // the first character.
  field->setCursorPosition(0);
  field->setToolTip(text);
}

void WidenFieldFor(QLineEdit* field, const QString& sample) {
  const QStyleOptionFrame option = FrameOptionOf(field);
  const QMargins margins = field->textMargins();
  // The text, its margins, the frame and the cursor's width.
  const int width = field->fontMetrics().horizontalAdvance(sample) +
                    2 * kTextHorizontalMargin + margins.left() +
                    margins.right() + 2 * option.lineWidth + 1;
  const int height = field->fontMetrics().height() + 2 * kTextVerticalMargin;
  // The style adds its own padding around the measured size, and only the resulting width is kept.
  field->setMinimumWidth(field->style()
                             ->sizeFromContents(QStyle::CT_LineEdit, &option,
                                                QSize(width, height), field)
                             .width());
}

QString ShownFieldText(const QLineEdit* field) {
  // A focused field paints itself normally, so the whole text is reported.
  if (field->hasFocus()) return field->text();
  const int width =
      TextRectOf(field, FrameOptionOf(field), field->text()).width();
  // elidedText returns the text unchanged when it fits; std::max keeps the width from going
  // negative when a field is narrower than its margins.
  return field->fontMetrics().elidedText(field->text(), Qt::ElideMiddle,
                                         std::max(width, 0));
}

void ElideInTheMiddle(QLineEdit* field) {
  field->installEventFilter(new MiddleElision(field));
}

bool MiddleElision::eventFilter(QObject* watched, QEvent* event) {
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (field == nullptr || event->type() != QEvent::Paint) return false;
  const QString shown = ShownFieldText(field);
  // When nothing was shortened, the event passes on and the line edit paints itself.
  if (shown == field->text()) return false;
  // As the line edit paints itself, with the shortened text.
  QPainter painter(field);
  const QStyleOptionFrame option = FrameOptionOf(field);
  // This draws the panel first, then the text clipped to its rectangle widened by the margins,
  // with its baseline at the top plus the ascent. Returning true skips the line edit's own paint
  // of the full text.
  field->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter,
                                field);
  const QRect text_rect = TextRectOf(field, option, shown);
  painter.setClipRect(
      text_rect.adjusted(-kTextHorizontalMargin, 0, kTextHorizontalMargin, 0));
  painter.setPen(field->palette().text().color());
  painter.drawText(
      QPoint(text_rect.x(), text_rect.y() + field->fontMetrics().ascent()),
      shown);
  return true;
}

}  // namespace zephal
