/*
 * Shows the AT run settings in eight combo boxes and writes the chosen indices back. LoadState
 * copies the settings in and sets the boxes. Changes of the stage box reach ComboIndexChanged,
 * which keeps settings_.stage current and enables or disables the pairing and window boxes. On OK,
 * Check copies the boxes into settings_ but skips disabled pairing boxes; any other button
 * rejects.
 */
#include "gui/at_setting_dialog.h"

#include <QAbstractButton>
#include <QComboBox>

namespace zephal {

ATSettingDialog::ATSettingDialog(QWidget* parent) : QDialog(parent) {
  ui_.setupUi(this);
  connect(ui_.buttonBox, &QDialogButtonBox::clicked, this,
          &ATSettingDialog::Check);
  connect(ui_.comboBox_1, QOverload<int>::of(&QComboBox::currentIndexChanged),
          this, &ATSettingDialog::ComboIndexChanged);
}

void ATSettingDialog::LoadState(int stage_selectable,
                                const SfmStepSettings& settings) {
  // Stored before the stage box is set, because setting it can emit currentIndexChanged and the
  // slot reads both fields.
  stageSelectable_ = stage_selectable;
  settings_ = settings;
  ui_.comboBox_1->setCurrentIndex(settings.stage);
  ui_.comboBox_1->setEnabled(stage_selectable != 0);
  // Set whether or not the stage box changed above, so a box disabled by an
  // earlier re-run never stays disabled for a new reconstruction.
  EnablePairingBoxes();
  ui_.comboBox_2->setCurrentIndex(settings.pairing);
  ui_.comboBox_3->setCurrentIndex(settings.window);
  ui_.comboBox_4->setCurrentIndex(settings.camera_model);
  ui_.comboBox_5->setCurrentIndex(settings.fast);
  ui_.comboBox_6->setCurrentIndex(settings.focal);
  ui_.comboBox_7->setCurrentIndex(settings.principal_point);
  ui_.comboBox_8->setCurrentIndex(settings.distortion);
}

void ATSettingDialog::EnablePairingBoxes() {
  const bool adjustment_only = settings_.stage == 1 && stageSelectable_ != 0;
  ui_.comboBox_2->setEnabled(!adjustment_only);
  ui_.comboBox_3->setEnabled(!adjustment_only);
}

void ATSettingDialog::ComboIndexChanged(int nIndex) {
  settings_.stage = nIndex;
  EnablePairingBoxes();
}

void ATSettingDialog::Check(QAbstractButton* button) {
  // Cancel and any other button reject. settings_ then keeps what LoadState and later stage
  // changes put there.
  if (ui_.buttonBox->standardButton(button) != QDialogButtonBox::Ok) {
    reject();
    return;
  }
  settings_.stage = ui_.comboBox_1->currentIndex();
  if (ui_.comboBox_2->isEnabled()) {
    settings_.pairing = ui_.comboBox_2->currentIndex();
  }
  if (ui_.comboBox_3->isEnabled()) {
    settings_.window = ui_.comboBox_3->currentIndex();
  }
  settings_.camera_model = ui_.comboBox_4->currentIndex();
  settings_.fast = ui_.comboBox_5->currentIndex();
  settings_.focal = ui_.comboBox_6->currentIndex();
  settings_.principal_point = ui_.comboBox_7->currentIndex();
  settings_.distortion = ui_.comboBox_8->currentIndex();
  accept();
}

}  // namespace zephal
