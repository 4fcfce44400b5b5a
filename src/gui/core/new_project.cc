#include "gui/core/new_project.h"

#include <glog/logging.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "gui/core/system_reason.h"

namespace zephal {
namespace {

const char kRootFolderName[] = "Lumeth工程";

bool IsDir(const QString& path) { return QFileInfo(path).isDir(); }

// Makes the folder `path` (one level); false with errno set. Something
// other than a folder in its place fails as "Not a directory".
bool MakeFolder(const QString& path) {
  if (mkdir(QFile::encodeName(path).constData(), 0777) == 0) return true;
  if (errno == EEXIST && !IsDir(path)) errno = ENOTDIR;
  return false;
}

}  // namespace

const char kEmptyProjectNameMessage[] = "工程名称不能为空";
const char kBadProjectNameMessage[] =
    "工程名称不能包含“/”或“\\”，也不能是“.”或“..”";
const char kEmptyProjectRootMessage[] = "工程路径不能为空";
const char kProjectExistsMessage[] = "工程已经存在，请打开工程";

QString ProjectFolderFailedText(const QString& folder, const QString& reason) {
  return QString::fromUtf8("无法创建工程文件夹“%1”：%2。")
      .arg(QDir::toNativeSeparators(folder), reason);
}

QString BrowsedProjectRoot(const QString& chosen) {
  QString root = chosen;
  if (!root.endsWith(QLatin1Char('/')) && !root.endsWith(QLatin1Char('\\'))) {
    root += QLatin1Char('/');
  }
  const QString folder_name = QString::fromUtf8(kRootFolderName);
  if (!root.contains(folder_name, Qt::CaseSensitive)) root += folder_name;
  return root;
}

bool IsUsableProjectName(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
         !name.contains(QLatin1Char('\\')) && name != QLatin1String(".") &&
         name != QLatin1String("..");
}

QString CreateNewProjectFolder(const QString& name, const QString& root_text,
                               QString* project_folder) {
  CHECK_NOTNULL(project_folder);
  if (name.isEmpty()) return QString::fromUtf8(kEmptyProjectNameMessage);
  if (!IsUsableProjectName(name)) {
    return QString::fromUtf8(kBadProjectNameMessage);
  }
  if (root_text.isEmpty()) return QString::fromUtf8(kEmptyProjectRootMessage);

  QString root = root_text;
  if (root.endsWith(QLatin1Char('\\')) || root.endsWith(QLatin1Char('/'))) {
    root.chop(1);
  }
  // Browsing proposes a folder inside the chosen one, which may take no new
  // folders: the user must learn which folder failed and why.
  if (!IsDir(root_text) && !MakeFolder(root)) {
    return ProjectFolderFailedText(root, LastReason());
  }
  const QString folder = root + QLatin1Char('/') + name;
  if (QFileInfo::exists(folder)) {
    return QString::fromUtf8(kProjectExistsMessage);
  }
  if (!MakeFolder(folder)) return ProjectFolderFailedText(folder, LastReason());
  *project_folder = folder;
  return QString();
}

}  // namespace zephal
