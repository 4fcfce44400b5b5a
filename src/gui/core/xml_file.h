#ifndef ZEPHAL_GUI_CORE_XML_FILE_H_
#define ZEPHAL_GUI_CORE_XML_FILE_H_

// Reading and writing the application's XML files (工程.prj, 工程.xml,
// 工程%d.xml): tinyxml2's default indented print without a declaration, with
// CR LF line ends on disk.

#include <tinyxml2.h>

#include <QByteArray>
#include <QString>
#include <string>

#include "gui/core/file_save.h"
#include "util/file_writing.h"

namespace zephal {

// The document as tinyxml2 prints it, every line ending in CR LF.
std::string XmlTextWithCrLf(const tinyxml2::XMLDocument& document);

// Replaces the file at `path` (UTF-8) with `bytes` so that a failed save
// leaves the old file as it was (a new file beside it, checked to the disk,
// renamed over it; in place where the folder takes no new file:
// ReplaceFileContents); false otherwise. `save` (when given) says how it
// went.
// An edit gives `condition` (util/file_writing.h): a file that no longer
// holds what the edit read is left as it is.
bool WriteFileBytes(const QString& path, const std::string& bytes,
                    FileSave* save = nullptr,
                    const FileReplaceCondition* condition = nullptr);

// Parses `bytes` into `document`; false with `reason` saying why when they
// are no well-formed document: an empty file, one cut short by a save that
// stopped halfway, or anything else that is no XML.
bool ParseXmlBytes(const QByteArray& bytes, tinyxml2::XMLDocument* document,
                   QString* reason);

// The value of a decimal integer at the start of `text` after optional white
// space and one sign, as scanf's "%d" reads it; false when there is none or
// it does not fit an int.
bool ScanLeadingInt(const char* text, int* value);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_XML_FILE_H_
