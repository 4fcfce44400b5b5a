/*
 * Implements the dialog interface with Qt's static convenience calls. Each call runs its own modal
 * loop and returns the user's answer directly, and no state is kept between calls.
 */
#include "gui/user_dialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

namespace zephal {

void QtUserDialogs::Information(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, QStringLiteral("Information"), text,
                           QMessageBox::Ok);
}

bool QtUserDialogs::Confirm(QWidget* parent, const QString& text) {
  // Only Yes gives true; No, the preselected default, and any other way of closing the box give
  // false.
  return QMessageBox::question(parent, QStringLiteral("Question"), text,
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

// exec blocks in a nested event loop until the dialog closes, then returns its result code.
int QtUserDialogs::Run(QDialog* dialog) { return dialog->exec(); }

bool QtUserDialogs::OpenWithDesktop(const QString& path) {
  // The path becomes a file URL, so the desktop opens it as a local file.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString QtUserDialogs::OpenFileName(QWidget* parent, const QString& caption,
                                    const QString& folder,
                                    const QString& filter) {
  return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QStringList QtUserDialogs::OpenFileNames(QWidget* parent,
                                         const QString& caption,
                                         const QString& folder,
                                         const QString& filter) {
  return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
}

QString QtUserDialogs::ExistingDirectory(QWidget* parent,
                                         const QString& caption,
                                         const QString& folder) {
  // ShowDirsOnly keeps files out of the chooser.
  return QFileDialog::getExistingDirectory(parent, caption, folder,
                                           QFileDialog::ShowDirsOnly);
}

QAction* QtUserDialogs::ExecMenu(QMenu* menu, const QPoint& position) {
  return menu->exec(position);
}

}  // namespace zephal
