#ifndef ZEPHAL_GUI_PANEL_FIELDS_H_
#define ZEPHAL_GUI_PANEL_FIELDS_H_

// One-line fields of the result panels that show values rather than take
// input: a value is shown from its first character (a line edit given a
// text scrolls to its end, hiding a leading minus sign or the first numbers
// of a list), the whole value is the field's tool tip, and a path too long
// for its field is painted with its middle left out.

#include <QLineEdit>
#include <QObject>
#include <QString>

class QEvent;

namespace zephal {

// Sets the text, scrolls to its start and makes it the tool tip.
void ShowFieldText(QLineEdit* field, const QString& text);

// Makes the field at least wide enough for `sample` in its own font.
void WidenFieldFor(QLineEdit* field, const QString& sample);

// What a field with ElideInTheMiddle paints: its text, or, while the field
// has no focus and the text does not fit, the text with its middle replaced
// by an ellipsis.
QString ShownFieldText(const QLineEdit* field);

// Paints the field's text as ShownFieldText says. The text itself stays
// whole: it is what text() returns, what is copied and what the field shows
// once it has the focus.
void ElideInTheMiddle(QLineEdit* field);

class MiddleElision : public QObject {
  Q_OBJECT

 public:
  explicit MiddleElision(QLineEdit* field) : QObject(field) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_PANEL_FIELDS_H_
