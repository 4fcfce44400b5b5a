// Photographs of the project and their groups: import, the photo table, the
// group combo boxes and the context menu of the project tree.

#include "gui/nimbrel.h"

namespace zephal {

void Nimbrel::AddPhotos() {}

void Nimbrel::AddPhotosDir() {}

void Nimbrel::DeletePhotos() {}

void Nimbrel::AddGroup() {}

void Nimbrel::DeleteGroup() {}

void Nimbrel::DeleteAllGroups() {}

void Nimbrel::RebuildGroups() {
  ui_.comboBox_Add->clear();
  ui_.comboBox_Del->clear();
  groupCameras_.clear();
}

void Nimbrel::UpdateUserFocal(const QModelIndex&, const QModelIndex&) {}

void Nimbrel::TreeLeftRightClicked(QTreeWidgetItem*, int) {}

}  // namespace zephal
