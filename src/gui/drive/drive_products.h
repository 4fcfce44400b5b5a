#ifndef ZEPHAL_GUI_DRIVE_DRIVE_PRODUCTS_H_
#define ZEPHAL_GUI_DRIVE_DRIVE_PRODUCTS_H_

// The project that the desktop's drive opens (gui/drive/lumeth_drive_main.cc):
// products of the kinds that dense programs and tile producers write, made
// with OpenSceneGraph's own writers, placed where the window looks for a
// reconstruction's results.
//
// 重建1 has dense products in OSGB: a tile with four photographs inside, a
// paged product of four such tiles, a zlib-compressed mesh of 2.1 M
// triangles, a paged scene that names itself, an 804-byte scene naming a
// damaged JPEG whose header claims 16000 x 16000 pixels, a tile with a flat
// 4096 x 4096 GIF inside, 300,000 geodes sharing one geometry, and triangle
// strips parted by a primitive restart index. 重建2 has one dense product in
// PLY of 8 M triangles, 重建4 one in OBJ of 2,000,000 short face lines.
// 重建3 has AT results whose scene names itself, as a reconstruction's
// sfm3.osgb. Each product says what the window should make of it: all are
// sound but the JPEG the 804-byte scene names.

#include <QByteArray>
#include <QString>
#include <vector>

#include "gui/drive/drive_verdict.h"

namespace zephal {

// Where a product of the drive is shown and how the user reaches it.
struct DriveProduct {
  QString name;
  // The reconstruction's item in the project tree (1 for 重建1).
  int recon = 0;
  // The AT view's scene (true) or the dense product `index` of the dense
  // view's selector.
  bool at_view = false;
  int index = 0;
  // What it should come to, and the name of the file that is about.
  DriveExpectation expected = DriveExpectation::kDrawn;
  QString file;
};

// Writes the project into `folder` (工程.prj, its engine input files, two
// photographs and the products) and gives the products in the order the
// drive opens them; false, with `error`, when a file cannot be written.
bool WriteDriveProject(const QString& folder,
                       std::vector<DriveProduct>* products, QString* error);

// Writes `bytes` as the whole file at `path` through the project's writer
// (made or cut to nothing, checked once written); false, with the reason
// on standard error, when it could not be written.
bool WriteDriveFile(const QString& path, const QByteArray& bytes);

}  // namespace zephal

#endif  // ZEPHAL_GUI_DRIVE_DRIVE_PRODUCTS_H_
