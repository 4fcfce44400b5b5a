// Engine and dense runs: the checks before a job, starting it, cancelling
// it, and what the window shows of it (the job itself is an EngineJob).

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTreeWidgetItem>

#include "gui/core/at_run.h"
#include "gui/core/dense_folder_lock.h"
#include "gui/core/dense_run.h"
#include "gui/core/engine_input_file.h"
#include "gui/core/file_problems.h"
#include "gui/core/file_state.h"
#include "gui/core/project_edits.h"
#include "gui/core/qt_file_opening.h"
#include "gui/core/recon_files.h"
#include "gui/core/run_log.h"
#include "gui/core/run_steps_record.h"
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
const char kNoAtResultMessageFormat[] =
    "工程.prj中重建%1已没有完成的AT结果（它可能已被其他窗口重新运行），"
    "不能生成MVS。计算没有开始。";
const char kQueuesFailedMessage[] = "无法创建与计算程序通信的消息队列：";
const char kEngineBusyMessage[] =
    "这台计算机上的另一个计算正在使用计算程序，请等它结束后再重新开始。";
// With who runs it: "...计算（process 1234 (tavrin-run) of user bob (uid
// 1002)）正在...".
const char kEngineBusyWithHolderMessage[] =
    "这台计算机上的另一个计算（%1）正在使用计算程序，请等它结束后再重新开始。";
const char kDenseProgramMissingMessage[] = "程序文件夹中没有找到Dovrel：";
const char kEngineProgram[] = "Tavrin";
const char kDenseProgram[] = "Dovrel";
constexpr int kMinPhotosForNewRecon = 3;
// How many of a failed run's last error lines, and of the photographs a
// run skipped, the log pane shows.
constexpr int kFailureLogLines = 5;
constexpr int kSkippedPhotoLines = 10;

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
  std::string holder;
  std::unique_ptr<BoostComm> comm =
      BoostComm::Create(jobQueues_, lockJobQueues_, &error, &in_use, &holder);
  if (comm == nullptr) {
    // Another run holds the engine's channel: the user needs to know that
    // and whose run it is, not the channel's names.
    TellAndLog(!in_use ? QString::fromUtf8(kQueuesFailedMessage) +
                             QString::fromStdString(error)
               : holder.empty()
                   ? QString::fromUtf8(kEngineBusyMessage)
                   : QString::fromUtf8(kEngineBusyWithHolderMessage)
                         .arg(QString::fromStdString(holder)));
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
                            const std::vector<std::string>& tokens,
                            const std::vector<StepItem>& steps_before) {
  QString reason;
  // The steps follow at once: a run refused before any work leaves them,
  // also when no window sees its end.
  const QString lines =
      RunStartLine(QDateTime::currentDateTime(),
                   QString::fromStdString(JobCommandLineText(tokens))) +
      QLatin1Char('\n') + RunStepsBeforeLine(steps_before);
  // An earlier run's log that takes no more lines is there to be read, not
  // made: the words follow what is at the path.
  const bool log_there = RegularFileAt(path);
  if (AppendRunLogLine(path, lines, &reason)) return true;
  TellAndLog(RunLogNotWritableText(path, reason, log_there));
  return false;
}

