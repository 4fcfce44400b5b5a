// Photographs of the project and their groups: import, the photo table, the
// group combo boxes and the context menu of the project tree.

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSet>
#include <QStandardItemModel>
#include <QTreeWidgetItem>
#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "gui/core/app_values.h"
#include "gui/core/engine_input_file.h"
#include "gui/core/left_out_photos.h"
#include "gui/core/photo_groups.h"
#include "gui/core/photo_import.h"
#include "gui/core/photo_set_edits.h"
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
  // The photographs are read before the file: the edit holds the file's
  // lock from its read to its save, and another window's save waits for
  // it. One the file gained since is read when the edit meets it.
  struct Read {
    bool is_photo = false;
    PhotoFacts facts;
    QString reason;
  };
  std::map<QString, Read> reads;
  const auto read_once = [&reads](const QString& path, PhotoFacts* facts,
                                  QString* reason) {
    auto known = reads.find(path);
    if (known == reads.end()) {
      Read read;
      read.is_photo = ReadPhotoFacts(path, &read.facts, &read.reason);
      known = reads.emplace(path, read).first;
    }
    *facts = known->second.facts;
    *reason = known->second.reason;
    return known->second.is_photo;
  };
  QSet<QString> shown;
  for (const PhotoRow& row : PhotoTableRows()) shown.insert(row[kPhotoPath]);
  PhotoFacts ignored_facts;
  QString ignored_reason;
  for (const QString& path : paths) {
    if (!shown.contains(path)) read_once(path, &ignored_facts, &ignored_reason);
  }
  // The row number is the photo index the engine uses: it follows the file
  // names.
  ui_.tableView->horizontalHeader()->setSortIndicator(kPhotoName,
                                                      Qt::AscendingOrder);
  PhotoImport import;
  EditPhotoSet(
      [&](std::vector<PhotoRow>* rows, QString*) {
        import = ImportIntoRows(paths, read_once, rows);
        return true;
      },
      selected);
  // Each photograph left out is named with its reason, all in one box.
  if (import.left_out.empty()) return;
  for (const LeftOutPhoto& photo : import.left_out) {
    AddLogLine(LeftOutPhotoLogLine(photo));
  }
  dialogs_->Information(this, LeftOutPhotosBoxText(import.left_out));
}

void Nimbrel::DeletePhotos() {
  const QStringList selected = SelectedPhotoPaths();
  if (selected.isEmpty()) return;
  const QString path = PhotoTableFilePath();
  EditPhotoSet(
      [&](std::vector<PhotoRow>* rows, QString* why) {
        return RemovePhotoRows(selected, path, rows, why);
      },
      selected);
}

void Nimbrel::AddGroup() {
  if (ui_.comboBox_Add->currentText().isEmpty()) return;
  if (ui_.tableView->selectionModel() == nullptr) return;
  const QStringList items = AddBoxTexts();
  const int current = ui_.comboBox_Add->currentIndex();
  GroupChoice choice;
  choice.new_group = AddBoxChoosesNewGroup(items, current);
  choice.group = AddBoxTargetGroup(items, current);
  // The group the window shows, not another under its name.
  if (!choice.new_group) {
    choice.members = GroupMembers(PhotoTableRows(), GroupText(choice.group));
  }
  // In the order of their selection.
  const QStringList selected = SelectedPhotoPaths();
  const QString path = PhotoTableFilePath();
  EditPhotoSet(
      [&](std::vector<PhotoRow>* rows, QString* why) {
        return JoinGroup(selected, choice, path, rows, why);
      },
      selected);
}

void Nimbrel::DeleteGroup() {
  const QString group = ui_.comboBox_Del->currentText();
  if (group.isEmpty()) return;
  const QString path = PhotoTableFilePath();
  // The group the window shows, not another under its name.
  const QStringList members = GroupMembers(PhotoTableRows(), group);
  EditPhotoSet(
      [&](std::vector<PhotoRow>* rows, QString* why) {
        return Ungroup(group, members, path, rows, why);
      },
      SelectedPhotoPaths());
}

void Nimbrel::DeleteAllGroups() {
  EditPhotoSet(
      [](std::vector<PhotoRow>* rows, QString*) {
        UngroupAll(rows);
        return true;
      },
      SelectedPhotoPaths());
}

void Nimbrel::RebuildGroups() {
  groupCameras_ = GroupCamerasOfRows(PhotoTableRows());
  ui_.comboBox_Add->clear();
  ui_.comboBox_Del->clear();
  ui_.comboBox_Add->addItems(AddBoxItems(groupCameras_));
  ui_.comboBox_Del->addItems(DeleteBoxItems(groupCameras_));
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
  // The table's own updates report their changes too; those change nothing
  // further.
  if (topLeft.column() != kPhotoUserFocal || updatingUserFocal_) return;
  const int changed = topLeft.row();
  const QString photo = CellText(photoModel_, changed, kPhotoPath);
  const QString focal = CellText(photoModel_, changed, kPhotoUserFocal);
  const QString path = PhotoTableFilePath();
  // The focal length goes to the photograph's group as the file holds it
  // now (an ungrouped photograph's own is written too: the engine gives it
  // a camera of its own), and the table then shows the file's; after a
  // failed save that is the focal length a run takes.
  EditPhotoSet(
      [&](std::vector<PhotoRow>* rows, QString* why) {
        return SetUserFocal(photo, focal, path, rows, why);
      },
      SelectedPhotoPaths());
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
