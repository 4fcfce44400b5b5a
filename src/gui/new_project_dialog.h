#ifndef ZEPHAL_GUI_NEW_PROJECT_DIALOG_H_
#define ZEPHAL_GUI_NEW_PROJECT_DIALOG_H_

// The new-project dialog: a project name and the folder in which the
// project's folder is created. It is accepted only once that folder exists.

#include <QDialog>

#include "ui_new_project_dialog.h"

class QAbstractButton;

namespace zephal {

class UserDialogs;

class NewProjectDialog : public QDialog {
  Q_OBJECT

 public:
  // Proposes `root_dir` as the folder (creating it, one level, when
  // missing); messages and the folder chooser go through `dialogs`.
  NewProjectDialog(const QString& root_dir, UserDialogs* dialogs,
                   QWidget* parent = nullptr);

  // After acceptance: the created project folder and the folder field as
  // the user typed it.
  const QString& projectFolder() const { return projectFolder_; }
  QString rootDirText() const { return ui_.lineEdit_2->text(); }

 private slots:
  void Check(QAbstractButton* button);
  void BrowseDir();

 private:
  UserDialogs* dialogs_;
  QString projectFolder_;
  Ui::NewProject ui_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_NEW_PROJECT_DIALOG_H_
