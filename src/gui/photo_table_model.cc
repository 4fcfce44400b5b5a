/*
 * Holds the photo table. For the user-focal column, setData checks edit and display text with
 * IsUserFocalText. Text it refuses goes to the callback, and setData returns false without storing
 * it. Every other column and role goes to QStandardItemModel.
 */
#include "gui/photo_table_model.h"

#include <utility>

#include "gui/core/engine_input_file.h"
#include "gui/core/user_focal.h"

namespace zephal {

PhotoTableModel::PhotoTableModel(QObject* parent, RefusalHandler on_refused)
    : QStandardItemModel(0, kPhotoColumnCount, parent),
      on_refused_(std::move(on_refused)) {}

bool PhotoTableModel::setData(const QModelIndex& index, const QVariant& value,
                              const int role) {
  const bool is_text = role == Qt::EditRole || role == Qt::DisplayRole;
  if (is_text && index.column() == kPhotoUserFocal &&
      !IsUserFocalText(value.toString())) {
    if (on_refused_) on_refused_(value.toString());
    return false;
  }
  return QStandardItemModel::setData(index, value, role);
}

}  // namespace zephal
