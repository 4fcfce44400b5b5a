#include "gui/core/file_state.h"

#include <sys/stat.h>

#include <QFile>

namespace zephal {

FileState FileStateAt(const QString& path) {
  FileState state;
  struct stat status;
  if (stat(QFile::encodeName(path).constData(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return state;
  }
  state.is_file = true;
  state.device = status.st_dev;
  state.inode = status.st_ino;
  state.size = status.st_size;
  state.change_ns =
      static_cast<long long>(status.st_ctim.tv_sec) * 1000000000LL +
      status.st_ctim.tv_nsec;
  return state;
}

OldFileAfterSave OldFileAfterFailedSave(const FileState& before,
                                        const FileState& after) {
  if (!before.is_file) return OldFileAfterSave::kNone;
  const bool same = after.is_file && after.device == before.device &&
                    after.inode == before.inode && after.size == before.size &&
                    after.change_ns == before.change_ns;
  return same ? OldFileAfterSave::kKept : OldFileAfterSave::kChanged;
}

}  // namespace zephal
