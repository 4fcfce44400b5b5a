// Writes the engine input file of a new project holding the photographs of
// one folder, as the desktop application's import writes it: the folder's
// photographs by name, each with its size and the focal length the import
// estimates from its EXIF data, grouped by camera.
//
//   zephal_e2e_project PHOTO_FOLDER INPUT_FILE
//
// Prints the number of photographs taken; exit code 1 on bad arguments, an
// empty folder or a file that cannot be written.

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <iostream>
#include <map>
#include <vector>

#include "gui/core/engine_input_file.h"
#include "gui/core/group_camera.h"
#include "gui/core/photo_import.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "Usage: zephal_e2e_project PHOTO_FOLDER INPUT_FILE\n";
    return 1;
  }
  QCoreApplication application(argc, argv);
  QStringList paths;
  zephal::CollectPhotoFiles(QString::fromLocal8Bit(argv[1]), &paths,
                            /*recursive=*/false);
  std::vector<zephal::PhotoRow> rows;
  std::map<int, zephal::GroupCamera> groups;
  const zephal::PhotoImport import =
      zephal::ImportPhotoRows(paths, zephal::ReadPhotoFacts, &rows, &groups);
  if (import.added == 0) {
    std::cerr << "No photographs in " << argv[1] << "\n";
    return 1;
  }
  if (!zephal::WriteEngineInputFile(QString::fromLocal8Bit(argv[2]), rows)) {
    std::cerr << "Cannot write " << argv[2] << "\n";
    return 1;
  }
  std::cout << import.added << "\n";
  return 0;
}
