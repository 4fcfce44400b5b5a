/*
 * Applies each change the window asks for to rows freshly read from the engine input file.
 * Photographs are identified by path and groups by number or group text, so work done since by
 * other windows is kept. Each edit first checks that what it names is still there: GroupAsShown
 * compares a group's current members with those the window shows, and RowsOfPaths finds
 * photographs by path. A failed check returns false with a message naming the file before any row
 * is changed.
 */
#include "gui/core/photo_set_edits.h"

#include <glog/logging.h>

#include <QDir>
#include <algorithm>
#include <map>

#include "gui/core/file_edit.h"
#include "gui/core/group_camera.h"
#include "gui/core/photo_groups.h"

namespace zephal {
namespace {

// Why a change of photographs does not apply: none of them is in the file.
QString PhotosGoneText(const QStringList& photos, const QString& path) {
  // Names only the first photograph, by its file name; the file path is shown with native
  // separators.
  return QString::fromUtf8("照片“%1”已不在文件“%2”中：它已被其他窗口或程序删除")
      .arg(FileNameOfPath(photos.value(0)), QDir::toNativeSeparators(path));
}

// Why a change of a group does not apply: the file no longer has the group
// of text `group`.
QString GroupGoneText(const QString& group, const QString& path) {
  return QString::fromUtf8("分组“%1”已不在文件“%2”中：它已被其他窗口或程序解除")
      .arg(group, QDir::toNativeSeparators(path));
}

// Why a change of a group does not apply: the group of text `group` in the
// file holds other photographs than the window shows in it.
QString GroupChangedText(const QString& group, const QString& path) {
  return QString::fromUtf8(
             "文件“%2”中的分组“%1”已不是窗口显示的那些照片：它已被其他窗口或"
             "程序改动，或者解除后又有新的分组使用了这个名称")
      .arg(group, QDir::toNativeSeparators(path));
}

// Whether the group of text `group` in `rows` is the one the window shows
// holding `members`; false with why.
bool GroupAsShown(const std::vector<PhotoRow>& rows, const QString& group,
                  const QStringList& members, const QString& path,
                  QString* why) {
  // Membership is by exact group text, as GroupMembers reads it; no rows means the group was
  // dissolved.
  QStringList now = GroupMembers(rows, group);
  if (now.isEmpty()) {
    *why = GroupGoneText(group, path);
    return false;
  }
  // Sorted copies make the comparison ignore order but not count: {"/p/p1", "/p/p0"} equals the
  // file's p0, p1, while an extra "/p/p7" fails.
  QStringList shown = members;
  now.sort();
  shown.sort();
  if (now != shown) {
    *why = GroupChangedText(group, path);
    return false;
  }
  return true;
}

// The row indices of `paths` in the rows, in the order of `paths`.
std::vector<int> RowsOfPaths(const QStringList& paths,
                             const std::vector<PhotoRow>& rows) {
  // Each path yields all its row indices or none; a path named twice yields its rows twice.
  std::vector<int> found;
  for (const QString& photo : paths) {
    for (size_t r = 0; r < rows.size(); ++r) {
      if (rows[r][kPhotoPath] == photo) found.push_back(static_cast<int>(r));
    }
  }
  return found;
}

}  // namespace

bool ParsePhotoSet(const QByteArray* bytes, bool reconstruction,
                   std::vector<PhotoRow>* rows, QString* reason) {
  // With bytes the parse alone decides; `reconstruction` matters only without them.
  if (bytes != nullptr) return ParseEngineInputFile(*bytes, rows, reason);
  // Without a file a reconstruction fails and leaves `rows` as given.
  if (reconstruction) {
    *reason = NoFileThereReason();
    return false;
  }
  // A project without a file reads as empty, replacing whatever `rows` held.
  rows->clear();
  return true;
}

QStringList GroupMembers(const std::vector<PhotoRow>& rows,
                         const QString& group) {
  QStringList members;
  for (const PhotoRow& row : rows) {
    // Exact text match; members come in the order of the rows.
    if (row[kPhotoGroup] == group) members << row[kPhotoPath];
  }
  return members;
}

PhotoImport ImportIntoRows(const QStringList& paths,
                           const PhotoFactsReader& read,
                           std::vector<PhotoRow>* rows) {
  CHECK_NOTNULL(rows);
  // Groups are rebuilt from the rows as the file holds them, so a group another window made counts
  // both for matching and for the next number.
  std::map<int, GroupCamera> groups = GroupCamerasOfRows(*rows);
  const PhotoImport import = ImportPhotoRows(paths, read, rows, &groups);
  // Stable, so rows with equal names keep their relative order; new rows land by name among the
  // old, e.g. b5 between a3 and p0.
  std::stable_sort(rows->begin(), rows->end(),
                   [](const PhotoRow& a, const PhotoRow& b) {
                     return a[kPhotoName] < b[kPhotoName];
                   });
  return import;
}

bool RemovePhotoRows(const QStringList& paths, const QString& path,
                     std::vector<PhotoRow>* rows, QString* why) {
  CHECK_NOTNULL(rows);
  // remove_if keeps the order of the kept rows; paths already gone are ignored as long as one of
  // them is still there.
  const auto removed = std::remove_if(
      rows->begin(), rows->end(),
      [&](const PhotoRow& row) { return paths.contains(row[kPhotoPath]); });
  // Only when nothing matched is it an error, and in that case no row was removed.
  if (removed == rows->end()) {
    *why = PhotosGoneText(paths, path);
    return false;
  }
  rows->erase(removed, rows->end());
  return true;
}

bool JoinGroup(const QStringList& paths, const GroupChoice& choice,
               const QString& path, std::vector<PhotoRow>* rows, QString* why) {
  CHECK_NOTNULL(rows);
  const std::map<int, GroupCamera> groups = GroupCamerasOfRows(*rows);
  // choice.group is ignored for a new group: with groups 1 and 3 in the file, a new group is 4
  // whatever number the window chose.
  int group = choice.group;
  const GroupCamera* camera = nullptr;
  if (choice.new_group) {
    group = groups.empty() ? 1 : groups.rbegin()->first + 1;
  } else {
    const auto found = groups.find(group);
    // The number must still have a camera among the file's groups before its members are compared.
    if (found == groups.end()) {
      *why = GroupGoneText(GroupText(group), path);
      return false;
    }
    if (!GroupAsShown(*rows, GroupText(group), choice.members, path, why)) {
      return false;
    }
    // Stays null for a new group; an existing group passes its camera to RowsJoiningGroup.
    camera = &found->second;
  }
  const std::vector<int> selected = RowsOfPaths(paths, *rows);
  // An empty `paths` is not reported as gone.
  if (selected.empty() && !paths.isEmpty()) {
    *why = PhotosGoneText(paths, path);
    return false;
  }
  // Only the rows RowsJoiningGroup returns get the group's text.
  for (const int r :
       RowsJoiningGroup(*rows, selected, choice.new_group, camera)) {
    (*rows)[static_cast<size_t>(r)][kPhotoGroup] = GroupText(group);
  }
  return true;
}

bool Ungroup(const QString& group, const QStringList& members,
             const QString& path, std::vector<PhotoRow>* rows, QString* why) {
  CHECK_NOTNULL(rows);
  if (!GroupAsShown(*rows, group, members, path, why)) return false;
  for (PhotoRow& row : *rows) {
    // GroupText(-1) is the ungrouped text.
    if (row[kPhotoGroup] == group) row[kPhotoGroup] = GroupText(-1);
  }
  return true;
}

void UngroupAll(std::vector<PhotoRow>* rows) {
  CHECK_NOTNULL(rows);
  // No check is made, so groups made by other windows are dissolved too.
  for (PhotoRow& row : *rows) row[kPhotoGroup] = GroupText(-1);
}

bool SetUserFocal(const QString& photo, const QString& focal,
                  const QString& path, std::vector<PhotoRow>* rows,
                  QString* why) {
  CHECK_NOTNULL(rows);
  const std::vector<int> found = RowsOfPaths({photo}, *rows);
  if (found.empty()) {
    *why = PhotosGoneText({photo}, path);
    return false;
  }
  // An ungrouped photograph has a camera of its own.
  const QString group =
      (*rows)[static_cast<size_t>(found.front())][kPhotoGroup];
  // A negative number means ungrouped; then only the rows of this path change.
  const bool grouped = GroupNumberOf(group) >= 0;
  for (PhotoRow& row : *rows) {
    if (row[kPhotoPath] == photo || (grouped && row[kPhotoGroup] == group)) {
      // The text is stored as given, with no reformatting: "2900" stays "2900".
      row[kPhotoUserFocal] = focal;
    }
  }
  return true;
}

}  // namespace zephal
