/*
 * Turns files on disk into rows of the photo table. CollectPhotoFiles gathers candidate paths by
 * name alone, and ReadPhotoFacts reads size, EXIF focal length and model from a photograph's
 * header. ImportPhotoRows passes each path through a reader of that same shape, then through
 * NewPhotoRow and ImportGroupOf. The caller's rows and group map are shared state: each accepted
 * path appends a row, and a new group enters the map at once. Later paths of the same call can
 * therefore join that group, and the next new number counts up from it.
 */
#include "gui/core/photo_import.h"

#include <glog/logging.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <string>

#include "gui/core/exif_focal.h"
#include "gui/core/photo_groups.h"
#include "util/bitmap.h"
#include "util/exif.h"

namespace zephal {
namespace {

// Matched as substrings, not suffixes: "photo.jpg.bak" qualifies, and so does a folder named
// "x.jpg" when the walk is not recursive.
const char* const kPhotoExtensions[] = {".bmp",  ".jpg", ".jpeg",
                                        ".tiff", ".tif", ".png"};

bool NameLooksLikePhoto(const QString& name) {
  const QString lower = name.toLower();
  // Lower-casing first lets names such as "c.JPEG" and "B.PNG" match this lower-case table.
  return std::any_of(std::begin(kPhotoExtensions), std::end(kPhotoExtensions),
                     [&lower](const char* extension) {
                       return lower.contains(QLatin1String(extension));
                     });
}

void CollectPhotoFilesOnce(const QString& folder, QStringList* list,
                           const bool recursive, QSet<QString>* walked) {
  const QDir dir(folder);
  // A missing folder adds nothing and is not recorded as walked.
  if (!dir.exists()) return;
  if (recursive) {
    // A link back to a folder above would otherwise recurse for ever.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (walked->contains(canonical)) return;
    walked->insert(canonical);
  }
  // Without QDir::Hidden, hidden entries such as ".hidden.jpg" are not returned; without
  // QDir::NoDotAndDotDot, "." and ".." are, hence the check below. DirsFirst then Name fixes the
  // output order, case-sensitively, so "B.PNG" comes before "a.bmp".
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Dirs | QDir::Files, QDir::DirsFirst | QDir::Name);
  for (const QFileInfo& entry : entries) {
    const QString name = entry.fileName();
    if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
    // A folder is entered only when recursive; otherwise it falls through to the name test, and a
    // folder named like a photograph is appended as a path.
    if (entry.isDir() && recursive) {
      CollectPhotoFilesOnce(entry.filePath(), list, recursive, walked);
    } else if (NameLooksLikePhoto(name)) {
      list->append(entry.filePath());
    }
  }
}

// Linear scan with exact, case-sensitive comparison, so "/a/IMG.JPG" and "/a/img.jpg" count as two
// paths.
bool IsInTable(const std::vector<PhotoRow>& rows, const QString& path) {
  return std::any_of(rows.begin(), rows.end(), [&path](const PhotoRow& row) {
    return row[kPhotoPath] == path;
  });
}

bool IsLeftOut(const std::vector<LeftOutPhoto>& left_out, const QString& path) {
  return std::any_of(
      left_out.begin(), left_out.end(),
      [&path](const LeftOutPhoto& photo) { return photo.path == path; });
}

}  // namespace

