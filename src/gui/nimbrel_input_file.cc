// The engine input file of the project or of a reconstruction, read into
// the photo table (its edits are nimbrel_edits.cc's).

#include <QStandardItemModel>
#include <QTreeWidgetItem>

#include "gui/core/engine_input_file.h"
#include "gui/core/file_problems.h"
#include "gui/nimbrel.h"

namespace zephal {

// Gives -1 when no reconstruction is current (top-level item 0 or below) or the current index has
// no item; otherwise the number of that reconstruction's item.
int Nimbrel::PhotoTableReconNumber() const {
  if (currentRecon_ <= 0) return -1;
  const QTreeWidgetItem* item = ui_.treeWidget->topLevelItem(currentRecon_);
  return item != nullptr ? ReconNumberOfItem(item) : -1;
}

QString Nimbrel::PhotoTableFilePath() const {
  return EngineInputFilePath(ProjectFolder(), PhotoTableReconNumber());
}

// Replaces the photo table only when the file is both read and parsed, so any failure leaves the
// earlier rows shown; returns false with `error` empty for a missing file.
bool Nimbrel::ReadEngineInputFile(int recon_number, QString* error) {
  const QString path = EngineInputFilePath(ProjectFolder(), recon_number);
  QByteArray bytes;
  bool missing = false;
  QString why;
  std::vector<PhotoRow> rows;
  if (ReadShownFile(path, &bytes, &missing, &why)) {
    QString reason;
    if (ParseEngineInputFile(bytes, &rows, &reason)) {
      // Cleared first so that a second read does not append onto the rows of the last one.
      photoModel_->removeRows(0, photoModel_->rowCount());
      for (const PhotoRow& row : rows) AppendPhotoRow(row);
      LockPhotoTableColumns();
      return true;
    }
    // A file that reads but does not parse is recorded as unreadable in seenFiles_.
    seenFiles_[path] = SeenFile::Unreadable();
    why = ReadFailedText(path, reason);
  } else if (missing) {
    // No file is no photographs: nothing to tell.
    why.clear();
  }
  if (error != nullptr) *error = why;
  return false;
}

std::vector<PhotoRow> Nimbrel::PhotoTableRows() const {
  std::vector<PhotoRow> rows;
  for (int r = 0; r < photoModel_->rowCount(); ++r) {
    PhotoRow row;
    for (int c = 0; c < kPhotoColumnCount; ++c) {
      const QStandardItem* cell = photoModel_->item(r, c);
      // A missing cell leaves that column as PhotoRow's default.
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

// Run after the rows are appended, since it only touches existing cells; every column but the user
// focal becomes read-only.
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
