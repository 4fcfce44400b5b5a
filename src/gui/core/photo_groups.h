#ifndef ZEPHAL_GUI_CORE_PHOTO_GROUPS_H_
#define ZEPHAL_GUI_CORE_PHOTO_GROUPS_H_

// The groups of the photo table: one camera per group, taken from the
// group's first row. Group numbers start at 1 and are never renumbered; the
// group combo boxes list them in ascending order, the add box followed by
// the new-group item.

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "gui/core/engine_input_file.h"
#include "gui/core/group_camera.h"

namespace zephal {

// The last item of the add box: "put the photographs into a new group".
extern const char kNewGroupItem[];

// Two focal lengths in pixels closer than this belong to one camera.
constexpr double kGroupFocalTolerance = 0.03;

// The group number of a group text (GroupNumberOfText), held below the
// largest int so that one more is still a number; -1 for ungrouped texts.
int GroupNumberOf(const QString& text);

// "未分组" for a negative number, else the number followed by "组".
QString GroupText(int group);

// The camera of a row: width, height, focal length (column 3) and model.
GroupCamera GroupCameraOfRow(const PhotoRow& row);

// The camera of every group, from its first row in table order; rows
// without a group number are skipped.
std::map<int, GroupCamera> GroupCamerasOfRows(
    const std::vector<PhotoRow>& rows);

// The items of the two combo boxes for the groups.
QStringList AddBoxItems(const std::map<int, GroupCamera>& groups);
QStringList DeleteBoxItems(const std::map<int, GroupCamera>& groups);

// What the add box chooses: a new group when it holds only the new-group
// item or that item is current.
bool AddBoxChoosesNewGroup(const QStringList& items, int current);
// The group it fills: 1 when it holds only the new-group item, one more
// than the highest group when that item is current, else the current
// item's group.
int AddBoxTargetGroup(const QStringList& items, int current);

// The selected rows (in selection order) that join `group`. Only ungrouped
// rows are considered. A new group takes the rows of the first considered
// row's size; an existing group (null when unknown: none) the rows of its
// size whose focal length is within kGroupFocalTolerance of its own.
std::vector<int> RowsJoiningGroup(const std::vector<PhotoRow>& rows,
                                  const std::vector<int>& selected,
                                  bool new_group, const GroupCamera* group);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_PHOTO_GROUPS_H_
