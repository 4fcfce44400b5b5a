#ifndef ZEPHAL_GUI_AT_SETTING_DIALOG_H_
#define ZEPHAL_GUI_AT_SETTING_DIALOG_H_

// The settings dialog of the AT run (aerial triangulation), held by the main
// window.

#include <QDialog>

namespace zephal {

class ATSettingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ATSettingDialog(QWidget* parent = nullptr);
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_AT_SETTING_DIALOG_H_
