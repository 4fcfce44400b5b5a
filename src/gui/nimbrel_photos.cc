// Photographs of the project and their groups: import, the photo table, the
// group combo boxes and the context menu of the project tree.

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScopedValueRollback>
#include <QStandardItemModel>
#include <QTreeWidgetItem>
#include <algorithm>
#include <functional>

#include "gui/core/app_values.h"
#include "gui/core/engine_input_file.h"
#include "gui/core/photo_groups.h"
#include "gui/core/photo_import.h"
#include "gui/nimbrel.h"
#include "gui/user_dialogs.h"

namespace zephal {
namespace {

const char kPhotoDialogCaption[] = "Browse Photos";
// Qt separates the patterns of a filter by blanks.
const char kPhotoDialogFilter[] =
    "图片 (*.bmp *.jpg *.jpeg *.tiff *.tif *.png)";

QString CellText(const QStandardItemModel* model, int row, int column) {
  const QStandardItem* cell = model->item(row, column);
  return cell != nullptr ? cell->text() : QString();
}

void SetCellText(QStandardItemModel* model, int row, int column,
                 const QString& text) {
  QStandardItem* cell = model->item(row, column);
  if (cell == nullptr) {
    model->setItem(row, column, new QStandardItem(text));
  } else if (cell->text() != text) {
    cell->setText(text);
  }
}

}  // namespace

QString Nimbrel::PhotoDialogFolder() const {
  return lastPhotoFolder_.isEmpty() ? defaultRootDir_ : lastPhotoFolder_;
}

void Nimbrel::AddPhotos() {
  const QStringList paths =
      dialogs_->OpenFileNames(this, tr(kPhotoDialogCaption),
                              PhotoDialogFolder(), tr(kPhotoDialogFilter));
  if (paths.isEmpty()) return;
  lastPhotoFolder_ = QFileInfo(paths.first()).absolutePath();
  ImportPhotos(paths);
}

void Nimbrel::AddPhotosDir() {
  const QString folder = dialogs_->ExistingDirectory(
      this, tr(kPhotoDialogCaption), PhotoDialogFolder());
  if (folder.isEmpty()) return;
  lastPhotoFolder_ = folder;
  QStringList paths;
  CollectPhotoFiles(folder, &paths, ui_.checkBox->isChecked());
  ImportPhotos(paths);
}

void Nimbrel::ImportPhotos(const QStringList& paths) {
  if (paths.isEmpty()) return;
  const QStringList selected = SelectedPhotoPaths();
  std::vector<PhotoRow> rows = PhotoTableRows();
  const size_t old_row_count = rows.size();
  const PhotoImport import =
      ImportPhotoRows(paths, ReadPhotoFacts, &rows, &groupCameras_);
  if (import.added > 0 && ui_.comboBox_Add->count() == 0) {
    ui_.comboBox_Add->addItem(QString::fromUtf8(kNewGroupItem));
  }
  for (const int group : import.new_groups) {
    // In number order, so the new-group item stays last.
    const int position = static_cast<int>(
        std::distance(groupCameras_.begin(), groupCameras_.lower_bound(group)));
    ui_.comboBox_Add->insertItem(position, GroupText(group));
    ui_.comboBox_Del->insertItem(position, GroupText(group));
  }
  for (size_t r = old_row_count; r < rows.size(); ++r) AppendPhotoRow(rows[r]);

  // The row number is the photo index the engine uses: it follows the file
  // names.
  ui_.tableView->horizontalHeader()->setSortIndicator(kPhotoName,
                                                      Qt::AscendingOrder);
  photoModel_->sort(kPhotoName, Qt::AscendingOrder);
  LockPhotoTableColumns();
  SavePhotoSetEdit(selected);
}

void Nimbrel::DeletePhotos() {
  const QItemSelectionModel* selection = ui_.tableView->selectionModel();
  if (selection == nullptr) return;
  const QStringList selected = SelectedPhotoPaths();
  std::vector<int> rows;
  for (const QModelIndex& index : selection->selectedRows(0)) {
    rows.push_back(index.row());
  }
  // Highest first, so that a removal does not shift the rows still to go.
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (const int row : rows) photoModel_->removeRow(row);
  RebuildGroups();
  SavePhotoSetEdit(selected);
}

void Nimbrel::AddGroup() {
  if (ui_.comboBox_Add->currentText().isEmpty()) return;
  const QItemSelectionModel* selection = ui_.tableView->selectionModel();
  if (selection == nullptr) return;
  QStringList items;
  for (int i = 0; i < ui_.comboBox_Add->count(); ++i) {
    items << ui_.comboBox_Add->itemText(i);
  }
  const int current = ui_.comboBox_Add->currentIndex();
  const int group = AddBoxTargetGroup(items, current);
  const auto camera = groupCameras_.find(group);
  std::vector<int> selected;
  for (const QModelIndex& index : selection->selectedRows(0)) {
    selected.push_back(index.row());
  }
  const std::vector<int> joining = RowsJoiningGroup(
      PhotoTableRows(), selected, AddBoxChoosesNewGroup(items, current),
      camera != groupCameras_.end() ? &camera->second : nullptr);
  for (const int row : joining) {
    SetCellText(photoModel_, row, kPhotoGroup, GroupText(group));
  }
  RebuildGroups();
  SavePhotoSetEdit(SelectedPhotoPaths());
}

void Nimbrel::DeleteGroup() {
  const QString group = ui_.comboBox_Del->currentText();
  if (group.isEmpty()) return;
  for (int r = 0; r < photoModel_->rowCount(); ++r) {
    if (CellText(photoModel_, r, kPhotoGroup) == group) {
      SetCellText(photoModel_, r, kPhotoGroup, GroupText(-1));
    }
  }
  RebuildGroups();
  SavePhotoSetEdit(SelectedPhotoPaths());
}

void Nimbrel::DeleteAllGroups() {
  for (int r = 0; r < photoModel_->rowCount(); ++r) {
    SetCellText(photoModel_, r, kPhotoGroup, GroupText(-1));
  }
  RebuildGroups();
  SavePhotoSetEdit(SelectedPhotoPaths());
}

void Nimbrel::RebuildGroups() {
  groupCameras_ = GroupCamerasOfRows(PhotoTableRows());
  ui_.comboBox_Add->clear();
  ui_.comboBox_Del->clear();
  ui_.comboBox_Add->addItems(AddBoxItems(groupCameras_));
  ui_.comboBox_Del->addItems(DeleteBoxItems(groupCameras_));
}

void Nimbrel::SavePhotoSetEdit(const QStringList& selected_paths) {
  // A run takes the photographs and groups that the file holds: after a
  // failed save the table shows those. Reading it again empties the
  // selection, which the user may want to act on once more.
  if (WriteEngineInputFile() || !ReadEngineInputFile(PhotoTableReconNumber())) {
    return;
  }
  RebuildGroups();
  SelectPhotoRows(selected_paths);
}

QStringList Nimbrel::SelectedPhotoPaths() const {
  QStringList paths;
  const QItemSelectionModel* selection = ui_.tableView->selectionModel();
  if (selection == nullptr) return paths;
  for (const QModelIndex& index : selection->selectedRows(kPhotoPath)) {
    paths << index.data().toString();
  }
  return paths;
}

void Nimbrel::SelectPhotoRows(const QStringList& paths) {
  QItemSelectionModel* selection = ui_.tableView->selectionModel();
  if (selection == nullptr) return;
  QMultiHash<QString, int> rows_of_path;
  for (int r = 0; r < photoModel_->rowCount(); ++r) {
    rows_of_path.insert(CellText(photoModel_, r, kPhotoPath), r);
  }
  selection->clearSelection();
  for (const QString& path : paths) {
    for (const int row : rows_of_path.values(path)) {
      selection->select(
          photoModel_->index(row, 0),
          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
}

void Nimbrel::UpdateUserFocal(const QModelIndex& topLeft,
                              const QModelIndex& /*bottomRight*/) {
  // The copies below report their own changes; those change nothing more.
  if (topLeft.column() != kPhotoUserFocal || updatingUserFocal_) return;
  const int changed = topLeft.row();
  const QString group = CellText(photoModel_, changed, kPhotoGroup);
  if (GroupNumberOf(group) >= 0) {
    const QString focal = CellText(photoModel_, changed, kPhotoUserFocal);
    updatingUserFocal_ = true;
    for (int r = 0; r < photoModel_->rowCount(); ++r) {
      if (CellText(photoModel_, r, kPhotoGroup) == group) {
        SetCellText(photoModel_, r, kPhotoUserFocal, focal);
      }
    }
    updatingUserFocal_ = false;
  }
  // An ungrouped photograph's own focal length is written too: the engine
  // gives it a camera of its own.
  // A run takes the focal length that the file holds: after a failed save
  // the table shows that one.
  if (!WriteEngineInputFile()) ShowStoredUserFocals();
}

void Nimbrel::ShowStoredUserFocals() {
  std::vector<PhotoRow> stored;
  if (!zephal::ReadEngineInputFile(PhotoTableFilePath(), &stored)) return;
  QHash<QString, QString> focal_of_path;
  for (const PhotoRow& row : stored) {
    if (!focal_of_path.contains(row[kPhotoPath])) {
      focal_of_path.insert(row[kPhotoPath], row[kPhotoUserFocal]);
    }
  }
  // The cells change in the table's own change notification: they must not
  // be taken for edits, nor be saved again.
  const QScopedValueRollback<bool> restoring(updatingUserFocal_, true);
  for (int r = 0; r < photoModel_->rowCount(); ++r) {
    const auto focal =
        focal_of_path.constFind(CellText(photoModel_, r, kPhotoPath));
    if (focal != focal_of_path.constEnd()) {
      SetCellText(photoModel_, r, kPhotoUserFocal, *focal);
    }
  }
}

void Nimbrel::TreeLeftRightClicked(QTreeWidgetItem* item, int /*column*/) {
  if (QGuiApplication::mouseButtons() != Qt::RightButton || item == nullptr) {
    return;
  }
  contextItem_ = item->parent() != nullptr ? item->parent() : item;
  QMenu menu;
  if (diagnosticMode_) menu.addAction(ui_.action_DisplayMatch);
  menu.addAction(ui_.action_deleterecon);
  dialogs_->ExecMenu(&menu, QCursor::pos());
}

}  // namespace zephal
