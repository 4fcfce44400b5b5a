#include "gui/mvs_setting_dialog.h"

namespace zephal {

MVSSettingDialog::MVSSettingDialog(QWidget* parent) : QDialog(parent) {}

}  // namespace zephal
