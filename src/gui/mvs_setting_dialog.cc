/*
 * Holds a copy of the dense run's settings for the main window. LoadState takes the copy and sets
 * both combo boxes from it, and the stage box writes each new index into the copy. On Ok, Check
 * copies both boxes into the copy before accepting.
 */
#include "gui/mvs_setting_dialog.h"

#include <QAbstractButton>
#include <QComboBox>

namespace zephal {

MVSSettingDialog::MVSSettingDialog(QWidget* parent) : QDialog(parent) {
  ui_.setupUi(this);
  connect(ui_.buttonBox, &QDialogButtonBox::clicked, this,
          &MVSSettingDialog::Check);
  connect(ui_.comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged),
          this, &MVSSettingDialog::ComboIndexChanged);
}

void MVSSettingDialog::LoadState(int stage_selectable,
                                 const MvsStepSettings& settings) {
  settings_ = settings;
  ui_.comboBox->setCurrentIndex(settings.stage);
  ui_.comboBox->setEnabled(stage_selectable != 0);
  ui_.comboBox_2->setCurrentIndex(settings.format);
}

void MVSSettingDialog::ComboIndexChanged(int nIndex) {
  settings_.stage = nIndex;
}

void MVSSettingDialog::Check(QAbstractButton* button) {
  // Any button other than Ok rejects the dialog.
  if (ui_.buttonBox->standardButton(button) != QDialogButtonBox::Ok) {
    reject();
    return;
  }
  settings_.stage = ui_.comboBox->currentIndex();
  settings_.format = ui_.comboBox_2->currentIndex();
  accept();
}

}  // namespace zephal