bool Nimbrel::CopyProjectInputFile(int recon_number) {
  const QString folder = ProjectFolder();
  const QString run_not_started = QString::fromUtf8(kRunNotStartedSentence);
  const QString source = EngineInputFilePath(folder, -1);
  QByteArray bytes;
  QString reason;
  if (!ReadRegularFile(source, &bytes, &reason)) {
    TellAndLog(ReadFailedText(source, reason, run_not_started));
    return false;
  }
  // The photographs are those the file holds now, not those on show.
  std::vector<PhotoRow> rows;
  if (!ParseEngineInputFile(bytes, &rows, &reason)) {
    TellAndLog(ReadFailedText(source, reason, run_not_started));
    return false;
  }
  if (static_cast<int>(rows.size()) < kMinPhotosForNewRecon) {
    TellAndLog(QString::fromUtf8(kTooFewPhotosMessage));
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

bool Nimbrel::ProjectPhotoSetTakesNewRecon() {
  // The run itself takes the photographs 工程.xml holds when it starts
  // (CopyProjectInputFile). A table without enough of them may be one that
  // could not be read, or that another window has added to since: the
  // file decides, and one that cannot be read is named.
  if (photoModel_->rowCount() >= kMinPhotosForNewRecon) return true;
  QString error;
  if (ReadEngineInputFile(-1, &error)) {
    RebuildGroups();
    if (photoModel_->rowCount() >= kMinPhotosForNewRecon) return true;
  }
  if (!error.isEmpty()) {
    TellAndLog(error + QString::fromUtf8("。") +
               QString::fromUtf8(kRunNotStartedSentence));
    return false;
  }
  dialogs_->Information(this, QString::fromUtf8(kTooFewPhotosMessage));
  return false;
}

bool Nimbrel::StoredReconFreeOfEngine(int number, ReconAction action,
                                      std::vector<StepItem>* stored) {
  // Decided on what 工程.prj holds now, which the tree then shows, not on
  // what the window last read: another window may have started a run of
  // the reconstruction since, or deleted it.
  std::vector<ProjectTreeEntry> entries;
  const QString left_alone = action == ReconAction::kDelete
                                 ? ReconNotDeletedSentence(number)
                                 : QString::fromUtf8(kRunNotStartedSentence);
  if (!ReadProjectTreeNow(&entries, left_alone)) return false;
  const ProjectTreeEntry* entry = FindRecon(entries, number);
  if (entry == nullptr) {
    TellAndLog(ReconGoneText(number, ProjectFilePathOfFolder(ProjectFolder())) +
               QString::fromUtf8("。") + left_alone);
    return false;
  }
  *stored = entry->steps;
  std::string reason;
  const ReconInUse in_use = ReconInUseOf(
      *stored,
      ProjectFolderLock::Probe(ProjectFolder().toStdString(), &reason));
  const QString why = QString::fromStdString(reason);
  switch (in_use) {
    case ReconInUse::kNo:
      return true;
    case ReconInUse::kYes:
      TellAndLog(
          ReconInUseText(number, action, QString(), HasRunningStep(*stored)));
      return false;
    case ReconInUse::kUnknown:
      break;
  }
  if (dialogs_->Confirm(this, ReconMaybeInUseQuestion(number, action, why))) {
    return true;
  }
  AddLogLine(ReconInUseText(number, action, why));
  return false;
}

bool Nimbrel::LockFolderForDenseRun(int recon_number,
                                    std::unique_ptr<ProjectFolderLock>* lock) {
  std::string reason;
  const ProjectFolderLock::Result result = ProjectFolderLock::TryAcquire(
      ProjectFolder().toStdString(), lock, &reason);
  const DenseRunLockDecision decision = DecideDenseRunLock(
      result, ProjectFolder(), recon_number, QString::fromStdString(reason));
  if (!decision.start) {
    TellAndLog(decision.text);
    return false;
  }
  if (!decision.text.isEmpty()) AddLogLine(decision.text);
  return true;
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

bool Nimbrel::ReconStillFree(const std::vector<ProjectTreeEntry>& tree,
                             int number, const std::vector<StepItem>& decided,
                             ReconAction action, const QString& changed,
                             bool probe_folder, QString* why) {
  if (!ReconAsDecided(tree, number, decided,
                      ProjectFilePathOfFolder(ProjectFolder()), changed, why)) {
    return false;
  }
  std::string reason;
  if (probe_folder &&
      ProjectFolderLock::Probe(ProjectFolder().toStdString(), &reason) ==
          ProjectFolderLock::Holding::kHeld) {
    *why = ReconInUseText(number, action, QString(), HasRunningStep(decided));
    return false;
  }
  return true;
}

bool Nimbrel::ClaimRecon(bool new_recon, const std::vector<StepItem>& stored,
                         const std::vector<StepItem>& steps, bool probe_folder,
                         int* number) {
  const QString path = ProjectFilePathOfFolder(ProjectFolder());
  // Another window may have started or ended a run of it while the
  // settings were chosen.
  const QString changed =
      QString::fromUtf8("重建%1在选择运行设置期间已被其他窗口或程序改动")
          .arg(*number);
  const FileEditResult claimed = EditProjectFile(
      [&](std::vector<ProjectTreeEntry>* tree, QString* why) {
        if (new_recon) {
          *number = AddNewRecon(ProjectFolder(), steps, tree);
          return true;
        }
        return ReconStillFree(*tree, *number, stored, ReconAction::kRunAgain,
                              changed, probe_folder, why) &&
               SetReconSteps(*number, steps, path, tree, why);
      },
      QString::fromUtf8(kRunNotStartedSentence), /*by_user=*/true);
  return claimed == FileEditResult::kSaved;
}

void Nimbrel::ReleaseClaim(bool new_recon, int number,
                           const std::vector<StepItem>& stored,
                           const std::vector<StepItem>& steps) {
  const QString path = ProjectFilePathOfFolder(ProjectFolder());
  EditProjectFile([&](std::vector<ProjectTreeEntry>* tree, QString* why) {
    // What another window made of it since stays; nothing then to tell.
    const ProjectTreeEntry* entry = FindRecon(*tree, number);
    if (entry == nullptr || !SameSteps(entry->steps, steps)) return false;
    return new_recon ? RemoveRecon(number, path, tree, why)
                     : SetReconSteps(number, stored, path, tree, why);
  });
}

void Nimbrel::ProductSFM() {
  // One job at a time: a second would remove the running job's queues.
  if (job_ != nullptr) return;
  QTreeWidget* tree = ui_.treeWidget;
  QTreeWidgetItem* item = SelectedReconItem();
  if (item == nullptr) return;
  currentRecon_ = tree->indexOfTopLevelItem(item);
  const bool new_recon = currentRecon_ == 0;
  if (new_recon && !ProjectPhotoSetTakesNewRecon()) return;
  int recon_number = new_recon ? 0 : ReconNumberOfItem(item);
  std::vector<StepItem> stored;
  if (!new_recon &&
      !StoredReconFreeOfEngine(recon_number, ReconAction::kRunAgain, &stored)) {
    return;
  }
  if (!ProjectFolderWritable()) return;
  const AtDialogState state = AtDialogStateOf(new_recon, stored);
  atSettingDialog_.LoadState(state.stage_selectable, state.settings);
  if (dialogs_->Run(&atSettingDialog_) != QDialog::Accepted) return;
  const SfmStepSettings settings = atSettingDialog_.settings();
  std::unique_ptr<BoostComm> comm = CreateJobQueues();
  if (comm == nullptr) return;

  // The run's steps go into 工程.prj before any of its files: the file is
  // where other windows see that it runs, and it decides the new
  // reconstruction's number.
  sfmStepSettings_ = settings;
  std::vector<StepItem> steps = stored;
  steps.resize(std::min<size_t>(steps.size(), AtRunKeptSteps(settings.stage)));
  zephal::UpdateSfmSteps(sfmStepSettings_, 0, 0, 0, &steps);
  if (!ClaimRecon(new_recon, stored, steps, /*probe_folder=*/!new_recon,
                  &recon_number)) {
    return;
  }
  const QString folder = ProjectFolder();
  const std::vector<std::string> tokens = AtRunTokens(
      settings, EngineInputFilePath(folder, recon_number).toStdString(),
      recon_number);
  const QString log_path = RunLogFilePath(folder, recon_number, true);
  // A new reconstruction has nothing to keep (stored is empty): a refused
  // run fails it.
  if (!RunLogStarted(log_path, tokens, stored)) {
    ReleaseClaim(new_recon, recon_number, stored, steps);
    return;
  }
  if (new_recon && !CopyProjectInputFile(recon_number)) {
    // The number had no files: the log the start made goes again, or it
    // would keep the number from the next try.
    QFile::remove(log_path);
    ReleaseClaim(new_recon, recon_number, stored, steps);
    return;
  }
  EngineJobOptions job;
  job.program = QString::fromLatin1(kEngineProgram);
  job.tokens = tokens;
  job.log_path = log_path;
  job.sparse = true;
  job.recon_number = recon_number;
  job.keeps_steps = !new_recon;
  job.steps_before = stored;
  item = ReconItemOfNumber(recon_number);
  // Selected, a new reconstruction shows its photo set, copied by now.
  if (new_recon) tree->setCurrentItem(item);
  currentRecon_ = tree->indexOfTopLevelItem(item);
  tree->expandAll();
  LockWindowForJob("执行AT");
  StartJob(std::move(comm), std::move(job));
}

void Nimbrel::ProductMVS() {
  if (job_ != nullptr) return;
  QTreeWidget* tree = ui_.treeWidget;
  QTreeWidgetItem* item = SelectedReconItem();
  if (item == nullptr) return;
  currentRecon_ = tree->indexOfTopLevelItem(item);
  if (currentRecon_ == 0) {
    dialogs_->Information(this, QString::fromUtf8(kNoReconSelectedMessage));
    return;
  }
  const int recon_number = ReconNumberOfItem(item);
  std::vector<StepItem> stored;
  if (!StoredReconFreeOfEngine(recon_number, ReconAction::kRunAgain, &stored)) {
    return;
  }
  if (!DenseProgramInstalled() || !ProjectFolderWritable()) return;
  // The button followed the steps the tree showed; the run follows those
  // of the file, which the tree shows now.
  if (!DenseRunAllowed(false, stored)) {
    TellAndLog(QString::fromUtf8(kNoAtResultMessageFormat).arg(recon_number));
    return;
  }
  const MvsDialogState state = MvsDialogStateOf(stored);
  mvsSettingDialog_.LoadState(state.stage_selectable, state.settings);
  if (dialogs_->Run(&mvsSettingDialog_) != QDialog::Accepted) return;
  const MvsStepSettings settings = mvsSettingDialog_.settings();
  std::unique_ptr<ProjectFolderLock> folder_lock;
  if (!LockFolderForDenseRun(recon_number, &folder_lock)) return;
  std::unique_ptr<BoostComm> comm = CreateJobQueues();
  if (comm == nullptr) return;
  // The kept steps hold the bundle adjustment and its model count.
  const int model_count = DenseModelCountOf(stored);
  mvsStepSettings_ = settings;
  std::vector<StepItem> steps = stored;
  steps.resize(
      std::min<size_t>(steps.size(), DenseRunKeptSteps(settings.stage)));
  zephal::UpdateMvsSteps(mvsStepSettings_, 0, 0, 0, &steps);
  // The folder is this window's now: no other engine can take it.
  int number = recon_number;
  if (!ClaimRecon(false, stored, steps, /*probe_folder=*/false, &number)) {
    return;
  }
  const std::vector<std::string> tokens = DenseRunTokens(
      settings,
      EngineInputFilePath(ProjectFolder(), recon_number).toStdString(),
      recon_number, model_count);
  const QString log_path = RunLogFilePath(ProjectFolder(), recon_number, false);
  if (!RunLogStarted(log_path, tokens, stored)) {
    ReleaseClaim(false, recon_number, stored, steps);
    return;
  }

  EngineJobOptions job;
  job.program = QString::fromLatin1(kDenseProgram);
  job.tokens = tokens;
  job.log_path = log_path;
  job.sparse = false;
  job.recon_number = recon_number;
  job.dense_model_count = model_count;
  job.keeps_steps = true;
  job.steps_before = stored;
  currentRecon_ = tree->indexOfTopLevelItem(ReconItemOfNumber(recon_number));
  LockWindowForJob("执行MVS");
  StartJob(std::move(comm), std::move(job), std::move(folder_lock));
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

void Nimbrel::StartJob(std::unique_ptr<BoostComm> comm,
                       EngineJobOptions options,
                       std::unique_ptr<ProjectFolderLock> folder_lock) {
  options.program = programFolder_ + QLatin1Char('/') + options.program;
  options.poll_interval_ms = jobPollIntervalMs_;
  options.stop_wait_ms = jobStopWaitMs_;
  endedJob_.reset();
  job_ = std::make_unique<EngineJob>(options, std::move(comm),
                                     std::move(folder_lock));
  connect(job_.get(), &EngineJob::recordHandled, this, &Nimbrel::ShowJobRecord);
  connect(job_.get(), &EngineJob::polled, this, &Nimbrel::ShowJobTime);
  connect(job_.get(), &EngineJob::ended, this, &Nimbrel::ShowJobOutcome);
  job_->Start();
}

void Nimbrel::ShowJobRecord(const StatusEffect& effect) {
  if (effect.sets_text) ui_.label_info->setText(effect.text);
  if (QTreeWidgetItem* item = JobReconItem()) {
    if (effect.action == StatusAction::kSparseFeaturesDone) {
      UpdateSfmSteps(item, 2, 0, 0);
    } else if (effect.action == StatusAction::kDenseCloudDone) {
      UpdateMvsSteps(item, 2, 0, 0);
    }
  }
  if (effect.action != StatusAction::kNone) SaveJobReconSteps();
  if (effect.sets_progress) ui_.progressBar->setValue(effect.progress);
}

void Nimbrel::ShowJobTime(qint64 elapsed_ms) {
  ui_.label_time->setText(ElapsedTimeText(elapsed_ms));
}

void Nimbrel::ShowJobOutcome(const JobOutcome& outcome) {
  // The job has ended: the window has none from here on. The object, whose
  // signal this is, stays until the next job starts: the save below waits
  // in an event loop, in which a deleteLater could delete it under its own
  // feet.
  endedJob_ = std::move(job_);
  const EngineJobOptions& options = endedJob_->options();
  SetJobControlsLocked(false);
  if (QTreeWidgetItem* item = JobReconItem()) {
    ApplyJobOutcomeSteps(outcome, options, item);
  }
  UpdateProductButtons();
  ui_.label_info->setText(outcome.status);
  if (outcome.progress >= 0) ui_.progressBar->setValue(outcome.progress);
  if (!SaveJobReconSteps()) KeepUnsavedRunEnd(options.log_path, outcome);
  const QStringList lines =
      RunEndLogLines(outcome.outcome, outcome.reason, options.log_path,
                     outcome.failed, kFailureLogLines, kSkippedPhotoLines);
  for (const QString& line : lines) AddLogLine(line);
  if (outcome.tell) dialogs_->Information(this, lines.join(QLatin1Char('\n')));
  KeepRunPageOfJob();
  // A run the user stopped has made nothing new to show.
  if (outcome.steps != JobStepChange::kStopped) HandleTreeSelectionChanged(1);
}

bool Nimbrel::SaveJobReconSteps() {
  const QTreeWidgetItem* item = JobReconItem();
  return item != nullptr && SaveReconSteps(item) == FileEditResult::kSaved;
}

void Nimbrel::KeepUnsavedRunEnd(const QString& log_path,
                                const JobOutcome& outcome) {
  // 工程.prj holds the run as running: from these lines the next open
  // learns that the window saw the run end, and the steps it showed.
  // Without them (a disk too full for them) the run reads as ended unseen.
  const QString shown =
      outcome.reason.isEmpty()
          ? outcome.outcome
          : outcome.outcome + QString::fromUtf8("：") + outcome.reason;
  QString lines = RunEndLine(QDateTime::currentDateTime(), shown);
  if (const QTreeWidgetItem* item = JobReconItem()) {
    lines +=
        QLatin1Char('\n') + RunStepsAfterLine(outcome.kind, StepItemsOf(item));
  }
  QString reason;
  if (!AppendRunLogLine(log_path, lines, &reason)) {
    AddLogLine(RunEndNotRecordedText(log_path, reason));
  }
}

void Nimbrel::ApplyJobOutcomeSteps(const JobOutcome& outcome,
                                   const EngineJobOptions& job,
                                   QTreeWidgetItem* item) {
  switch (outcome.steps) {
    case JobStepChange::kFinalRecord:
    case JobStepChange::kStopped: {
      const int phase = outcome.steps == JobStepChange::kStopped ? 4 : 3;
      if (job.sparse) {
        UpdateSfmSteps(item, phase, outcome.made_count, outcome.step_result);
      } else {
        UpdateMvsSteps(item, phase, outcome.made_count, outcome.step_result);
      }
      break;
    }
    case JobStepChange::kProgramEnded: {
      std::vector<StepItem> steps = StepItemsOf(item);
      MarkRunFailed(job.sparse, sfmStepSettings_, mvsStepSettings_, &steps);
      ReadStepItems(steps, item);
      break;
    }
    case JobStepChange::kRestored:
      // Nothing of the reconstruction changed: its steps, and with them the
      // results on show, are those from before the run.
      ReadStepItems(StepsAfterRefusedRun(job.steps_before, StepItemsOf(item)),
                    item);
      break;
  }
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

void Nimbrel::CancelProduct() {
  if (job_ != nullptr) job_->Cancel();
}

}  // namespace zephal
