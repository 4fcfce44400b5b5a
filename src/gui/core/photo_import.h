#ifndef ZEPHAL_GUI_CORE_PHOTO_IMPORT_H_
#define ZEPHAL_GUI_CORE_PHOTO_IMPORT_H_

// Photographs entering a project: the files of a folder, what the import
// reads of each photograph, its row of the photo table and its group.

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

#include "gui/core/engine_input_file.h"
#include "gui/core/group_camera.h"

namespace zephal {

// What the import reads of one photograph.
struct PhotoFacts {
  int width = 0;
  int height = 0;
  // Pixels, unrounded; 0 without an estimate from the EXIF data.
  double focal_length = 0.0;
  // The EXIF camera model; empty when the photograph has none.
  QString model;
};

// Reads the photograph's header and EXIF data (not its pixels where the
// format allows). False when it is no readable photograph.
bool ReadPhotoFacts(const QString& path, PhotoFacts* facts);

using PhotoFactsReader = std::function<bool(const QString&, PhotoFacts*)>;

// Appends to `list` the entries of `folder` whose lower-cased name contains
// one of the photograph extensions (".bmp", ".jpg", ".jpeg", ".tiff",
// ".tif", ".png") anywhere, folders first, each kind by name. With
// `recursive` a folder is walked instead, depth first, and a folder reached
// a second time (through a link) is not walked again. A missing folder adds
// nothing.
void CollectPhotoFiles(const QString& folder, QStringList* list,
                       bool recursive);

// The row of a new photograph with the group cell left empty: the file
// name, the size, the focal length printed with two decimals, the user
// focal length "0.00", the model and the path as given.
PhotoRow NewPhotoRow(const QString& path, const PhotoFacts& facts);

// The group of a new photograph: the first group of the same size and the
// same non-empty model whose focal length is within the tolerance of its
// own non-zero one; else a new group (one more than the highest, 1 for the
// first) when its focal length is not 0; else -1 (ungrouped).
int ImportGroupOf(const std::map<int, GroupCamera>& groups,
                  const PhotoFacts& facts);

struct PhotoImport {
  // Rows appended.
  int added = 0;
  // Groups created, in creation (and number) order.
  std::vector<int> new_groups;
};

// Appends a row for every path, in order, that the table does not hold yet
// (paths compared case-sensitively) and that `read` accepts; the other
// paths are skipped silently. A new group enters `groups` with the camera of
// its first row.
PhotoImport ImportPhotoRows(const QStringList& paths,
                            const PhotoFactsReader& read,
                            std::vector<PhotoRow>* rows,
                            std::map<int, GroupCamera>* groups);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_PHOTO_IMPORT_H_
