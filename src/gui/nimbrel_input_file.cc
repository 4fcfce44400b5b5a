// The engine input file of the project or of a reconstruction, written from
// and read into the photo table.

#include <QStandardItemModel>
#include <QTreeWidgetItem>

#include "gui/core/engine_input_file.h"
#include "gui/nimbrel.h"

namespace zephal {

int Nimbrel::PhotoTableReconNumber() const {
  if (currentRecon_ <= 0) return -1;
  const QTreeWidgetItem* item = ui_.treeWidget->topLevelItem(currentRecon_);
  return item != nullptr ? ReconNumberOfItem(item) : -1;
}

QString Nimbrel::PhotoTableFilePath() const {
  return EngineInputFilePath(ProjectFolder(), PhotoTableReconNumber());
}

bool Nimbrel::WriteEngineInputFile() {
  const QString path = PhotoTableFilePath();
  return CheckSave(path, [&](FileSave* save) {
    return zephal::WriteEngineInputFile(path, PhotoTableRows(), save);
  });
}

bool Nimbrel::ReadEngineInputFile(int recon_number) {
  std::vector<PhotoRow> rows;
  if (!zephal::ReadEngineInputFile(
          EngineInputFilePath(ProjectFolder(), recon_number), &rows)) {
    return false;
  }
  photoModel_->removeRows(0, photoModel_->rowCount());
  for (const PhotoRow& row : rows) AppendPhotoRow(row);
  LockPhotoTableColumns();
  return true;
}

std::vector<PhotoRow> Nimbrel::PhotoTableRows() const {
  std::vector<PhotoRow> rows;
  for (int r = 0; r < photoModel_->rowCount(); ++r) {
    PhotoRow row;
    for (int c = 0; c < kPhotoColumnCount; ++c) {
      const QStandardItem* cell = photoModel_->item(r, c);
      if (cell != nullptr) row[c] = cell->text();
    }
    rows.push_back(row);
  }
  return rows;
}

void Nimbrel::AppendPhotoRow(const PhotoRow& row) {
  QList<QStandardItem*> cells;
  for (const QString& text : row) cells << new QStandardItem(text);
  photoModel_->appendRow(cells);
}

void Nimbrel::LockPhotoTableColumns() {
  for (int r = 0; r < photoModel_->rowCount(); ++r) {
    for (int c = 0; c < photoModel_->columnCount(); ++c) {
      QStandardItem* cell = photoModel_->item(r, c);
      if (cell == nullptr || c == kPhotoUserFocal) continue;
      cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
    }
  }
}

}  // namespace zephal
