/*
 * Asks for a project name and a root folder, and makes the project folder. The constructor
 * proposes the root and creates it when missing. Browsing replaces the root with what
 * BrowsedProjectRoot makes of the chosen folder. Ok hands both fields to CreateNewProjectFolder
 * and accepts only when it returns no message.
 */
#include "gui/new_project_dialog.h"

#include <glog/logging.h>

#include <QDir>
#include <QFileInfo>

#include "gui/core/new_project.h"
#include "gui/user_dialogs.h"

namespace zephal {

NewProjectDialog::NewProjectDialog(const QString& root_dir,
                                   UserDialogs* dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(CHECK_NOTNULL(dialogs)) {
  ui_.setupUi(this);
  ui_.lineEdit->setFocus();
  ui_.lineEdit_2->setText(root_dir);
  // QDir::mkdir makes only the last level of the path, so a root whose parent is missing stays
  // missing.
  if (!root_dir.isEmpty() && !QFileInfo(root_dir).isDir()) {
    QDir().mkdir(root_dir);
  }
  connect(ui_.buttonBox, &QDialogButtonBox::clicked, this,
          &NewProjectDialog::Check);
  connect(ui_.pushButton, &QPushButton::clicked, this,
          &NewProjectDialog::BrowseDir);
}

void NewProjectDialog::Check(QAbstractButton* button) {
  if (button != ui_.buttonBox->button(QDialogButtonBox::Ok)) {
    reject();
    return;
  }
  QString folder;
  const QString message = CreateNewProjectFolder(
      ui_.lineEdit->text(), ui_.lineEdit_2->text(), &folder);
  // With a message the dialog stays open, so the user can change the name or the folder and press
  // Ok again.
  if (!message.isEmpty()) {
    dialogs_->Information(this, message);
    return;
  }
  projectFolder_ = folder;
  accept();
}

void NewProjectDialog::BrowseDir() {
  const QString chosen = dialogs_->ExistingDirectory(
      this, QString::fromUtf8("选择文件夹"), ui_.lineEdit_2->text());
  if (chosen.isEmpty()) return;
  ui_.lineEdit_2->setText(BrowsedProjectRoot(chosen));
}

}  // namespace zephal
