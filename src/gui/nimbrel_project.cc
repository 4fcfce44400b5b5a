// Projects and reconstructions: new, open, recent, close and delete.

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QStandardItemModel>
#include <QTreeWidgetItem>

#include "gui/core/app_values.h"
#include "gui/core/config_file.h"
#include "gui/core/file_problems.h"
#include "gui/core/project_edits.h"
#include "gui/core/project_file.h"
#include "gui/core/recent_projects.h"
#include "gui/core/recon_files.h"
#include "gui/core/run_log.h"
#include "gui/new_project_dialog.h"
#include "gui/nimbrel.h"
#include "gui/user_dialogs.h"

namespace zephal {
namespace {

const char kLoadFailedMessage[] = "加载工程失败！";
const char kPhotoRootText[] = "新建重建";
const char kReconTextFormat[] = "重建%1";

}  // namespace

void Nimbrel::NewProject() {
  NewProjectDialog dialog(defaultRootDir_, dialogs_);
  if (dialogs_->Run(&dialog) != QDialog::Accepted) return;
  const QString root = dialog.rootDirText();
  SaveConfigChange(
      [&root](AppConfig* config) { config->default_root_dir = root; });
  const QString previous = projectFilePath_;
  projectFilePath_ = ProjectFilePathOfFolder(dialog.projectFolder());
  if (LoadProject(0)) return;
  projectFilePath_ = previous;
  // The dialog made the folder a moment ago for this project alone; left
  // behind without a project file, it would block the name for good. Only
  // an empty folder goes: whatever another hand put there since stays.
  QDir().rmdir(dialog.projectFolder());
}

void Nimbrel::OpenProject() {
  const QString path =
      dialogs_->OpenFileName(this, QStringLiteral("Open File"), defaultRootDir_,
                             QString::fromUtf8("工程文件 (*.prj)"));
  if (path.isEmpty()) return;
  OpenProjectFile(path);
}

void Nimbrel::OpenProjectWith() {
  QPushButton* const buttons[kMaxRecentProjects] = {
      ui_.pushButton_wel1, ui_.pushButton_wel2, ui_.pushButton_wel3,
      ui_.pushButton_wel4, ui_.pushButton_wel5, ui_.pushButton_wel6};
  for (int i = 0; i < kMaxRecentProjects; ++i) {
    if (buttons[i] != sender()) continue;
    const int entry =
        RecentEntryOfButton(i, static_cast<int>(recentProjects_.size()));
    if (entry < 0) return;
    OpenProjectFile(QString::fromStdString(recentProjects_[entry]));
    return;
  }
}

void Nimbrel::OpenProjectFile(const QString& path) {
  const QString previous = projectFilePath_;
  projectFilePath_ = path;
  if (!LoadProject(1)) projectFilePath_ = previous;
}

bool Nimbrel::SaveConfigChange(
    const std::function<void(AppConfig* config)>& change) {
  // The session goes on with the change whatever becomes of the file.
  AppConfig own;
  own.default_root_dir = defaultRootDir_;
  own.recent_projects = recentProjects_;
  change(&own);
  defaultRootDir_ = own.default_root_dir;
  recentProjects_ = own.recent_projects;
  const QString path = ConfigFilePath(configFolder_);
  // A folder that cannot be made shows in the save's own reason.
  QDir().mkpath(QFileInfo(path).path());
  FileChange<AppConfig> edit;
  edit.parse = [&own](const QByteArray* bytes, AppConfig* config, QString*) {
    // Without a file (or a line of it) the window's own values stand.
    config->default_root_dir = own.default_root_dir;
    if (bytes != nullptr) ParseConfigFile(*bytes, config);
    return true;
  };
  edit.apply = [&change](AppConfig* config, QString*) {
    change(config);
    return true;
  };
  edit.text = ConfigFileText;
  ChangedStates<AppConfig> states;
  const FileEditReport report = EditShownFile(path, StepOfChange(edit, &states),
                                              QString(), /*by_user=*/false);
  if (report.result == FileEditResult::kSaved) {
    // Another window's recent projects and default folder are the
    // window's too.
    defaultRootDir_ = states.changed.default_root_dir;
    recentProjects_ = states.changed.recent_projects;
  }
  LabelRecentButtons();
  return report.result == FileEditResult::kSaved;
}

bool Nimbrel::ReadProjectTree(std::vector<ProjectTreeEntry>* entries,
                              QString* error) {
  const QString path = ProjectFilePathOfFolder(ProjectFolder());
  QByteArray bytes;
  bool missing = false;
  if (!ReadShownFile(path, &bytes, &missing, error)) return false;
  if (!ParseProjectFileOf(path, bytes, entries, error)) {
    seenFiles_[path] = SeenFile::Unreadable();
    return false;
  }
  return true;
}

void Nimbrel::SaveResolvedRuns(const std::vector<ProjectTreeEntry>& stored,
                               const std::vector<ProjectTreeEntry>& resolved) {
  const QString path = ProjectFilePathOfFolder(ProjectFolder());
  EditProjectFile([&](std::vector<ProjectTreeEntry>* tree, QString* why) {
    for (size_t k = 1; k < stored.size() && k < resolved.size(); ++k) {
      const ProjectTreeEntry* now = FindRecon(*tree, stored[k].number);
      if (now == nullptr || !SameSteps(now->steps, stored[k].steps) ||
          SameSteps(stored[k].steps, resolved[k].steps)) {
        continue;
      }
      SetReconSteps(stored[k].number, resolved[k].steps, path, tree, why);
    }
    return true;
  });
}

bool Nimbrel::CheckSave(const QString& path,
                        const std::function<bool(FileSave* save)>& write,
                        const QString& consequence) {
  const bool was_there = RegularFileAt(path);
  FileSave save;
  const bool saved = write(&save);
  TellSaveOutcome(path, save, saved, was_there, consequence);
  return saved;
}

void Nimbrel::TellSaveOutcome(const QString& path, const FileSave& save,
                              bool saved, bool was_there,
                              const QString& consequence, bool by_user) {
  if (save.in_place && filesSavedInPlace_.insert(path).second) {
    AddLogLine(SavedInPlaceText(path, save.in_place_reason));
  }
  if (saved) {
    failedSaves_.erase(path);
    return;
  }
  const OldFileAfterSave old_file =
      OldFileAfterFailedSave(was_there, save.file_changed);
  const QString message =
      SaveFailedText(path, save.error, old_file, consequence);
  const auto told = failedSaves_.find(path);
  const bool told_before =
      told != failedSaves_.end() && told->second == save.error;
  failedSaves_[path] = save.error;
  // A save that stopped what the user asked for, or damaged the file, is
  // always shown.
  if (told_before && consequence.isEmpty() && !by_user &&
      old_file != OldFileAfterSave::kChanged) {
    AddLogLine(message);
  } else {
    TellAndLog(message);
  }
}

bool Nimbrel::LoadProject(int open) {
  QTreeWidget* tree = ui_.treeWidget;
  QStringList unseen_run_lines;
  bool unseen_runs_ended = false;
  std::vector<ProjectTreeEntry> stored_entries;
  std::vector<ProjectTreeEntry> resolved_entries;
  QString photo_set_error;
  if (open == 1) {
    // Whatever file the user chose, the folder's project file is read.
    std::vector<ProjectTreeEntry> entries;
    QString error;
    if (!ReadProjectTree(&entries, &error)) {
      QString message = QString::fromUtf8(kLoadFailedMessage);
      if (!error.isEmpty()) message += QLatin1Char('\n') + error;
      dialogs_->Information(this, message);
      return false;
    }
    // A run the project file holds as running ended unseen unless an
    // engine still holds the folder.
    stored_entries = entries;
    unseen_runs_ended = ResolveUnseenRuns(&entries, &unseen_run_lines);
    resolved_entries = entries;
    // Nothing of the previous project stays on show.
    EmptyResultPanels();
    contextItem_ = nullptr;
    runPages_.clear();
    tree->clear();
    ui_.comboBox_Add->clear();
    ui_.comboBox_Del->clear();
    sparseViewStale_ = 0;
    denseViewStale_ = 0;
    photoModel_->removeRows(0, photoModel_->rowCount());
    matchModel_->removeRows(0, matchModel_->rowCount());
    for (size_t k = 0; k < entries.size(); ++k) {
      auto* item = new QTreeWidgetItem(QStringList(
          k == 0 ? QString::fromUtf8(kPhotoRootText)
                 : QString::fromUtf8(kReconTextFormat).arg(entries[k].number)));
      tree->addTopLevelItem(item);
      if (k == 0) tree->setCurrentItem(item);
      ReadStepItems(entries[k].steps, item);
    }
    ReadEngineInputFile(-1, &photo_set_error);
    tree->expandAll();
    RebuildGroups();
  } else {
    // Nothing changes on show until the project has its file: a project
    // without one could not be opened again, nor its photographs kept.
    if (!WriteProjectFile({ProjectTreeEntry()},
                          QString::fromUtf8(kProjectNotCreatedSentence))) {
      return false;
    }
    EmptyResultPanels();
    contextItem_ = nullptr;
    runPages_.clear();
    tree->clear();
    ui_.comboBox_Add->clear();
    ui_.comboBox_Del->clear();
    sparseViewStale_ = 0;
    denseViewStale_ = 0;
    auto* root =
        new QTreeWidgetItem(QStringList(QString::fromUtf8(kPhotoRootText)));
    tree->addTopLevelItem(root);
    tree->setCurrentItem(root);
  }
  ui_.tabWidget_down->setTabEnabled(1, true);
  UpdateProductButtons();
  if (open != 1) {
    photoModel_->removeRows(0, photoModel_->rowCount());
    matchModel_->removeRows(0, matchModel_->rowCount());
    RebuildGroups();
  }

  const QString folder_name = QFileInfo(ProjectFolder()).fileName();
  setWindowTitle(WindowTitle(folder_name));
  const std::string project_file = projectFilePath_.toStdString();
  SaveConfigChange([&project_file](AppConfig* config) {
    AddRecentProject(project_file, &config->recent_projects);
  });
  ui_.tabWidget_main->setCurrentIndex(0);
  ui_.tabWidget_down->setCurrentIndex(0);
  ui_.tabWidget_down->setVisible(true);
  AddLogLine(QString::fromUtf8(open == 1 ? "装载工程:" : "新建工程:") +
             folder_name);
  for (const QString& line : unseen_run_lines) AddLogLine(line);
  // The outcomes are saved once the file can be written: a failed save is
  // told, and the next open makes them again.
  if (unseen_runs_ended) SaveResolvedRuns(stored_entries, resolved_entries);
  // The photo table is empty, not because the project has no photographs.
  if (!photo_set_error.isEmpty()) {
    TellAndLog(photo_set_error + QString::fromUtf8("。") +
               QString::fromUtf8(kPhotoSetNotReadSentence));
  }
  ClearUI();
  return true;
}

void Nimbrel::CloseProject() {
  currentRecon_ = -1;
  for (QDoubleSpinBox* box :
       {sfmPanelUi_.doubleSpinBox, sfmPanelUi_.doubleSpinBox_2,
        sfmPanelUi_.doubleSpinBox_3, sfmPanelUi_.doubleSpinBox_4,
        sfmPanelUi_.doubleSpinBox_5, sfmPanelUi_.doubleSpinBox_6}) {
    box->setEnabled(false);
  }
  projectFilePath_.clear();
  ui_.tabWidget_down->setTabEnabled(1, false);
  ui_.pushButton_product->setEnabled(false);
  ui_.pushButton_product2->setEnabled(false);
  ui_.pushButton_cancel->setEnabled(false);
  contextItem_ = nullptr;
  runPages_.clear();
  ui_.treeWidget->clear();
  setWindowTitle(WindowTitle());
  sparseViewStale_ = 0;
  denseViewStale_ = 0;
  photoModel_->removeRows(0, photoModel_->rowCount());
  matchModel_->removeRows(0, matchModel_->rowCount());
  ClearSceneView(&sfmViewer_);
  ClearSceneView(&mvsViewer_);
  EmptyResultPanels();
  EmptyRunPage();
  ClearUI();
}

bool Nimbrel::ClaimDelete(int number, const std::vector<StepItem>& stored) {
  const QString path = ProjectFilePathOfFolder(ProjectFolder());
  // Another window may have started a run of it since the checks, or while
  // the user was asked.
  const QString changed =
      QString::fromUtf8("重建%1在删除之前已被其他窗口或程序改动").arg(number);
  return EditProjectFile(
             [&](std::vector<ProjectTreeEntry>* entries, QString* why) {
               return ReconStillFree(*entries, number, stored,
                                     ReconAction::kDelete, changed,
                                     /*probe_folder=*/true, why) &&
                      RemoveRecon(number, path, entries, why);
             },
             ReconNotDeletedSentence(number),
             /*by_user=*/true) == FileEditResult::kSaved;
}

void Nimbrel::DeleteRecon() {
  if (contextItem_ == nullptr) return;
  // The menu acts on the reconstruction of whatever item was clicked.
  QTreeWidgetItem* item = contextItem_;
  while (item->parent() != nullptr) item = item->parent();
  QTreeWidget* tree = ui_.treeWidget;
  const int index = tree->indexOfTopLevelItem(item);
  if (index <= 0) return;
  contextItem_ = nullptr;
  const int number = ReconNumberOfItem(item);
  std::vector<StepItem> stored;
  if (!StoredReconFreeOfEngine(number, ReconAction::kDelete, &stored)) return;
  // The reconstruction leaves 工程.prj before any of its files goes, and
  // only while its steps are still those decided on: a run that another
  // window claimed since keeps it, whole. From here on no window starts
  // it again, and its files are no reconstruction's.
  if (!ClaimDelete(number, stored)) return;
  // Its logs stay, and with this line they keep its number from a new
  // reconstruction, also where it had none: a window that still shows it
  // must find it gone, never another one under its number.
  const QString log = RunLogFilePath(ProjectFolder(), number, true);
  QString reason;
  if (!AppendRunLogLine(log,
                        ReconDeletedLine(QDateTime::currentDateTime(), number),
                        &reason)) {
    AddLogLine(ReconDeletionNotRecordedText(number, log, reason));
  }
  const ReconRemoval removal = RemoveReconOutputs(ProjectFolder(), number);
  if (!removal.left.empty()) {
    TellAndLog(ReconFilesLeftText(number, removal.left, removal.removed > 0));
  }
  // Its run page goes with it.
  runPages_.erase(number);
  tree->setCurrentItem(tree->topLevelItem(0));
}

}  // namespace zephal
