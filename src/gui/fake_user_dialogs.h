#ifndef ZEPHAL_GUI_FAKE_USER_DIALOGS_H_
#define ZEPHAL_GUI_FAKE_USER_DIALOGS_H_

// UserDialogs for tests: records every message, dialog and question, and
// answers from what the test queued beforehand. Header only.

#include <QAction>
#include <QDialog>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gui/user_dialogs.h"

namespace zephal {

class FakeUserDialogs : public UserDialogs {
 public:
  struct Question {
    std::string caption;
    std::string folder;
    std::string filter;
  };

  void Information(QWidget*, const QString& text) override {
    messages.push_back(text.toStdString());
    if (message_open_ms > 0 || message_closes_when) {
      QEventLoop loop;
      QTimer::singleShot(message_closes_when ? kLongestOpenMs : message_open_ms,
                         &loop, &QEventLoop::quit);
      QTimer look;
      QObject::connect(&look, &QTimer::timeout, &loop, [this, &loop] {
        if (message_closes_when()) loop.quit();
      });
      if (message_closes_when) look.start(kLookMs);
      loop.exec();
    }
    if (on_message_closed) on_message_closed();
  }

  // Records the question, lets `on_confirm` act while it is open, and
  // answers the next queued answer (none: No).
  bool Confirm(QWidget*, const QString& text) override {
    confirmations.push_back(text.toStdString());
    if (on_confirm) on_confirm();
    return Next(&confirm_answers, false);
  }

  // Records "<object name> <window title>" of the dialog, then lets
  // `on_run` act on it while it exists; without `on_run` the dialog is
  // rejected, as if closed at once.
  int Run(QDialog* dialog) override {
    ran.push_back(dialog->objectName().toStdString() + " " +
                  dialog->windowTitle().toStdString());
    return on_run ? on_run(dialog) : static_cast<int>(QDialog::Rejected);
  }

  bool OpenWithDesktop(const QString& path) override {
    opened.push_back(path.toStdString());
    return viewer_takes_files;
  }

  QString OpenFileName(QWidget*, const QString& caption, const QString& folder,
                       const QString& filter) override {
    Ask(caption, folder, filter);
    return Next(&file_answers, QString());
  }

  QStringList OpenFileNames(QWidget*, const QString& caption,
                            const QString& folder,
                            const QString& filter) override {
    Ask(caption, folder, filter);
    return Next(&files_answers, QStringList());
  }

  QString ExistingDirectory(QWidget*, const QString& caption,
                            const QString& folder) override {
    Ask(caption, folder, QString());
    return Next(&folder_answers, QString());
  }

  // Records the texts of the menu's actions, then triggers the action whose
  // text is the next queued answer (none: the menu is dismissed).
  QAction* ExecMenu(QMenu* menu, const QPoint&) override {
    std::vector<std::string> texts;
    for (const QAction* action : menu->actions()) {
      texts.push_back(action->text().toStdString());
    }
    menus.push_back(texts);
    const std::string choice = Next(&menu_answers, std::string());
    for (QAction* action : menu->actions()) {
      if (!choice.empty() && action->text().toStdString() == choice) {
        action->trigger();
        return action;
      }
    }
    return nullptr;
  }

  // What the application showed or asked, in order.
  std::vector<std::string> messages;
  std::vector<std::string> confirmations;
  std::vector<std::string> ran;
  std::vector<std::string> opened;
  std::vector<Question> questions;
  std::vector<std::vector<std::string>> menus;

  // How long each message stays open, in milliseconds, running an event
  // loop of its own as a real modal box does (the window's timers fire in
  // it); 0 closes it at once. `on_message_closed` runs as it closes.
  int message_open_ms = 0;
  std::function<void()> on_message_closed;
  // When set, each message stays open instead until this holds, looked at
  // every few milliseconds, for a minute at most (a bound against a hang):
  // what happens while a box is open is then the test's to arrange.
  std::function<bool()> message_closes_when;

  // Answers, taken front first; an empty queue answers "cancelled".
  std::function<int(QDialog*)> on_run;
  std::deque<bool> confirm_answers;
  std::function<void()> on_confirm;
  std::deque<QString> file_answers;
  std::deque<QStringList> files_answers;
  std::deque<QString> folder_answers;
  std::deque<std::string> menu_answers;
  bool viewer_takes_files = true;

 private:
  static constexpr int kLongestOpenMs = 60000;
  static constexpr int kLookMs = 10;

  void Ask(const QString& caption, const QString& folder,
           const QString& filter) {
    questions.push_back(
        {caption.toStdString(), folder.toStdString(), filter.toStdString()});
  }

  template <typename T>
  static T Next(std::deque<T>* answers, T cancelled) {
    if (answers->empty()) return cancelled;
    T answer = answers->front();
    answers->pop_front();
    return answer;
  }
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_FAKE_USER_DIALOGS_H_
