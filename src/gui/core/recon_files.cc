#include "gui/core/recon_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "gui/core/run_log.h"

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
    outputs.push_back({RunLogFileName(number, sparse), false});
  }
  return outputs;
}

bool RemoveFolder(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  // A link may point out of the project: the link goes, never what it
  // points to. (A dangling link does not "exist" but is removed too.)
  if (info.isSymLink()) return QFile::remove(path);
  if (!info.exists()) return true;
  const QDir folder(path);
  for (const QString& file : folder.entryList(
           QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    QFile::remove(folder.filePath(file));
  }
  QString current = info.absoluteFilePath();
  if (!QDir().rmdir(current)) return false;
  // Parents that the folder leaves empty go too; the walk ends at the first
  // that stays, in practice the project folder holding its project file.
  for (;;) {
    const QString parent = QFileInfo(current).path();
    if (parent == current || !QDir().rmdir(parent)) break;
    current = parent;
  }
  return true;
}

void RemoveReconOutputs(const QString& project_folder, int number) {
  for (const ReconOutput& output : ReconOutputs(number)) {
    const QString path = project_folder + QLatin1Char('/') + output.name;
    if (output.folder) {
      RemoveFolder(path);
    } else {
      QFile::remove(path);
    }
  }
}

}  // namespace zephal
