// The edits of the files the window writes whole, each made on what the
// file holds at that moment (gui/core/file_edit.h), and what the window then
// shows of them: the project tree, the photo table.

#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTreeWidgetItem>
#include <map>

#include "gui/core/file_problems.h"
#include "gui/core/photo_groups.h"
#include "gui/core/photo_set_edits.h"
#include "gui/core/project_edits.h"
#include "gui/core/shown_after_edit.h"
#include "gui/nimbrel.h"

namespace zephal {
namespace {

const char kReconTextFormat[] = "重建%1";
// What an edit that wrote nothing stopped, where its caller says nothing
// more.
const char kEditNotSavedSentence[] = "这次修改没有保存。";

}  // namespace

bool Nimbrel::ReadShownFile(const QString& path, QByteArray* bytes,
                            bool* missing, QString* error) {
  QString reason;
  const SeenFile now = ReadFileNow(path, &reason);
  seenFiles_[path] = now;
  *missing = now.state == SeenFile::State::kMissing;
  error->clear();
  if (now.state == SeenFile::State::kRead) {
    *bytes = now.bytes;
    return true;
  }
  *error = ReadFailedText(path, reason);
  return false;
}

FileEditReport Nimbrel::EditShownFile(const QString& path,
                                      const EditStepOf& step,
                                      const QString& consequence,
                                      bool by_user) {
  const auto found = seenFiles_.find(path);
  const SeenFile* seen = found != seenFiles_.end() ? &found->second : nullptr;
  const FileEditReport report =
      editFile_ ? editFile_(path, step, seen) : EditFile(path, step, seen);
  const bool changed_by_save =
      report.result == FileEditResult::kNotSaved && report.save.file_changed;
  if (changed_by_save) {
    seenFiles_.erase(path);
  } else if (report.now.state != SeenFile::State::kUnknown) {
    seenFiles_[path] = report.now;
  }
  TellEditOutcome(path, report, consequence, by_user);
  return report;
}

void Nimbrel::TellEditOutcome(const QString& path, const FileEditReport& report,
                              const QString& consequence, bool by_user) {
  if (!report.left_beside.empty()) {
    AddLogLine(LeftBesideText(path, report.left_beside));
  }
  switch (report.result) {
    case FileEditResult::kSaved:
    case FileEditResult::kNotSaved: {
      const bool saved = report.result == FileEditResult::kSaved;
      TellSaveOutcome(path, report.save, saved, report.was_there, consequence,
                      by_user);
      if (saved && report.differed) AddLogLine(FileChangedElsewhereText(path));
      return;
    }
    case FileEditResult::kNotRead:
    case FileEditResult::kNotApplicable:
      break;
  }
  // A change that found nothing left to undo has nothing to tell.
  if (report.problem.isEmpty()) return;
  const QString full_stop = QString::fromUtf8("。");
  const QString message =
      report.problem + (report.problem.endsWith(full_stop) ? "" : full_stop) +
      (consequence.isEmpty() ? QString::fromUtf8(kEditNotSavedSentence)
                             : consequence);
  // As for a failed save: without a consequence, the box comes once until
  // the file is saved again.
  const auto told = failedSaves_.find(path);
  const bool told_before =
      told != failedSaves_.end() && told->second == message;
  failedSaves_[path] = message;
  if (told_before && consequence.isEmpty() && !by_user) {
    AddLogLine(message);
  } else {
    TellAndLog(message);
  }
}

FileEditResult Nimbrel::EditProjectFile(const ProjectTreeChange& change,
                                        const QString& consequence,
                                        bool by_user) {
  const QString path = ProjectFilePathOfFolder(ProjectFolder());
  FileChange<std::vector<ProjectTreeEntry>> edit;
  // The project file is there while the project is open.
  edit.parse =
      ParseOfExistingFile<std::vector<ProjectTreeEntry>>(ParseProjectFile);
  edit.apply = change;
  edit.text = ProjectFileText;
  ChangedStates<std::vector<ProjectTreeEntry>> states;
  const FileEditReport report =
      EditShownFile(path, StepOfChange(edit, &states), consequence, by_user);
  FileView<std::vector<ProjectTreeEntry>> tree;
  tree.show = [this](const std::vector<ProjectTreeEntry>& entries) {
    ShowProjectTree(entries);
  };
  // After a failed save the tree keeps what the window means to save, for
  // the next save that succeeds.
  tree.after_failed_save = AfterFailedSave::kKeepShown;
  ShowAfterEdit(report, states, tree);
  return report.result;
}

bool Nimbrel::ReadProjectTreeNow(std::vector<ProjectTreeEntry>* entries,
                                 const QString& consequence) {
  QString error;
  if (ShowProjectTreeNow(entries, &error)) return true;
  const QString full_stop = QString::fromUtf8("。");
  TellAndLog(error + (error.endsWith(full_stop) ? "" : full_stop) +
             consequence);
  return false;
}

bool Nimbrel::ShowProjectTreeNow(std::vector<ProjectTreeEntry>* entries,
                                 QString* error) {
  const QString path = ProjectFilePathOfFolder(ProjectFolder());
  const auto seen = seenFiles_.find(path);
  const SeenFile before = seen != seenFiles_.end() ? seen->second : SeenFile();
  if (!ReadProjectTree(entries, error)) return false;
  // As an edit says it: what the tree showed was not what the file held.
  if (before.state == SeenFile::State::kRead && !(seenFiles_[path] == before)) {
    AddLogLine(FileChangedSinceReadText(path));
  }
  ShowProjectTree(*entries);
  return true;
}

QTreeWidgetItem* Nimbrel::ReconItemOfNumber(int number) const {
  for (int k = 1; k < ui_.treeWidget->topLevelItemCount(); ++k) {
    QTreeWidgetItem* item = ui_.treeWidget->topLevelItem(k);
    if (ReconNumberOfItem(item) == number) return item;
  }
  return nullptr;
}

void Nimbrel::ShowProjectTree(const std::vector<ProjectTreeEntry>& entries) {
  QTreeWidget* tree = ui_.treeWidget;
  if (tree->topLevelItemCount() == 0 || entries.empty()) return;
  const QTreeWidgetItem* current_top = SelectedReconItem();
  const int current_number =
      current_top == nullptr ||
              tree->indexOfTopLevelItem(
                  const_cast<QTreeWidgetItem*>(current_top)) == 0
          ? 0
          : ReconNumberOfItem(current_top);
  const int recon_of_page =
      currentRecon_ > 0 ? ReconNumberOfItem(tree->topLevelItem(currentRecon_))
                        : currentRecon_;
  bool current_removed = false;
  {
    // The items that stay keep their identity (and selection); the window
    // reacts to the selection once the tree is whole.
    const QSignalBlocker blocker(tree);
    for (size_t k = 1; k < entries.size(); ++k) {
      const int index = static_cast<int>(k);
      QTreeWidgetItem* item = ReconItemOfNumber(entries[k].number);
      if (item == nullptr) {
        item = new QTreeWidgetItem(QStringList(
            QString::fromUtf8(kReconTextFormat).arg(entries[k].number)));
        tree->insertTopLevelItem(index, item);
      } else if (tree->indexOfTopLevelItem(item) != index) {
        tree->takeTopLevelItem(tree->indexOfTopLevelItem(item));
        tree->insertTopLevelItem(index, item);
      }
      // Steps of the same values keep their texts: a step made at the start
      // of a run reads otherwise than one read from the file.
      if (!SameSteps(StepItemsOf(item), entries[k].steps)) {
        ReadStepItems(entries[k].steps, item);
      }
      item->setExpanded(true);
    }
    while (tree->topLevelItemCount() > static_cast<int>(entries.size())) {
      QTreeWidgetItem* gone =
          tree->takeTopLevelItem(static_cast<int>(entries.size()));
      if (ReconNumberOfItem(gone) == current_number) current_removed = true;
      if (contextItem_ == gone) contextItem_ = nullptr;
      delete gone;
    }
    if (current_removed) tree->setCurrentItem(tree->topLevelItem(0));
  }
  if (recon_of_page > 0) {
    const QTreeWidgetItem* item = ReconItemOfNumber(recon_of_page);
    currentRecon_ =
        item != nullptr
            ? tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item))
            : -1;
  }
  if (job_ != nullptr) return;
  if (current_removed) {
    HandleTreeSelectionChanged(1);
  } else {
    UpdateProductButtons();
  }
}

