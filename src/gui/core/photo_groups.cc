/*
 * Derives the group combo-box contents and group membership from the photo table's text cells.
 * GroupNumberOf turns a group text into a number and GroupText turns it back. GroupCamerasOfRows
 * keeps the first row's camera for each group number, the box items follow that map's ascending
 * order, and the add box's current index picks the target group. RowsJoiningGroup then filters the
 * selected rows against that group's camera, or for a new group against the first eligible row.
 */
#include "gui/core/photo_groups.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "gui/core/app_values.h"

namespace zephal {

const char kNewGroupItem[] = "新建分组";

int GroupNumberOf(const QString& text) {
  // Clamped to INT_MAX - 1 so that the + 1 in AddBoxTargetGroup cannot overflow; negative results
  // pass through unchanged.
  return static_cast<int>(
      std::min<long long>(GroupNumberOfText(text), INT_MAX - 1));
}

QString GroupText(const int group) {
  if (group < 0) return QString::fromUtf8(kUngroupedLabel);
  return QString::number(group) + QString::fromUtf8(kGroupSuffix);
}

GroupCamera GroupCameraOfRow(const PhotoRow& row) {
  GroupCamera camera;
  camera.width = row[kPhotoWidth].toInt();
  camera.height = row[kPhotoHeight].toInt();
  camera.focal_length = row[kPhotoPriorFocal].toDouble();
  camera.model = row[kPhotoCamera];
  return camera;
}

std::map<int, GroupCamera> GroupCamerasOfRows(
    const std::vector<PhotoRow>& rows) {
  std::map<int, GroupCamera> groups;
  for (const PhotoRow& row : rows) {
    const int group = GroupNumberOf(row[kPhotoGroup]);
    // An empty or digits-only cell has no group either.
    if (group < 0) continue;
    // emplace keeps an existing key, so the first row of each group in table order wins.
    groups.emplace(group, GroupCameraOfRow(row));
  }
  return groups;
}

QStringList DeleteBoxItems(const std::map<int, GroupCamera>& groups) {
  QStringList items;
  // std::map iterates keys in ascending order, so the items come out as 1, 3 and so on.
  for (const auto& entry : groups) items << GroupText(entry.first);
  return items;
}

QStringList AddBoxItems(const std::map<int, GroupCamera>& groups) {
  // The new-group item is always last, and both AddBox functions rely on that.
  return DeleteBoxItems(groups) << QString::fromUtf8(kNewGroupItem);
}

bool AddBoxChoosesNewGroup(const QStringList& items, const int current) {
  return items.size() == 1 || current == items.size() - 1;
}

int AddBoxTargetGroup(const QStringList& items, const int current) {
  if (items.size() == 1) return 1;
  if (current == items.size() - 1) {
    // Items ascend, so the one before the new-group item holds the highest group. With items 1, 3
    // and the new-group item and current 2, the result is 3 + 1 = 4, not the free 2.
    return GroupNumberOf(items.at(current - 1)) + 1;
  }
  // value() gives an empty string for an out-of-range index, and GroupNumberOf maps that to -1.
  return GroupNumberOf(items.value(current));
}

std::vector<int> RowsJoiningGroup(const std::vector<PhotoRow>& rows,
                                  const std::vector<int>& selected,
                                  const bool new_group,
                                  const GroupCamera* group) {
  std::vector<int> joining;
  // An existing group's camera is fixed here; for a new group the reference stays null until the
  // first eligible row.
  const GroupCamera* reference = new_group ? nullptr : group;
  GroupCamera first;
  for (const int r : selected) {
    // Out-of-range selections are dropped.
    if (r < 0 || r >= static_cast<int>(rows.size())) continue;
    const PhotoRow& row = rows[r];
    // Only the exact ungrouped label qualifies; a row with an empty group cell is not considered.
    if (row[kPhotoGroup] != QString::fromUtf8(kUngroupedLabel)) continue;
    const GroupCamera camera = GroupCameraOfRow(row);
    if (new_group && reference == nullptr) {
      // The first considered row fixes the size of the new group.
      first = camera;
      // first lives outside the loop, so the pointer stays valid for the later rows.
      reference = &first;
    } else if (reference == nullptr || camera.width != reference->width ||
               camera.height != reference->height ||
               (!new_group &&
                !(std::fabs(camera.focal_length - reference->focal_length) <
                  kGroupFocalTolerance))) {
      continue;
    }
    joining.push_back(r);
  }
  return joining;
}

}  // namespace zephal
