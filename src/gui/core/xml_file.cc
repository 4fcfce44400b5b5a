/*
 * Helpers for the XML files: printing a document with CR LF line ends, replacing a file's bytes
 * and reporting the outcome into an optional FileSave, parsing bytes with a readable reason on
 * failure, and reading a leading int. A FileWriteError thrown by the write becomes a false result
 * with its reason.
 */
#include "gui/core/xml_file.h"

#include <glog/logging.h>

#include <QByteArray>
#include <cctype>
#include <climits>

#include "util/file_writing.h"

namespace zephal {

std::string XmlTextWithCrLf(const tinyxml2::XMLDocument& document) {
  tinyxml2::XMLPrinter printer;
  document.Print(&printer);
  const std::string text(printer.CStr());
  std::string bytes;
  // Reserves one extra byte per 16 characters for the inserted CRs.
  bytes.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

bool WriteFileBytes(const QString& path, const std::string& bytes,
                    FileSave* save, const FileReplaceCondition* condition) {
  FileSaveReport report;
  bool saved = true;
  try {
    ReplaceFileContents(path.toStdString(), bytes, &report, condition);
  } catch (const FileWriteError& e) {
    if (save != nullptr) {
      save->error = QString::fromStdString(e.reason());
      save->file_changed = e.target_touched();
    }
    saved = false;
  }
  // Also runs after the catch, so a failed save still reports what the report held when the throw
  // came.
  if (save != nullptr) {
    save->in_place = report.in_place;
    save->in_place_reason = QString::fromStdString(report.in_place_reason);
    save->changed_since_read = report.changed_since_read;
    save->new_file_shown = report.new_file_shown;
  }
  return saved;
}

bool ParseXmlBytes(const QByteArray& bytes, tinyxml2::XMLDocument* document,
                   QString* reason) {
  CHECK_NOTNULL(document);
  CHECK_NOTNULL(reason);
  if (document->Parse(bytes.constData(), static_cast<size_t>(bytes.size())) ==
      tinyxml2::XML_SUCCESS) {
    return true;
  }
  *reason = bytes.trimmed().isEmpty()
                ? QString::fromUtf8("文件是空的")
                : QString::fromUtf8(
                      "内容不是完整的XML（%1，第%2行），"
                      "可能在保存中途被截断或已损坏")
                      .arg(QString::fromUtf8(document->ErrorName()))
                      .arg(document->ErrorLineNum());
  return false;
}

bool ScanLeadingInt(const char* text, int* value) {
  CHECK_NOTNULL(value);
  if (text == nullptr) return false;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // A sign with no digit after it, or no digit at all, reads as no number.
  if (*text < '0' || *text > '9') return false;
  long long magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    // The limit is INT_MAX + 1 because a negative int reaches one further; 2147483648 passes here.
    if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
  }
  const long long signed_value = negative ? -magnitude : magnitude;
  // Only a positive 2147483648 is refused here; "-2147483648" becomes INT_MIN.
  if (signed_value > INT_MAX) return false;
  *value = static_cast<int>(signed_value);
  return true;
}

}  // namespace zephal