bool Nimbrel::ShowPhotoRows(const std::vector<PhotoRow>& rows) {
  const std::vector<PhotoRow> shown = PhotoTableRows();
  bool same_photos = shown.size() == rows.size();
  for (size_t r = 0; same_photos && r < rows.size(); ++r) {
    same_photos = shown[r][kPhotoPath] == rows[r][kPhotoPath];
  }
  if (same_photos) {
    // The cells change in the table's own change notification: they must
    // not be taken for edits, nor be saved again.
    const QScopedValueRollback<bool> restoring(updatingUserFocal_, true);
    for (size_t r = 0; r < rows.size(); ++r) {
      for (int c = 0; c < kPhotoColumnCount; ++c) {
        QStandardItem* cell = photoModel_->item(static_cast<int>(r), c);
        if (cell == nullptr) {
          photoModel_->setItem(static_cast<int>(r), c,
                               new QStandardItem(rows[r][c]));
        } else if (cell->text() != rows[r][c]) {
          cell->setText(rows[r][c]);
        }
      }
    }
  } else {
    photoModel_->removeRows(0, photoModel_->rowCount());
    for (const PhotoRow& row : rows) AppendPhotoRow(row);
  }
  LockPhotoTableColumns();
  if (AddBoxItems(GroupCamerasOfRows(rows)) != AddBoxTexts()) RebuildGroups();
  return !same_photos;
}

