#include "gui/core/file_edit_wait.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <utility>

namespace zephal {

FileEditReport FileEditWait::Run(FileEditThread::Edit edit, EditStepOf step,
                                 FileEditOptions options,
                                 const FileEditWaitOptions& wait) {
  cancelAsked_ = false;
  // The calls handed to the window's thread land on `context`, which goes
  // after the edit's thread has ended (declared before it): one that comes
  // after the wait is dropped with it.
  QObject context;
  QEventLoop loop;
  const FileEditThread::Post post = [&context](std::function<void()> call) {
    QMetaObject::invokeMethod(&context, std::move(call), Qt::QueuedConnection);
  };
  FileEditThread thread(std::move(edit), std::move(step), std::move(options),
                        post, [&loop] { loop.quit(); });
  thread_ = &thread;
  bool show_due = false;
  QTimer show_timer;
  show_timer.setSingleShot(true);
  QObject::connect(&show_timer, &QTimer::timeout, &loop, [&] {
    show_due = true;
    loop.quit();
  });
  show_timer.start(wait.show_after_ms);
  if (!thread.ended()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!thread.ended() && show_due) {
    const QEventLoop::ProcessEventsFlags flags =
        wait.show_waiting ? QEventLoop::AllEvents
                          : QEventLoop::ExcludeUserInputEvents;
    if (wait.show_waiting) wait.show_waiting();
    if (!thread.ended()) loop.exec(flags);
  }
  // Ended from outside: the edit is cancelled, and the FileEditThread
  // waits for its end as it goes.
  if (!thread.ended()) Cancel();
  thread_ = nullptr;
  return thread.report();
}

void FileEditWait::Cancel() {
  if (thread_ == nullptr) return;
  cancelAsked_ = true;
  thread_->Cancel();
}

QString FileEditWaitingText(const QString& path) {
  return QString::fromUtf8(
             "正在保存“%1”：另一个窗口或程序正在修改这个文件，"
             "等它保存完再写入…")
      .arg(QDir::toNativeSeparators(path));
}

QString CancelFileEditText() { return QString::fromUtf8("取消保存"); }

FileEditReport EditRefusedWhileAnotherWaits(const QString& path) {
  FileEditReport report;
  report.result = FileEditResult::kNotSaved;
  report.was_there = QFileInfo::exists(path);
  report.save.error = QString::fromUtf8(
      "本窗口的另一次保存正在等待，这次修改没有读取或写入任何内容");
  return report;
}

}  // namespace zephal
