#ifndef ZEPHAL_GUI_CORE_PHOTO_SET_EDITS_H_
#define ZEPHAL_GUI_CORE_PHOTO_SET_EDITS_H_

// The changes the window makes to a photo set (the rows of an engine input
// file, 工程.xml or 工程%d.xml), each made on the rows the file holds at the
// moment of the change (gui/core/file_edit.h): a photograph is known by its
// path, a group by its number, so that a change made in a window that shows
// an older picture of the file keeps what others added, removed or grouped
// since. A change whose photographs or group are gone from the file does
// not apply; `why` then says so, naming the file at `path`.

#include <QString>
#include <QStringList>
#include <vector>

#include "gui/core/engine_input_file.h"
#include "gui/core/photo_import.h"

namespace zephal {

// The photo set of the bytes of an engine input file (null: no file is
// there), as ParseEngineInputFile reads them. The project's photo set
// without a file (a new project's) has no photographs; a reconstruction's
// (`reconstruction`) does not read without one: the reconstruction was
// deleted, or its file taken away, and an edit must not make it again as
// an empty set.
bool ParsePhotoSet(const QByteArray* bytes, bool reconstruction,
                   std::vector<PhotoRow>* rows, QString* reason);

// The photographs (paths) of the rows in the group of text `group`, in the
// order of the rows.
QStringList GroupMembers(const std::vector<PhotoRow>& rows,
                         const QString& group);

// Adds a row for each photograph of `paths` that the rows lack and `read`
// accepts (ImportPhotoRows, its groups found among those of the rows), and
// sorts the rows by file name, as the photo table shows them: the row
// number is the engine's photo index.
PhotoImport ImportIntoRows(const QStringList& paths,
                           const PhotoFactsReader& read,
                           std::vector<PhotoRow>* rows);

// Removes the rows of `paths`; false when none of them is in the rows.
bool RemovePhotoRows(const QStringList& paths, const QString& path,
                     std::vector<PhotoRow>* rows, QString* why);

// The group that the add box chooses: a new one (one more than the highest
// group of the rows), or group `group`, which the window shows holding the
// photographs `members`.
struct GroupChoice {
  bool new_group = true;
  int group = -1;
  QStringList members;
};

// Puts the photographs of `paths`, in that order, into the chosen group as
// far as RowsJoiningGroup lets them join it. False when the chosen group is
// no longer in the rows, holds other photographs than its `members` (it
// was changed, or dissolved and its name given to a new group), or none of
// the photographs is in the rows.
bool JoinGroup(const QStringList& paths, const GroupChoice& choice,
               const QString& path, std::vector<PhotoRow>* rows, QString* why);

// Takes every row of the group text `group` out of its group; false when
// no row is in that group any more, or its rows hold other photographs
// than `members`, those the window shows in it (it was changed, or
// dissolved and its name given to a new group).
bool Ungroup(const QString& group, const QStringList& members,
             const QString& path, std::vector<PhotoRow>* rows, QString* why);

// Takes every row out of its group.
void UngroupAll(std::vector<PhotoRow>* rows);

// Gives the photograph of `photo` the user focal length `focal`, and with it
// every row of the group it is in now (an ungrouped one alone); false when
// it is not in the rows.
bool SetUserFocal(const QString& photo, const QString& focal,
                  const QString& path, std::vector<PhotoRow>* rows,
                  QString* why);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_PHOTO_SET_EDITS_H_
