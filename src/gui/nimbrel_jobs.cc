// Engine and dense runs: starting a job, the job poll, the status records,
// stopping and cancelling.

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QScopedValueRollback>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTreeWidgetItem>
#include <iostream>

#include "gui/core/at_run.h"
#include "gui/core/dense_run.h"
#include "gui/core/engine_input_file.h"
#include "gui/core/file_problems.h"
#include "gui/core/recon_files.h"
#include "gui/core/run_log.h"
#include "gui/core/status_handling.h"
#include "gui/core/unseen_run.h"
#include "gui/core/xml_file.h"
#include "gui/nimbrel.h"
#include "gui/user_dialogs.h"
#include "util/file_writing.h"

namespace zephal {
namespace {

const char kTooFewPhotosMessage[] =
    "加入的图片数量不能小于三张，请点击图片标签进行添加";
const char kNoReconSelectedMessage[] = "请点击左侧\"导航\"里的重建项目";
const char kQueuesFailedMessage[] = "无法创建与计算程序通信的消息队列：";
const char kEngineBusyMessage[] =
    "这台计算机上的另一个计算正在使用计算程序，请等它结束后再重新开始。";
const char kDenseProgramMissingMessage[] = "程序文件夹中没有找到Dovrel：";
const char kReconTextFormat[] = "重建%1";
const char kEngineProgram[] = "Tavrin";
const char kDenseProgram[] = "Dovrel";
constexpr int kMinPhotosForNewRecon = 3;
// How many of a failed run's last error lines, and of the photographs a
// run skipped, the log pane shows.
constexpr int kFailureLogLines = 5;
constexpr int kSkippedPhotoLines = 10;

// How the job's program ended; `process` has ended or is null (not
// started).
ProgramEnd ProgramEndOf(const ChildProcess* process,
                        const QString& start_error) {
  ProgramEnd end;
  end.started = process != nullptr;
  end.start_error = start_error;
  if (end.started) {
    end.exited = process->exit_status().exited;
    end.code = process->exit_status().code;
    end.signal = process->exit_status().signal;
  }
  return end;
}

}  // namespace

QTreeWidgetItem* Nimbrel::SelectedReconItem() const {
  QTreeWidgetItem* item = ui_.treeWidget->currentItem();
  if (item == nullptr) return ui_.treeWidget->topLevelItem(0);
  while (item->parent() != nullptr) item = item->parent();
  return item;
}

QTreeWidgetItem* Nimbrel::JobReconItem() const {
  return ui_.treeWidget->topLevelItem(currentRecon_);
}

std::unique_ptr<BoostComm> Nimbrel::CreateJobQueues() {
  std::string error;
  bool in_use = false;
  std::unique_ptr<BoostComm> comm =
      BoostComm::Create(jobQueues_, lockJobQueues_, &error, &in_use);
  if (comm == nullptr) {
    // Another run holds the engine's channel: the user needs to know only
    // that, not the channel's names.
    TellAndLog(in_use ? QString::fromUtf8(kEngineBusyMessage)
                      : QString::fromUtf8(kQueuesFailedMessage) +
                            QString::fromStdString(error));
  }
  return comm;
}

void Nimbrel::AddLogLine(const QString& line) {
  ui_.listWidget->addItem(line);
  // The newest line is what the user needs to see, however long the pane.
  ui_.listWidget->scrollToBottom();
}

void Nimbrel::TellAndLog(const QString& message) {
  AddLogLine(message);
  dialogs_->Information(this, message);
}

bool Nimbrel::ProjectFolderWritable() {
  // Without this check the engine would refuse the folder itself, and its
  // log file, which cannot be made there either, would stop it from
  // starting at all: the user would be sent to the program's folder.
  // A few kilobytes, not an empty file: a full disk is met here, before
  // the user fills in the settings, not at the first save after them.
  constexpr std::size_t kProbeBytes = 16 * 1024;
  std::string reason;
  int error = 0;
  if (FolderAcceptsNewFiles(ProjectFolder().toStdString(), &reason, kProbeBytes,
                            &error)) {
    return true;
  }
  TellAndLog(ProjectFolderNotWritableText(
      ProjectFolder(), QString::fromStdString(reason), error));
  return false;
}

bool Nimbrel::RunLogStarted(const QString& path,
                            const std::vector<std::string>& tokens) {
  QString reason;
  const QString start_line =
      RunStartLine(QDateTime::currentDateTime(),
                   QString::fromStdString(JobCommandLineText(tokens)));
  if (StartRunLog(path, start_line, &reason)) return true;
  TellAndLog(RunLogNotCreatableText(path, reason));
  return false;
}

bool Nimbrel::CopyProjectInputFile(int recon_number) {
  const QString folder = ProjectFolder();
  const QString run_not_started = QString::fromUtf8(kRunNotStartedSentence);
  QFile source(EngineInputFilePath(folder, -1));
  if (!source.open(QIODevice::ReadOnly)) {
    TellAndLog(ReadFailedText(source.fileName(), source.errorString(),
                              run_not_started));
    return false;
  }
  const QByteArray bytes = source.readAll();
  if (source.error() != QFileDevice::NoError) {
    TellAndLog(ReadFailedText(source.fileName(), source.errorString(),
                              run_not_started));
    return false;
  }
  // A new reconstruction's number has no files in the folder; one that
  // appeared since (another user's) is not the project's, so it is
  // replaced.
  const QString target = EngineInputFilePath(folder, recon_number);
  return CheckSave(
      target,
      [&](FileSave* save) {
        return WriteFileBytes(target, bytes.toStdString(), save);
      },
      run_not_started);
}

int Nimbrel::NextNewReconNumber() const {
  std::vector<int> numbers;
  for (int k = 1; k < ui_.treeWidget->topLevelItemCount(); ++k) {
    numbers.push_back(ReconNumberOfItem(ui_.treeWidget->topLevelItem(k)));
  }
  // Files left in the folder under a number (a folder in the way of one of
  // them kept its reconstruction, but one made elsewhere need not) would
  // be taken for the new reconstruction's, or fail its run.
  return FreeReconNumber(ProjectFolder(), NextReconNumber(numbers));
}

bool Nimbrel::DenseProgramInstalled() {
  // The dense program is not part of this application: without it a run
  // could only fail.
  const QFileInfo program(programFolder_ + QLatin1Char('/') +
                          QString::fromLatin1(kDenseProgram));
  if (program.isFile() && program.isExecutable()) return true;
  TellAndLog(QString::fromUtf8(kDenseProgramMissingMessage) +
             QDir::toNativeSeparators(programFolder_));
  return false;
}

void Nimbrel::ProductSFM() {
  // One job at a time: a second would remove the running job's queues.
  if (jobComm_ != nullptr) return;
  jobIsSparse_ = 1;
  QTreeWidget* tree = ui_.treeWidget;
  QTreeWidgetItem* item = SelectedReconItem();
  if (item == nullptr) return;
  currentRecon_ = tree->indexOfTopLevelItem(item);
  const bool new_recon = currentRecon_ == 0;
  if (new_recon && photoModel_->rowCount() < kMinPhotosForNewRecon) {
    dialogs_->Information(this, QString::fromUtf8(kTooFewPhotosMessage));
    return;
  }
  if (!ProjectFolderWritable()) return;
  const AtDialogState state = AtDialogStateOf(new_recon, StepItemsOf(item));
  atSettingDialog_.LoadState(state.stage_selectable, state.settings);
  if (dialogs_->Run(&atSettingDialog_) != QDialog::Accepted) return;
  const SfmStepSettings settings = atSettingDialog_.settings();
  std::unique_ptr<BoostComm> comm = CreateJobQueues();
  if (comm == nullptr) return;

  const QString folder = ProjectFolder();
  const int recon_number =
      new_recon ? NextNewReconNumber() : ReconNumberOfItem(item);
  const std::vector<std::string> tokens = AtRunTokens(
      settings, EngineInputFilePath(folder, recon_number).toStdString(),
      recon_number);
  const QString log_path = RunLogFilePath(folder, recon_number, true);
  if (!RunLogStarted(log_path, tokens)) return;
  if (new_recon && !CopyProjectInputFile(recon_number)) {
    // The number had no files: the log the start made goes again, or it
    // would keep the number from the next try.
    QFile::remove(log_path);
    return;
  }
  // A new reconstruction has nothing to keep: a refused run fails it.
  jobKeepsSteps_ = !new_recon;
  jobStepsBefore_ = new_recon ? std::vector<StepItem>() : StepItemsOf(item);
  if (!new_recon) {
    std::vector<StepItem> steps = StepItemsOf(item);
    steps.resize(
        std::min<size_t>(steps.size(), AtRunKeptSteps(settings.stage)));
    ReadStepItems(steps, item);
  } else {
    item = new QTreeWidgetItem(
        QStringList(QString::fromUtf8(kReconTextFormat).arg(recon_number)));
    tree->addTopLevelItem(item);
    tree->setCurrentItem(item);
  }
  currentRecon_ = tree->indexOfTopLevelItem(item);
  sfmStepSettings_ = settings;
  UpdateSfmSteps(item, 0, 0, 0);
  tree->expandAll();
  WriteProjectFile();
  LockWindowForJob("执行AT");
  StartJob(std::move(comm), QString::fromLatin1(kEngineProgram), tokens,
           log_path);
}

void Nimbrel::ProductMVS() {
  if (jobComm_ != nullptr) return;
  jobIsSparse_ = 0;
  QTreeWidget* tree = ui_.treeWidget;
  QTreeWidgetItem* item = SelectedReconItem();
  if (item == nullptr) return;
  currentRecon_ = tree->indexOfTopLevelItem(item);
  if (currentRecon_ == 0) {
    dialogs_->Information(this, QString::fromUtf8(kNoReconSelectedMessage));
    return;
  }
  if (!DenseProgramInstalled() || !ProjectFolderWritable()) return;
  const MvsDialogState state = MvsDialogStateOf(StepItemsOf(item));
  mvsSettingDialog_.LoadState(state.stage_selectable, state.settings);
  if (dialogs_->Run(&mvsSettingDialog_) != QDialog::Accepted) return;
  const MvsStepSettings settings = mvsSettingDialog_.settings();
  std::unique_ptr<BoostComm> comm = CreateJobQueues();
  if (comm == nullptr) return;
  const int recon_number = ReconNumberOfItem(item);
  std::vector<StepItem> steps = StepItemsOf(item);
  // The kept steps hold the bundle adjustment and its model count.
  const int model_count = DenseModelCountOf(steps);
  const std::vector<std::string> tokens = DenseRunTokens(
      settings,
      EngineInputFilePath(ProjectFolder(), recon_number).toStdString(),
      recon_number, model_count);
  const QString log_path = RunLogFilePath(ProjectFolder(), recon_number, false);
  if (!RunLogStarted(log_path, tokens)) return;

  denseReconNumber_ = recon_number;
  jobKeepsSteps_ = true;
  jobStepsBefore_ = steps;
  steps.resize(
      std::min<size_t>(steps.size(), DenseRunKeptSteps(settings.stage)));
  ReadStepItems(steps, item);
  denseModelCount_ = model_count;
  mvsStepSettings_ = settings;
  UpdateMvsSteps(item, 0, 0, 0);
  WriteProjectFile();
  LockWindowForJob("执行MVS");
  StartJob(std::move(comm), QString::fromLatin1(kDenseProgram), tokens,
           log_path);
}

void Nimbrel::SetJobControlsLocked(bool locked) {
  ui_.tabWidget_main->tabBar()->setEnabled(!locked);
  ui_.tabWidget_left->tabBar()->setEnabled(!locked);
  // The whole tree and lower tab widget, not only their tab bars: a tree
  // click would move currentRecon_ off the running job, and the photo
  // table must not change under it.
  ui_.tabWidget_down->setEnabled(!locked);
  ui_.treeWidget->setEnabled(!locked);
  ui_.mainToolBar->setEnabled(!locked);
  ui_.actionNewMenu->setEnabled(!locked);
  ui_.actionOpenMenu->setEnabled(!locked);
  ui_.actionCloseMenu->setEnabled(!locked);
}

void Nimbrel::LockWindowForJob(const char* log_line) {
  ui_.pushButton_product->setEnabled(false);
  ui_.pushButton_product2->setEnabled(false);
  ui_.pushButton_cancel->setEnabled(true);
  SetJobControlsLocked(true);
  ui_.progressBar->setValue(0);
  ui_.label_info->setText(QString::fromUtf8("正在计算中"));
  AddLogLine(QString::fromUtf8(log_line));
}

void Nimbrel::StartJob(std::unique_ptr<BoostComm> comm, const QString& program,
                       const std::vector<std::string>& tokens,
                       const QString& log_path) {
  const std::string path =
      (programFolder_ + QLatin1Char('/') + program).toStdString();
  qInfo().noquote() << QString::fromStdString(path + " " +
                                              JobCommandLineText(tokens));
  // The queues exist before the program starts: it opens them only once,
  // at its start.
  jobComm_ = std::move(comm);
  // The program's console output, both streams in order, is the run's log.
  jobLogPath_ = log_path;
  SpawnOptions options;
  options.stdout_path = log_path.toStdString();
  options.stderr_path = options.stdout_path;
  // After the start line of this run, behind the earlier runs' output.
  options.append_output = true;
  jobRecordsSeen_ = 0;
  jobProgramEnd_ = ProgramEnd();
  std::string error;
  jobProcess_ = ChildProcess::Spawn(path, tokens, options, &error);
  // A program that did not start is found on the first poll, as one that
  // ended without its final record.
  jobStartError_ = QString::fromStdString(error);
  if (jobProcess_ == nullptr) qWarning().noquote() << jobStartError_;
  jobTimer_.start(jobPollIntervalMs_);
  jobClock_.start();
}

void Nimbrel::handleTimeout() {
  if (jobComm_ == nullptr) return;
  if (jobPollRunning_) {
    // A message box opened while a record was handled (a failed save) runs
    // this timer in its own event loop. Handled here, a record would be
    // handled inside another, the final one before those ahead of it were
    // done. Left on the queue, records of a box left open for minutes would
    // fill it, and the engine would drop its final record. So they are only
    // kept, for the poll that opened the box to handle in order.
    KeepQueuedRecords();
    return;
  }
  const QScopedValueRollback<bool> poll_running(jobPollRunning_, true);
  // Whether the program has ended is read before the queue is drained, so
  // a final record sent just before the end is never missed.
  const bool ended = jobProcess_ == nullptr || jobProcess_->Wait(1);
  StatusMessage message;
  while (jobComm_ != nullptr && NextJobRecord(&message)) {
    HandleStatusMessage(message);
  }
  // A final record ended the job.
  if (jobComm_ == nullptr) return;
  ui_.label_time->setText(ElapsedTimeText(jobClock_.elapsed()));
  if (!ended) return;

  const ProgramEnd end = ProgramEndOf(jobProcess_.get(), jobStartError_);
  jobTimer_.stop();
  jobComm_->SendStop();
  jobComm_.reset();
  jobProcess_.reset();
  jobRecords_.clear();
  JobEnd job_end;
  job_end.records_before_end = jobRecordsSeen_;
  job_end.program = end;
  if (jobKeepsSteps_ && RunRefusedBeforeAnyWork(job_end)) {
    SetJobControlsLocked(false);
    EndRefusedRun(UnreportedEndText(end));
    return;
  }
  const QString outcome =
      QString::fromUtf8(jobIsSparse_ == 1 ? "AT失败" : "MVS失败");
  ui_.label_info->setText(outcome);
  LogRunEnd(outcome, UnreportedEndText(end), true);
  UpdateProductButtons();
  SetJobControlsLocked(false);
  if (QTreeWidgetItem* item = JobReconItem()) {
    std::vector<StepItem> steps = StepItemsOf(item);
    MarkRunFailed(jobIsSparse_ == 1, sfmStepSettings_, mvsStepSettings_,
                  &steps);
    ReadStepItems(steps, item);
  }
  WriteProjectFile();
  ui_.progressBar->setValue(100);
  KeepRunPageOfJob();
  HandleTreeSelectionChanged(1);
}

void Nimbrel::KeepQueuedRecords() {
  while (jobComm_ != nullptr && jobComm_->Receive() == 1) {
    jobRecords_.push_back(jobComm_->receiveBuffer());
  }
}

bool Nimbrel::NextJobRecord(StatusMessage* message) {
  if (!jobRecords_.empty()) {
    *message = jobRecords_.front();
    jobRecords_.pop_front();
    return true;
  }
  if (jobComm_ == nullptr || jobComm_->Receive() != 1) return false;
  *message = jobComm_->receiveBuffer();
  return true;
}

void Nimbrel::HandleStatusMessage(const StatusMessage& message) {
  if (message.code == kStatusSparseFinished &&
      !ui_.pushButton_cancel->isEnabled()) {
    std::cout << "Error!" << std::endl;
    return;
  }
  // Any record shows that the program began its work.
  const int records_before = jobRecordsSeen_++;
  const StatusEffect effect = StatusMessageEffect(message, denseModelCount_);
  if (!effect.handled) return;
  const bool final_record = effect.action == StatusAction::kSparseFinished ||
                            effect.action == StatusAction::kDenseFinished;
  if (final_record) {
    StopJob();
    JobEnd end;
    end.records_before_end = records_before;
    end.final_record = true;
    end.final_failed = message.values[0] == kResultFailed;
    end.program = jobProgramEnd_;
    if (jobKeepsSteps_ && RunRefusedBeforeAnyWork(end)) {
      EndRefusedRun(QString());
      return;
    }
  }
  if (effect.sets_text) ui_.label_info->setText(effect.text);
  QTreeWidgetItem* item = JobReconItem();
  if (item != nullptr) {
    switch (effect.action) {
      case StatusAction::kSparseFeaturesDone:
        UpdateSfmSteps(item, 2, 0, 0);
        break;
      case StatusAction::kDenseCloudDone:
        UpdateMvsSteps(item, 2, 0, 0);
        break;
      case StatusAction::kSparseFinished:
        UpdateSfmSteps(item, 3, effect.made_count, effect.step_result);
        break;
      case StatusAction::kDenseFinished:
        UpdateMvsSteps(item, 3, effect.made_count, effect.step_result);
        break;
      case StatusAction::kNone:
        break;
    }
  }
  if (effect.action != StatusAction::kNone) WriteProjectFile();
  if (effect.sets_progress) ui_.progressBar->setValue(effect.progress);
  if (final_record) {
    LogRunEnd(effect.text, QString(), effect.step_result == kStepFailed);
    KeepRunPageOfJob();
    HandleTreeSelectionChanged(1);
  }
}

void Nimbrel::LogRunEnd(const QString& outcome, const QString& reason,
                        bool failed) {
  for (const QString& line :
       RunEndLogLines(outcome, reason, jobLogPath_, failed, kFailureLogLines,
                      kSkippedPhotoLines)) {
    AddLogLine(line);
  }
}

void Nimbrel::EndRefusedRun(const QString& reason) {
  const bool sparse = jobIsSparse_ == 1;
  QTreeWidgetItem* item = JobReconItem();
  // Nothing of the reconstruction changed: its steps, and with them the
  // results on show, are those from before the run.
  if (item != nullptr) ReadStepItems(jobStepsBefore_, item);
  UpdateProductButtons();
  WriteProjectFile();
  ui_.label_info->setText(QString::fromUtf8(sparse ? "AT未运行" : "MVS未运行"));
  ui_.progressBar->setValue(0);
  const QString outcome =
      RefusedRunText(sparse, item != nullptr ? ReconNumberOfItem(item) : 0);
  const QStringList lines = RunEndLogLines(
      outcome, reason, jobLogPath_, true, kFailureLogLines, kSkippedPhotoLines);
  for (const QString& line : lines) AddLogLine(line);
  // The tree shows nothing new: the user learns of the refusal here.
  dialogs_->Information(this, lines.join(QLatin1Char('\n')));
  KeepRunPageOfJob();
  HandleTreeSelectionChanged(1);
}

bool Nimbrel::ResolveUnseenRuns(std::vector<ProjectTreeEntry>* entries,
                                QStringList* lines) {
  bool changed = false;
  bool probed = false;
  ProjectFolderLock::Holding holding = ProjectFolderLock::Holding::kFree;
  std::string reason;
  for (ProjectTreeEntry& entry : *entries) {
    if (!HasRunningStep(entry.steps)) continue;
    // Asked once, only when a step is stored running.
    if (!probed) {
      holding =
          ProjectFolderLock::Probe(ProjectFolder().toStdString(), &reason);
      probed = true;
    }
    const UnseenRun run =
        UnseenRunOfRecon(ProjectFolder(), entry.number, entry.steps, holding,
                         QString::fromStdString(reason));
    changed = changed || !HasRunningStep(run.steps);
    entry.steps = run.steps;
    *lines += UnseenRunLogLines(ProjectFolder(), entry.number, run,
                                kFailureLogLines, kSkippedPhotoLines);
  }
  return changed;
}

void Nimbrel::StopJob() {
  jobTimer_.stop();
  if (jobComm_ != nullptr) {
    jobComm_->SendStop();
    // Records still queued go with the queues.
    jobComm_.reset();
  }
  jobRecords_.clear();
  if (jobProcess_ != nullptr) {
    if (!jobProcess_->Wait(jobStopWaitMs_)) {
      jobProcess_->Kill();
      jobProcess_->Wait(-1);
    }
    jobProgramEnd_ = ProgramEndOf(jobProcess_.get(), QString());
    jobProcess_.reset();
  }
  UpdateProductButtons();
  SetJobControlsLocked(false);
  ui_.label_info->setText(QString::fromUtf8("用户取消"));
}

void Nimbrel::CancelProduct() {
  if (jobComm_ == nullptr) return;
  StopJob();
  if (QTreeWidgetItem* item = JobReconItem()) {
    if (jobIsSparse_ == 1) {
      UpdateSfmSteps(item, 4, 0, 0);
    } else {
      UpdateMvsSteps(item, 4, 0, 0);
    }
  }
  KeepRunPageOfJob();
  WriteProjectFile();
  // The program has ended (or was killed): its log holds how far it came.
  LogRunEnd(QString::fromUtf8("取消运算"), QString(), false);
}

void Nimbrel::RemoveJobQueues() {
  jobTimer_.stop();
  if (jobComm_ != nullptr) {
    jobComm_->SendStop();
    jobComm_.reset();
  }
  jobRecords_.clear();
  if (jobProcess_ != nullptr && !jobProcess_->Wait(jobStopWaitMs_)) {
    jobProcess_->Kill();
  }
  jobProcess_.reset();
}

}  // namespace zephal
