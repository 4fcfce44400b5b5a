#include "gui/scene_widget.h"

namespace zephal {

CSceneWidget::CSceneWidget(QWidget* parent) : QWidget(parent) {}

}  // namespace zephal
