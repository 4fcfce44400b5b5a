// The value fields of the result panels: shown from their start, whole in
// their tool tips, a long path painted with its middle left out.

#include "gui/panel_fields.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QRect>

namespace zephal {
namespace {

TEST(PanelFields, AValueShowsFromItsStartAndWholeInItsToolTip) {
  QLineEdit field;
  field.resize(60, 30);
  const QString rotation = QStringLiteral(
      "-0.999862 0.0123456 -0.0110917 0.0122741 0.999894 0.00652139 "
      "0.0111713 -0.00638462 0.999917 ");
  ShowFieldText(&field, rotation);
  field.grab();
  EXPECT_EQ(field.text(), rotation);
  EXPECT_EQ(field.cursorPosition(), 0);
  // The first character is in view, not scrolled out to the left.
  EXPECT_LE(field.inputMethodQuery(Qt::ImCursorRectangle).toRect().left(),
            field.contentsRect().left() + 4);
  EXPECT_EQ(field.toolTip(), rotation);

  ShowFieldText(&field, QString());
  EXPECT_EQ(field.toolTip(), QString());
}

TEST(PanelFields, AWidenedFieldHoldsItsSample) {
  QLineEdit field;
  const QString sample = QStringLiteral("-0.000000 -0.000000 -0.000000 ");
  WidenFieldFor(&field, sample);
  field.resize(field.minimumWidth(), field.sizeHint().height());
  ElideInTheMiddle(&field);
  ShowFieldText(&field, sample);
  EXPECT_EQ(ShownFieldText(&field), sample);
}

TEST(PanelFields, ALongPathIsPaintedWithItsMiddleLeftOut) {
  QLineEdit field;
  field.resize(220, 30);
  ElideInTheMiddle(&field);
  const QString path = QString::fromUtf8(
      "/home/user/Lumeth工程/桥梁测量/原始照片/第一天上午/Photos/"
      "100_7104.JPG");
  ShowFieldText(&field, path);
  // Both ends of the path, the middle left out.
  const QString shown = ShownFieldText(&field);
  const int ellipsis = shown.indexOf(QChar(0x2026));
  ASSERT_GT(ellipsis, 0) << shown.toStdString();
  EXPECT_TRUE(path.startsWith(shown.left(ellipsis))) << shown.toStdString();
  EXPECT_TRUE(path.endsWith(shown.mid(ellipsis + 1))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("7104.JPG")) << shown.toStdString();
  EXPECT_EQ(field.text(), path);

  // Painted as a field holding the shortened text would paint itself.
  QLineEdit reference;
  reference.resize(field.size());
  reference.setText(shown);
  reference.setCursorPosition(0);
  EXPECT_EQ(field.grab().toImage(), reference.grab().toImage());

  // A path that fits is painted as it is.
  ShowFieldText(&field, "/p/a.jpg");
  EXPECT_EQ(ShownFieldText(&field), "/p/a.jpg");
}

}  // namespace
}  // namespace zephal
