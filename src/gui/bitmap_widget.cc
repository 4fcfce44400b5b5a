#include "gui/bitmap_widget.h"

namespace zephal {

CBitmapWidget::CBitmapWidget(QWidget* parent) : QWidget(parent) {}

}  // namespace zephal