QStringList Nimbrel::AddBoxTexts() const {
  QStringList items;
  for (int i = 0; i < ui_.comboBox_Add->count(); ++i) {
    items << ui_.comboBox_Add->itemText(i);
  }
  return items;
}

bool Nimbrel::PhotoSetReconGone(const QString& consequence) {
  return ShownReconGone(PhotoTableReconNumber(), consequence);
}

bool Nimbrel::ShownReconGone(int number, const QString& consequence) {
  if (number <= 0) return false;
  std::vector<ProjectTreeEntry> entries;
  QString error;
  // Unread, 工程.prj cannot say: the edit then goes by the reconstruction's
  // own file, which it does not make again.
  if (!ReadProjectTree(&entries, &error) ||
      FindRecon(entries, number) != nullptr) {
    return false;
  }
  TellAndLog(ReconGoneText(number, ProjectFilePathOfFolder(ProjectFolder())) +
             QString::fromUtf8("。") +
             (consequence.isEmpty() ? QString::fromUtf8(kEditNotSavedSentence)
                                    : consequence));
  ShowProjectTree(entries);
  return true;
}

bool Nimbrel::EditPhotoSet(const PhotoSetChange& change,
                           const QStringList& selected_paths,
                           const QString& consequence) {
  // A deleted reconstruction's photo set is no set to change.
  if (PhotoSetReconGone(consequence)) return false;
  const QString path = PhotoTableFilePath();
  FileChange<std::vector<PhotoRow>> edit;
  const bool reconstruction = PhotoTableReconNumber() > 0;
  edit.parse = [reconstruction](const QByteArray* bytes,
                                std::vector<PhotoRow>* rows, QString* reason) {
    return ParsePhotoSet(bytes, reconstruction, rows, reason);
  };
  edit.apply = change;
  edit.text = EngineInputFileText;
  ChangedStates<std::vector<PhotoRow>> states;
  const FileEditReport report = EditShownFile(path, StepOfChange(edit, &states),
                                              consequence, /*by_user=*/true);
  // A run takes the photographs, groups and focal lengths that the file
  // holds: after a failed save the table shows those.
  bool shown_anew = false;
  FileView<std::vector<PhotoRow>> table;
  table.show = [&](const std::vector<PhotoRow>& rows) {
    shown_anew = ShowPhotoRows(rows);
  };
  table.show_file_now = [&] {
    shown_anew = ReadEngineInputFile(PhotoTableReconNumber());
    if (shown_anew) RebuildGroups();
  };
  ShowAfterEdit(report, states, table);
  // A table shown anew has lost the selection: the photographs are
  // selected again for the edit to be made once more.
  if (shown_anew) SelectPhotoRows(selected_paths);
  return report.result == FileEditResult::kSaved;
}

}  // namespace zephal
