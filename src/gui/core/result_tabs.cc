/*
 * Builds the paths of a reconstruction's result files by appending a name to the project folder
 * string with a slash, and reads from its stored step items which result tabs have data. Only
 * DenseOutputFolderProblem looks at the disk; the other path builders never check that a file
 * exists.
 */
#include "gui/core/result_tabs.h"

#include <QDir>
#include <QFileInfo>

namespace zephal {

QString SfmSceneFilePath(const QString& project_folder,
                         const int recon_number) {
  return project_folder + QStringLiteral("/sfm%1.osgb").arg(recon_number);
}

QString CamerasFilePath(const QString& project_folder, const int recon_number,
                        const int model_index) {
  return project_folder +
         QStringLiteral("/Cameras%1_%2.txt").arg(recon_number).arg(model_index);
}

QString ImagesFilePath(const QString& project_folder, const int recon_number,
                       const int model_index) {
  return project_folder +
         QStringLiteral("/Images%1_%2.txt").arg(recon_number).arg(model_index);
}

QString DenseOutputFolder(const QString& project_folder) {
  return project_folder + QString::fromUtf8("/输出模型");
}

QString DenseOutputFolderProblem(const QString& project_folder) {
  const QString folder = DenseOutputFolder(project_folder);
  // QFileInfo follows a symbolic link, so a link to a folder counts as one and a link to nothing
  // reads as missing.
  const QFileInfo info(folder);
  if (info.isDir()) return QString();
  const QString shown = QDir::toNativeSeparators(folder);
  if (info.exists()) {
    return QString::fromUtf8("“%1”不是文件夹，无法打开模型文件夹。").arg(shown);
  }
  return QString::fromUtf8(
             "模型文件夹“%1”不存在：生成MVS完成后，输出的模型才放在这里。")
      .arg(shown);
}

QString DenseProductFilePath(const QString& project_folder,
                             const int recon_number, const int model_index,
                             const int format_index) {
  // Only indices 0 to 3 are looked up; any other, such as -1 with no fourth step, leaves the name
  // ending in a bare dot.
  const QString format = format_index >= 0 && format_index < 4
                             ? QString::fromLatin1(kOutputFormats[format_index])
                             : QString();
  return DenseOutputFolder(project_folder) + QStringLiteral("/Product%1_%2.%3")
                                                 .arg(recon_number)
                                                 .arg(model_index)
                                                 .arg(format);
}

ResultAvailability ResultAvailabilityOfSteps(
    const std::vector<StepItem>& steps) {
  ResultAvailability availability;
  const size_t n = steps.size();
  if (n == 0) return availability;
  const int last_status = steps.back().values[kStatusValue];
  // Sparse: two steps with the second done, or three or more whatever their status. Dense needs
  // exactly four with the fourth done, so a fifth step hides it.
  availability.sparse = (n == 2 && last_status == kStepDone) || n >= 3;
  availability.dense = n == 4 && last_status == kStepDone;
  if (n >= 2) availability.model_count = steps[1].values[kReconCountValue];
  if (n >= 4) availability.dense_format = steps[3].values[kOutputValue];
  return availability;
}

}  // namespace zephal