// On failure `facts` is left as it was, and `reason` is written only when given. On success all
// four fields are written, so a reused PhotoFacts carries nothing over from an earlier photograph.
bool ReadPhotoFacts(const QString& path, PhotoFacts* facts, QString* reason) {
  CHECK_NOTNULL(facts);
  BitmapHeader header;
  std::string why;
  // QFile::encodeName gives the path in the file system's encoding, so folder names outside ASCII
  // reach the header reader intact.
  if (!header.Read(QFile::encodeName(path).toStdString(), &why)) {
    if (reason != nullptr) *reason = QString::fromStdString(why);
    return false;
  }
  facts->width = header.Width();
  facts->height = header.Height();
  // A failed estimate leaves focal_length at 0, which ImportGroupOf treats as ungroupable.
  double focal_length = 0;
  facts->focal_length =
      EstimateFocalLengthFromExif(header, &focal_length) ? focal_length : 0;
  std::string model;
  // The result is not checked; a photograph without the tag keeps `model` empty, as the plain JPEG
  // of the tests shows.
  header.ReadExifTag(kExifMain, "Model", &model);
  facts->model =
      QString::fromLocal8Bit(model.data(), static_cast<int>(model.size()));
  return true;
}

void CollectPhotoFiles(const QString& folder, QStringList* list,
                       const bool recursive) {
  CHECK_NOTNULL(list);
  // The walked set lives for one call only, and the list is appended to, never cleared.
  QSet<QString> walked;
  CollectPhotoFilesOnce(folder, list, recursive, &walked);
}

PhotoRow NewPhotoRow(const QString& path, const PhotoFacts& facts) {
  PhotoRow row;
  row[kPhotoName] = FileNameOfPath(path);
  row[kPhotoWidth] = QString::number(facts.width);
  row[kPhotoHeight] = QString::number(facts.height);
  // Two decimals, rounded: 3149.6062992 prints as "3149.61". The group cell stays empty for the
  // caller to fill.
  row[kPhotoPriorFocal] = QString::asprintf("%.2f", facts.focal_length);
  row[kPhotoUserFocal] = QStringLiteral("0.00");
  row[kPhotoCamera] = facts.model;
  row[kPhotoPath] = path;
  return row;
}

int ImportGroupOf(const std::map<int, GroupCamera>& groups,
                  const PhotoFacts& facts) {
  // Without a focal length no group is chosen or created, even when a group of equal size and
  // model exists.
  if (facts.focal_length == 0) return -1;
  // The map iterates in ascending group number, so the lowest matching group wins. An empty model
  // never matches, so each photograph without one gets a new group.
  for (const auto& [number, camera] : groups) {
    if (facts.width == camera.width && facts.height == camera.height &&
        !facts.model.isEmpty() && facts.model == camera.model &&
        std::fabs(facts.focal_length - camera.focal_length) <
            kGroupFocalTolerance) {
      return number;
    }
  }
  // The new number is one above the highest, not the lowest free one: with only group 3 present,
  // the next is 4.
  return groups.empty() ? 1 : groups.rbegin()->first + 1;
}

PhotoImport ImportPhotoRows(const QStringList& paths,
                            const PhotoFactsReader& read,
                            std::vector<PhotoRow>* rows,
                            std::map<int, GroupCamera>* groups) {
  CHECK_NOTNULL(rows);
  CHECK_NOTNULL(groups);
  PhotoImport import;
  for (const QString& path : paths) {
    // Rows appended earlier in this call and paths already refused are checked too, so a path
    // listed twice is handled once.
    if (IsInTable(*rows, path) || IsLeftOut(import.left_out, path)) continue;
    PhotoFacts facts;
    QString reason;
    // This call always hands the reader a reason string, so a reader may write to it without a
    // null check.
    if (!read(path, &facts, &reason)) {
      import.left_out.push_back({path, reason});
      continue;
    }
    PhotoRow row = NewPhotoRow(path, facts);
    // Matched against `groups` as earlier paths of this call have updated it.
    const int group = ImportGroupOf(*groups, facts);
    row[kPhotoGroup] = GroupText(group);
    // Only a number not yet in the map is new; -1 (ungrouped) never enters it.
    if (group >= 0 && groups->count(group) == 0) {
      // Its camera as the table holds it: the focal length as printed.
      groups->emplace(group, GroupCameraOfRow(row));
      import.new_groups.push_back(group);
    }
    rows->push_back(row);
    ++import.added;
  }
  return import;
}

}  // namespace zephal
