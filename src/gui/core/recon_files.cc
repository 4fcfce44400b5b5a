#include "gui/core/recon_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "gui/core/run_log.h"
#include "gui/core/system_reason.h"

namespace zephal {

std::vector<ReconOutput> ReconOutputs(int number) {
  const char* const kModelNames[] = {"Cameras%1_%2.txt",  "Images%1_%2.txt",
                                     "Points3D%1_%2.txt", "Undistortion%1_%2",
                                     "initmesh%1_%2.obj", "pairsreal%1_%2.txt",
                                     "tracks%1_%2.xyz"};
  const char* const kReconNames[] = {"AABB%1.txt", "extractresult%1.txt",
                                     "工程%1.xml", "MatchedResult%1.txt",
                                     "F%1.txt",    "kp%1.txt",
                                     "kpd%1.txt",  "sfm%1.osgb"};
  std::vector<ReconOutput> outputs;
  for (int model = 0; model < 4; ++model) {
    for (const char* name : kModelNames) {
      ReconOutput output;
      output.name = QString::fromUtf8(name).arg(number).arg(model);
      output.folder = output.name.startsWith(QLatin1String("Undistortion"));
      outputs.push_back(output);
    }
  }
  for (const char* name : kReconNames) {
    outputs.push_back({QString::fromUtf8(name).arg(number), false});
  }
  // The output of its runs.
  for (const bool sparse : {true, false}) {
    outputs.push_back({RunLogFileName(number, sparse), false, true});
  }
  return outputs;
}

namespace {

// What lies at `path` without following a link; false when nothing does
// (or it cannot be looked at, which a removal would meet too).
bool Look(const QString& path, struct stat* status) {
  return lstat(QFile::encodeName(path).constData(), status) == 0;
}

// Removes the file or link at `path`; counts it in `removal` or names it
// there with its reason.
void RemoveFile(const QString& path, ReconRemoval* removal) {
  if (unlink(QFile::encodeName(path).constData()) == 0) {
    if (removal != nullptr) ++removal->removed;
    return;
  }
  if (removal != nullptr && errno != ENOENT) {
    removal->left.push_back({path, LastReason()});
  }
}

// RemoveFolder, which counts and names in `removal` (null: neither).
bool RemoveFolderInto(const QString& path, ReconRemoval* removal) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  // A link may point out of the project: the link goes, never what it
  // points to. (A dangling link does not "exist" but is removed too.)
  if (info.isSymLink()) {
    RemoveFile(path, removal);
    return !QFileInfo(path).isSymLink();
  }
  if (!info.exists()) return true;
  const QDir folder(path);
  for (const QString& file : folder.entryList(
           QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    RemoveFile(folder.filePath(file), removal);
  }
  QString current = info.absoluteFilePath();
  if (rmdir(QFile::encodeName(current).constData()) != 0) {
    const QString reason = LastReason();
    // Subfolders stay on purpose, and with them the folder; a file that
    // stayed inside is named already. Only an empty folder that stays is
    // named itself.
    if (removal != nullptr &&
        folder.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                       QDir::NoDotAndDotDot)) {
      removal->left.push_back({path, reason});
    }
    return false;
  }
  if (removal != nullptr) ++removal->removed;
  // Parents that the folder leaves empty go too; the walk ends at the first
  // that stays, in practice the project folder holding its project file.
  for (;;) {
    const QString parent = QFileInfo(current).path();
    if (parent == current || !QDir().rmdir(parent)) break;
    current = parent;
  }
  return true;
}

}  // namespace

bool RemoveFolder(const QString& path) {
  return RemoveFolderInto(path, nullptr);
}

ReconRemoval RemoveReconOutputs(const QString& project_folder, int number) {
  ReconRemoval removal;
  for (const ReconOutput& output : ReconOutputs(number)) {
    if (output.run_log) continue;
    const QString path = project_folder + QLatin1Char('/') + output.name;
    struct stat status;
    if (!Look(path, &status)) continue;
    const bool folder = S_ISDIR(status.st_mode);
    if (output.folder && (folder || S_ISLNK(status.st_mode))) {
      RemoveFolderInto(path, &removal);
    } else if (!output.folder && !folder) {
      RemoveFile(path, &removal);
    } else {
      // What is not of the kind the run writes is not the run's to remove,
      // yet it would make the next run of this number fail.
      const int kind_error = folder ? EISDIR : ENOTDIR;
      removal.left.push_back({path, SystemReason(kind_error)});
    }
  }
  return removal;
}

bool ReconOutputsPresent(const QString& project_folder, int number) {
  for (const ReconOutput& output : ReconOutputs(number)) {
    struct stat status;
    if (Look(project_folder + QLatin1Char('/') + output.name, &status)) {
      return true;
    }
  }
  return false;
}

int FreeReconNumber(const QString& project_folder, int first) {
  int number = first;
  while (ReconOutputsPresent(project_folder, number)) ++number;
  return number;
}

}  // namespace zephal
