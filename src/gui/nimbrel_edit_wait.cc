// The window's wait for an edit of a file, made on the edit's own thread
// (gui/core/file_edit_wait.h): a dialog shows an edit that waits for
// another editor and offers to cancel it, the running job's records wait
// for the edit, and a close of the window cancels it.

#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <memory>

#include "gui/nimbrel.h"

namespace zephal {
namespace {

const char kEditWaitTitle[] = "正在保存";

}  // namespace

FileEditReport Nimbrel::WaitForEdit(const QString& path, const EditStepOf& step,
                                    const SeenFile* seen) {
  // The edit's thread compares with a copy: the window may read the file
  // again while the edit waits.
  const std::shared_ptr<const SeenFile> seen_copy =
      seen != nullptr ? std::make_shared<const SeenFile>(*seen) : nullptr;
  const EditFileFunction edit_file = editFile_;
  FileEditThread::Edit edit = [path, seen_copy, edit_file](
                                  const EditStepOf& edit_step,
                                  const FileEditOptions& options) {
    return edit_file ? edit_file(path, edit_step, seen_copy.get(), options)
                     : EditFile(path, edit_step, seen_copy.get(), options);
  };
  std::unique_ptr<QProgressDialog> dialog;
  FileEditWaitOptions wait;
  wait.show_after_ms = editWaitShownAfterMs_;
  wait.show_waiting = [this, &dialog, &path] {
    dialog = std::make_unique<QProgressDialog>(
        FileEditWaitingText(path), CancelFileEditText(), 0, 0, this);
    dialog->setObjectName(QStringLiteral("fileEditWait"));
    dialog->setWindowTitle(QString::fromUtf8(kEditWaitTitle));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    connect(dialog.get(), &QProgressDialog::canceled, this,
            [this] { editWait_.Cancel(); });
    dialog->show();
  };
  // A record handled inside the wait would edit a file inside this edit:
  // the job keeps them until the edit has ended.
  const QPointer<EngineJob> job = job_.get();
  const bool held_before = job != nullptr && job->recordsHeld();
  if (job != nullptr) job->HoldRecords(true);
  const FileEditReport report =
      editWait_.Run(std::move(edit), step, FileEditOptions(), wait);
  if (job != nullptr) job->HoldRecords(held_before);
  return report;
}

void Nimbrel::CloseIfAskedDuringEdit() {
  if (!closeAfterEdit_ || editWait_.waiting()) return;
  closeAfterEdit_ = false;
  QTimer::singleShot(0, this, [this] { close(); });
}

}  // namespace zephal
