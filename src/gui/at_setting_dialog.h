#ifndef ZEPHAL_GUI_AT_SETTING_DIALOG_H_
#define ZEPHAL_GUI_AT_SETTING_DIALOG_H_

// The settings dialog of the AT run (aerial triangulation), held by the main
// window for its whole life, so its combo boxes keep their enabled states
// from one run to the next.

#include <QDialog>

#include "gui/core/step_items.h"
#include "ui_at_setting_dialog.h"

class QAbstractButton;

namespace zephal {

class ATSettingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ATSettingDialog(QWidget* parent = nullptr);

  // Shows `settings`; the stage box can be changed only when
  // `stage_selectable` is not 0, and while bundle adjustment alone is
  // chosen there the pairing boxes are disabled.
  void LoadState(int stage_selectable, const SfmStepSettings& settings);

  // The settings as accepted; a disabled pairing box leaves its field as
  // LoadState set it.
  const SfmStepSettings& settings() const { return settings_; }

 private slots:
  void Check(QAbstractButton* button);
  void ComboIndexChanged(int nIndex);

 private:
  void EnablePairingBoxes();

  int stageSelectable_ = 0;
  SfmStepSettings settings_;
  Ui::Dialog_AT ui_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_AT_SETTING_DIALOG_H_
