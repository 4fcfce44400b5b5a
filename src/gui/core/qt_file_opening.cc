/*
 * Adapts the opens of util/file_opening.h to QFile. OpenFileUnderRule gets a descriptor there and
 * hands it to the QFile, which then owns it. ReadRegularFile reads a whole file through it.
 * Failures return a reason text, plus an errno when asked, set to 0 when the failure came from Qt.
 */
#include "gui/core/qt_file_opening.h"

#include <glog/logging.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/file_opening.h"

namespace zephal {

bool OpenFileUnderRule(const QString& path, QIODevice::OpenMode mode,
                       QFile* file, QString* reason, int* error) {
  CHECK_NOTNULL(file);
  CHECK_NOTNULL(reason);
  const bool append = mode.testFlag(QIODevice::Append);
  // Only pure ReadOnly or a mode including Append passes; any other mode stops the program.
  CHECK(append || mode == QIODevice::ReadOnly) << static_cast<int>(mode);
  const std::string name = QFile::encodeName(path).toStdString();
  std::string why;
  const int descriptor =
      append ? OpenFileToAppend(name, &why) : OpenFileToRead(name, &why);
  if (descriptor < 0) {
    // errno is taken at once, before later calls can change it.
    if (error != nullptr) *error = errno;
    *reason = QString::fromStdString(why);
    return false;
  }
  // The descriptor appends by itself (O_APPEND): Qt is not asked to seek.
  if (!file->open(descriptor, append ? QIODevice::WriteOnly : mode,
                  QFileDevice::AutoCloseHandle)) {
    if (error != nullptr) *error = 0;
    *reason = file->errorString();
    // Qt did not take the descriptor, so it is closed here to avoid a leak.
    close(descriptor);
    return false;
  }
  return true;
}

bool ReadRegularFile(const QString& path, QByteArray* bytes, QString* reason,
                     int* error) {
  CHECK_NOTNULL(bytes);
  QFile file;
  if (!OpenFileUnderRule(path, QIODevice::ReadOnly, &file, reason, error)) {
    return false;
  }
  QByteArray read = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    if (error != nullptr) *error = 0;
    *reason = file.errorString();
    return false;
  }
  *bytes = std::move(read);
  return true;
}

}  // namespace zephal
