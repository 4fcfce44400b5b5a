/*
 * Answers what a failed save's message needs: whether a regular file was at the path, and whether
 * the save left it as it was, changed it, or found none.
 */
#include "gui/core/file_state.h"

#include <sys/stat.h>

#include <QFile>

namespace zephal {

bool RegularFileAt(const QString& path) {
  struct stat status;
  return stat(QFile::encodeName(path).constData(), &status) == 0 &&
         S_ISREG(status.st_mode);
}

OldFileAfterSave OldFileAfterFailedSave(const bool was_there,
                                        const bool touched) {
  if (!was_there) return OldFileAfterSave::kNone;
  return touched ? OldFileAfterSave::kChanged : OldFileAfterSave::kKept;
}

}  // namespace zephal
