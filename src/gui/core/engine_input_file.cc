/*
 * Writes and reads the engine input XML for the photo table. Writing emits each row as an Image
 * element with the seven attribute columns. It then walks the rows again and emits one Camera
 * element per run of equal group numbers, named by the number GroupNumberOfText reads from the
 * group text. Reading goes through ParseXmlBytes, fills one row per element and rebuilds the name
 * column from the path, since the file does not store it.
 */
#include "gui/core/engine_input_file.h"

#include <glog/logging.h>
#include <tinyxml2.h>

#include <algorithm>
#include <climits>

#include "gui/core/app_values.h"
#include "gui/core/group_text.h"
#include "gui/core/qt_file_opening.h"
#include "gui/core/xml_file.h"

namespace zephal {
namespace {

// Attribute names of an "Image%d" element in their order, with the column
// each is taken from.
struct ImageAttribute {
  const char* name;
  PhotoColumn column;
};
// The order here is the order the attributes appear in each Image element, and also the set the
// reader looks for.
const ImageAttribute kImageAttributes[] = {
    {"path", kPhotoPath},
    {"width", kPhotoWidth},
    {"height", kPhotoHeight},
    {"prior_focal", kPhotoPriorFocal},
    {"user_focal", kPhotoUserFocal},
    {"group", kPhotoGroup},
    {"camera", kPhotoCamera},
};

// The subset copied onto a Camera element, taken from the first row of its run.
const ImageAttribute kCameraAttributes[] = {
    {"width", kPhotoWidth},
    {"height", kPhotoHeight},
    {"prior_focal", kPhotoPriorFocal},
    {"user_focal", kPhotoUserFocal},
};

}  // namespace

QString EngineInputFilePath(const QString& project_folder, int recon_number) {
  const QString name = recon_number < 0
                           ? QString::fromUtf8("工程.xml")
                           : QString::fromUtf8("工程%1.xml").arg(recon_number);
  return project_folder + QLatin1Char('/') + name;
}

long long GroupNumberOfText(const QString& text) {
  // The ungrouped label is checked before any digit parsing.
  if (text == QString::fromUtf8(kUngroupedLabel)) return -1;
  const int end = FirstNonDigitIndex(text);
  // A negative end marks an empty or all-digit text, which counts as having no group, as "12"
  // does.
  if (end < 0) return -1;
  long long number = 0;
  for (int i = 0; i < end; ++i) {
    const int digit = text.at(i).unicode() - '0';
    // Stops before number * 10 + digit could pass LLONG_MAX, so "99999999999999999999组" returns
    // LLONG_MAX.
    if (number > (LLONG_MAX - digit) / 10) return LLONG_MAX;
    number = number * 10 + digit;
  }
  return number;
}

std::string EngineInputFileText(const std::vector<PhotoRow>& rows) {
  tinyxml2::XMLDocument document;
  tinyxml2::XMLElement* root = document.NewElement("ProjectChild");
  document.InsertEndChild(root);
  root->SetAttribute("version", "1");
  tinyxml2::XMLElement* images = root->InsertNewChildElement("Images");
  for (size_t r = 0; r < rows.size(); ++r) {
    tinyxml2::XMLElement* image =
        images->InsertNewChildElement(("Image" + std::to_string(r)).c_str());
    for (const ImageAttribute& attribute : kImageAttributes) {
      image->SetAttribute(attribute.name,
                          rows[r][attribute.column].toUtf8().constData());
    }
  }
  tinyxml2::XMLElement* cameras = root->InsertNewChildElement("Cameras");
  // One element per run of rows of one group. An ungrouped row ends a run
  // but opens none: the engine gives such a photograph a camera of its own
  // from its own attributes, and a camera number is never negative.
  long long previous_group = -1;
  // previous_group starts at -1, so ungrouped rows at the start open nothing. Only a change from
  // the previous row counts: groups "1组","2组","1组" give Camera1, Camera2 and Camera1 again.
  for (const PhotoRow& row : rows) {
    const long long group = GroupNumberOfText(row[kPhotoGroup]);
    if (group == previous_group) continue;
    previous_group = group;
    if (group < 0) continue;
    tinyxml2::XMLElement* camera = cameras->InsertNewChildElement(
        ("Camera" + std::to_string(group)).c_str());
    for (const ImageAttribute& attribute : kCameraAttributes) {
      camera->SetAttribute(attribute.name,
                           row[attribute.column].toUtf8().constData());
    }
  }
  return XmlTextWithCrLf(document);
}

bool WriteEngineInputFile(const QString& path,
                          const std::vector<PhotoRow>& rows, FileSave* save) {
  return WriteFileBytes(path, EngineInputFileText(rows), save);
}

QString FileNameOfPath(const QString& path) {
  // lastIndexOf gives -1 when there is no separator, so the whole path is returned;
  // "C:\\d\\win.jpg" gives "win.jpg".
  const int separator =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf('\\'));
  return path.mid(separator + 1);
}

bool ParseEngineInputFile(const QByteArray& bytes, std::vector<PhotoRow>* rows,
                          QString* reason) {
  CHECK_NOTNULL(rows);
  tinyxml2::XMLDocument document;
  if (!ParseXmlBytes(bytes, &document, reason)) return false;
  // Cleared only after the bytes parse, so malformed input leaves the caller's rows as they were.
  rows->clear();
  const tinyxml2::XMLElement* root = document.RootElement();
  if (root == nullptr) return true;
  // Names are not checked: the first child element of any root serves as the container, and each
  // of its child elements, whatever its name, becomes a row.
  const tinyxml2::XMLElement* images = root->FirstChildElement();
  if (images == nullptr) return true;
  for (const tinyxml2::XMLElement* image = images->FirstChildElement();
       image != nullptr; image = image->NextSiblingElement()) {
    PhotoRow row;
    for (const ImageAttribute& attribute : kImageAttributes) {
      row[attribute.column] =
          QString::fromUtf8(image->Attribute(attribute.name));
    }
    row[kPhotoName] = FileNameOfPath(row[kPhotoPath]);
    rows->push_back(std::move(row));
  }
  return true;
}

bool ReadEngineInputFile(const QString& path, std::vector<PhotoRow>* rows,
                         QString* reason) {
  QByteArray bytes;
  QString why;
  const bool read = ReadRegularFile(path, &bytes, &why) &&
                    ParseEngineInputFile(bytes, rows, &why);
  // `reason` is emptied on success; when reading fails the parse is skipped and the read's reason
  // stands.
  if (reason != nullptr) *reason = read ? QString() : why;
  return read;
}

}  // namespace zephal
