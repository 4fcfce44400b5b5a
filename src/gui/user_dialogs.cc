#include "gui/user_dialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QMessageBox>
#include <QUrl>

namespace zephal {

void QtUserDialogs::Information(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, QStringLiteral("Information"), text,
                           QMessageBox::Ok);
}

int QtUserDialogs::Run(QDialog* dialog) { return dialog->exec(); }

bool QtUserDialogs::OpenWithDesktop(const QString& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace zephal
