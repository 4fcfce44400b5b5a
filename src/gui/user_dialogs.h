#ifndef ZEPHAL_GUI_USER_DIALOGS_H_
#define ZEPHAL_GUI_USER_DIALOGS_H_

// Everything of the application that waits for the user or hands work to the
// desktop goes through this interface: message boxes, modal dialogs, file and
// folder choosers, and opening a file with the desktop's viewer. Tests answer
// it without a modal event loop (FakeUserDialogs); the program uses
// QtUserDialogs.

#include <QString>
#include <QStringList>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

namespace zephal {

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;

  // An information box titled "Information" with one OK button.
  virtual void Information(QWidget* parent, const QString& text) = 0;

  // A question box with Yes and No, No preselected: true for Yes.
  virtual bool Confirm(QWidget* parent, const QString& text) = 0;

  // Runs `dialog` modally and returns its result (QDialog::Accepted or
  // QDialog::Rejected).
  virtual int Run(QDialog* dialog) = 0;

  // Opens the file at `path` with the desktop's default viewer; false when
  // no viewer took it.
  virtual bool OpenWithDesktop(const QString& path) = 0;

  // Asks for one existing file, starting in `folder`; `filter` as Qt's file
  // dialogs take it ("工程文件 (*.prj)"). Empty when the user cancelled.
  virtual QString OpenFileName(QWidget* parent, const QString& caption,
                               const QString& folder,
                               const QString& filter) = 0;

  // Asks for any number of existing files; empty when the user cancelled.
  virtual QStringList OpenFileNames(QWidget* parent, const QString& caption,
                                    const QString& folder,
                                    const QString& filter) = 0;

  // Asks for an existing folder (folders only); empty when the user
  // cancelled.
  virtual QString ExistingDirectory(QWidget* parent, const QString& caption,
                                    const QString& folder) = 0;

  // Shows a context menu modally at `position` (global coordinates); the
  // chosen action is triggered and returned, null when the menu was
  // dismissed.
  virtual QAction* ExecMenu(QMenu* menu, const QPoint& position) = 0;
};

class QtUserDialogs : public UserDialogs {
 public:
  void Information(QWidget* parent, const QString& text) override;
  bool Confirm(QWidget* parent, const QString& text) override;
  int Run(QDialog* dialog) override;
  bool OpenWithDesktop(const QString& path) override;
  QString OpenFileName(QWidget* parent, const QString& caption,
                       const QString& folder, const QString& filter) override;
  QStringList OpenFileNames(QWidget* parent, const QString& caption,
                            const QString& folder,
                            const QString& filter) override;
  QString ExistingDirectory(QWidget* parent, const QString& caption,
                            const QString& folder) override;
  QAction* ExecMenu(QMenu* menu, const QPoint& position) override;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_USER_DIALOGS_H_
