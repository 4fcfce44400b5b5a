/*
 * Builds the run command's project rows in two passes. First, the import reads each photograph
 * through a wrapper that also records its EXIF make by path, and groups those with an EXIF focal
 * length. Then each row left ungrouped gets a shared group per picture size, make and model,
 * numbered after the import's highest group.
 */
#include "gui/core/run_command_project.h"

#include <QFile>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "gui/core/group_camera.h"
#include "gui/core/photo_groups.h"
#include "util/bitmap.h"
#include "util/exif.h"

namespace zephal {
namespace {

// What photographs sharing a camera have in common.
using CameraKey = std::tuple<int, int, QString, QString>;

}  // namespace

bool ReadRunPhotoFacts(const QString& path, RunPhotoFacts* facts,
                       QString* reason) {
  // The make is looked for only after the import's facts are read; a header that cannot be read
  // still succeeds, with an empty make.
  if (!ReadPhotoFacts(path, &facts->facts, reason)) return false;
  BitmapHeader header;
  std::string make;
  if (header.Read(QFile::encodeName(path).toStdString())) {
    header.ReadExifTag(kExifMain, "Make", &make);
  }
  facts->make =
      QString::fromLocal8Bit(make.data(), static_cast<int>(make.size()));
  return true;
}

RunProjectRows RunCommandPhotoRows(const QStringList& paths,
                                   const RunPhotoFactsReader& read,
                                   const double focal_length) {
  RunProjectRows project;
  std::map<QString, QString> makes;
  // The later loop finds makes by row path, so this capture must happen during the import.
  const PhotoFactsReader import_read = [&](const QString& path,
                                           PhotoFacts* facts, QString* reason) {
    RunPhotoFacts run_facts;
    if (!read(path, &run_facts, reason)) return false;
    *facts = run_facts.facts;
    makes[path] = run_facts.make;
    return true;
  };
  std::map<int, GroupCamera> groups;
  project.left_out =
      ImportPhotoRows(paths, import_read, &project.rows, &groups).left_out;
  project.exif_groups = static_cast<int>(groups.size());

  // Shared numbers follow the import's highest, e.g. import groups 1 and 2 make the first shared
  // group 3; without import groups they start at 1.
  int next_group = groups.empty() ? 1 : groups.rbegin()->first + 1;
  std::map<CameraKey, int> shared;
  for (PhotoRow& row : project.rows) {
    if (GroupNumberOf(row[kPhotoGroup]) >= 0) continue;
    ++project.without_exif_focal;
    const CameraKey key(row[kPhotoWidth].toInt(), row[kPhotoHeight].toInt(),
                        makes[row[kPhotoPath]], row[kPhotoCamera]);
    // A repeated key keeps its first number, and only new keys advance next_group.
    const auto found = shared.emplace(key, next_group);
    if (found.second) ++next_group;
    row[kPhotoGroup] = GroupText(found.first->second);
    // A focal length of 0 or below leaves the import's user focal text as it was.
    if (focal_length > 0) {
      row[kPhotoUserFocal] = QString::asprintf("%.2f", focal_length);
    }
  }
  project.shared_groups = static_cast<int>(shared.size());
  return project;
}

}  // namespace zephal
