#ifndef ZEPHAL_GUI_MVS_SETTING_DIALOG_H_
#define ZEPHAL_GUI_MVS_SETTING_DIALOG_H_

// The settings dialog of the dense (MVS) run, held by the main window.

#include <QDialog>

namespace zephal {

class MVSSettingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit MVSSettingDialog(QWidget* parent = nullptr);
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_MVS_SETTING_DIALOG_H_
