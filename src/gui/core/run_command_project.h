#ifndef ZEPHAL_GUI_CORE_RUN_COMMAND_PROJECT_H_
#define ZEPHAL_GUI_CORE_RUN_COMMAND_PROJECT_H_

// The photographs of the run command's project (scripts/run.sh FOLDER,
// zephal-example project). They are grouped as the desktop application
// imports them, with one difference: photographs without an EXIF focal
// length, which the import leaves ungrouped with a camera each, share one
// camera per picture size and EXIF make and model. A set taken with one
// camera so gets one camera, whatever its EXIF data, and the bundle
// adjustment refines one focal length from every photograph.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "gui/core/engine_input_file.h"
#include "gui/core/photo_import.h"

namespace zephal {

// What the run command reads of a photograph: the import's facts and the
// EXIF camera maker (empty when the photograph has none).
struct RunPhotoFacts {
  PhotoFacts facts;
  QString make;
};

// As ReadPhotoFacts, with the camera maker.
bool ReadRunPhotoFacts(const QString& path, RunPhotoFacts* facts,
                       QString* reason = nullptr);

using RunPhotoFactsReader =
    std::function<bool(const QString& path, RunPhotoFacts*, QString* reason)>;

struct RunProjectRows {
  std::vector<PhotoRow> rows;
  // Groups of photographs with an EXIF focal length (the import's groups).
  int exif_groups = 0;
  // Shared cameras of the photographs without one.
  int shared_groups = 0;
  // Photographs without an EXIF focal length.
  int without_exif_focal = 0;
  // The paths that `read` refused, each once, with its reason.
  std::vector<LeftOutPhoto> left_out;
};

// The rows of the readable photographs among `paths`, in order. A
// `focal_length` above 0 becomes the user focal length of the photographs
// without an EXIF focal length (the engine's prior for their camera).
RunProjectRows RunCommandPhotoRows(const QStringList& paths,
                                   const RunPhotoFactsReader& read,
                                   double focal_length);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_RUN_COMMAND_PROJECT_H_
