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

// Reads the photograph's header and EXIF data (BitmapHeader: no pixel is
// decoded). False when it is no readable photograph; `reason` (when given)
// then says why, as the engine's read of the photograph would
// ("its PNM header is damaged (its width is too large)").
bool ReadPhotoFacts(const QString& path, PhotoFacts* facts,
                    QString* reason = nullptr);

using PhotoFactsReader =
    std::function<bool(const QString& path, PhotoFacts*, QString* reason)>;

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

// A photograph that an import left out, and why.
struct LeftOutPhoto {
  QString path;
  QString reason;

  bool operator==(const LeftOutPhoto& other) const {
    return path == other.path && reason == other.reason;
  }
};

struct PhotoImport {
  // Rows appended.
  int added = 0;
  // Groups created, in creation (and number) order.
  std::vector<int> new_groups;
  // The paths that `read` refused, each once, in order: the user named them
  // as photographs (the walk of a folder takes them by their name) and is
  // told why they are not in the table.
  std::vector<LeftOutPhoto> left_out;
};

// Appends a row for every path, in order, that the table does not hold yet
// (paths compared case-sensitively) and that `read` accepts; the paths it
// refuses are left out and listed with its reason. A new group enters
// `groups` with the camera of its first row.
PhotoImport ImportPhotoRows(const QStringList& paths,
                            const PhotoFactsReader& read,
                            std::vector<PhotoRow>* rows,
                            std::map<int, GroupCamera>* groups);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_PHOTO_IMPORT_H_
