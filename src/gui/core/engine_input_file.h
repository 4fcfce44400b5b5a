#ifndef ZEPHAL_GUI_CORE_ENGINE_INPUT_FILE_H_
#define ZEPHAL_GUI_CORE_ENGINE_INPUT_FILE_H_

// The engine input file as the application writes and reads it: 工程.xml
// (the project's photo set) or 工程%d.xml (a reconstruction's). Root
// "ProjectChild" (version 1) with "Images" (one "Image%d" per photo-table
// row) and "Cameras" (one "Camera%d" per run of rows of one group number;
// ungrouped rows have none).

#include <QByteArray>
#include <QString>
#include <array>
#include <string>
#include <vector>

#include "gui/core/file_save.h"

namespace zephal {

// The columns of the photo table, as display texts.
enum PhotoColumn {
  kPhotoName = 0,
  kPhotoWidth = 1,
  kPhotoHeight = 2,
  kPhotoPriorFocal = 3,
  kPhotoUserFocal = 4,
  kPhotoGroup = 5,
  kPhotoCamera = 6,
  kPhotoPath = 7,
};
constexpr int kPhotoColumnCount = 8;

using PhotoRow = std::array<QString, kPhotoColumnCount>;

// 工程.xml of the project folder for a negative number, else 工程<number>.xml.
QString EngineInputFilePath(const QString& project_folder, int recon_number);

// The group number of a group text: -1 for "未分组", an empty text or digits
// only; else the decimal value before the first non-digit (0 when the text
// starts with one). A number past 64 bits reads as the largest value.
long long GroupNumberOfText(const QString& text);

// The bytes of the file for the rows of the photo table.
std::string EngineInputFileText(const std::vector<PhotoRow>& rows);

// Replaces the file (a failed save keeps the old one, WriteFileBytes);
// false when it cannot be written, `save` (when given) saying why and how.
bool WriteEngineInputFile(const QString& path,
                          const std::vector<PhotoRow>& rows,
                          FileSave* save = nullptr);

// The file name part of a path: the text after its last '/' or '\'.
QString FileNameOfPath(const QString& path);

// The photo rows of the bytes of the file: one per child element of the
// root's first child element, a missing attribute giving an empty cell, the
// name rebuilt from the path. A document without a photo container gives no
// rows. False with `reason` (ParseXmlBytes's) when they are not
// well-formed; then `rows` stays.
bool ParseEngineInputFile(const QByteArray& bytes, std::vector<PhotoRow>* rows,
                          QString* reason);

// ParseEngineInputFile of the file at `path`. False when the file cannot be
// read or is not well-formed, with the reason in `reason` when given; then
// `rows` stays.
bool ReadEngineInputFile(const QString& path, std::vector<PhotoRow>* rows,
                         QString* reason = nullptr);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_ENGINE_INPUT_FILE_H_
