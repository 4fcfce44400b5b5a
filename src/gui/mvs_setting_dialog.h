#ifndef ZEPHAL_GUI_MVS_SETTING_DIALOG_H_
#define ZEPHAL_GUI_MVS_SETTING_DIALOG_H_

// The settings dialog of the dense (MVS) run, held by the main window.

#include <QDialog>

#include "gui/core/step_items.h"
#include "ui_mvs_setting_dialog.h"

class QAbstractButton;

namespace zephal {

class MVSSettingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit MVSSettingDialog(QWidget* parent = nullptr);

  // Shows `settings`; the stage box can be changed only when
  // `stage_selectable` is not 0.
  void LoadState(int stage_selectable, const MvsStepSettings& settings);

  // The settings as accepted.
  const MvsStepSettings& settings() const { return settings_; }

 private slots:
  void Check(QAbstractButton* button);
  void ComboIndexChanged(int nIndex);

 private:
  MvsStepSettings settings_;
  Ui::Dialog_MVS ui_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_MVS_SETTING_DIALOG_H_
