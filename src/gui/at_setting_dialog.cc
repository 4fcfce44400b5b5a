#include "gui/at_setting_dialog.h"

namespace zephal {

ATSettingDialog::ATSettingDialog(QWidget* parent) : QDialog(parent) {}

}  // namespace zephal
