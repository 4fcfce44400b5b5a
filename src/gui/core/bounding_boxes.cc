/*
 * Reads, checks and writes the per-model bounding boxes of a reconstruction's AABB file.
 * ReadBoxFile gets the bytes through ReadRegularFile and passes them to ParseBoxFileOf, which
 * wraps ParseBoxFile. ParseBoxFile reads each line with ScanReal and accepts it only through
 * IsBox. BoxFileText writes boxes in the engine's line format and pads missing models with
 * EmptyBoundingBox. SetBoxBound and PartnerLimitOf serve single-bound edits. A refused file leaves
 * the box list empty, so an edit has nothing to rewrite.
 */
#include "gui/core/bounding_boxes.h"

#include <glog/logging.h>

#include <QByteArray>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

#include "gui/core/file_problems.h"
#include "gui/core/qt_file_opening.h"
#include "gui/core/xml_file.h"

namespace zephal {
namespace {

// Reads one number as "%lf" does after white space and an optional '+',
// whatever the locale; false when none follows.
bool ScanReal(const std::string& line, size_t* position, double* value) {
  // std::from_chars neither skips white space nor takes a leading '+', so both are consumed here
  // first; from_chars itself reads the same in every locale.
  size_t pos = *position;
  while (pos < line.size() &&
         std::isspace(static_cast<unsigned char>(line[pos]))) {
    ++pos;
  }
  if (pos < line.size() && line[pos] == '+') ++pos;
  const char* begin = line.data() + pos;
  const char* end = line.data() + line.size();
  const std::from_chars_result result = std::from_chars(begin, end, *value);
  // Out-of-range text such as 1e400 fails here, so the line is refused rather than kept as an
  // infinity; "nan" and "inf" parse and are left to IsBox.
  if (result.ec != std::errc()) return false;
  *position = static_cast<size_t>(result.ptr - line.data());
  return true;
}

// Trailing white space, including the CR that getline leaves from a CR LF line end, never fails a
// line.
bool IsBlankFrom(const std::string& line, size_t position) {
  for (; position < line.size(); ++position) {
    if (!std::isspace(static_cast<unsigned char>(line[position]))) {
      return false;
    }
  }
  return true;
}

// A box is six finite bounds, each minimum not above its maximum, or the
// box the engine writes for a model without points.
bool IsBox(const BoundingBox& box) {
  // Compared exactly and tested first, because the empty box has every minimum above its maximum
  // and would fail the loop.
  if (box == EmptyBoundingBox()) return true;
  for (int b = 0; b < kBoxBoundCount; b += 2) {
    const double lowest = box[static_cast<size_t>(b)];
    const double highest = box[static_cast<size_t>(b + 1)];
    if (!std::isfinite(lowest) || !std::isfinite(highest) || lowest > highest) {
      return false;
    }
  }
  return true;
}

// The box of one line: six numbers and nothing else but white space.
bool BoxOfLine(const std::string& line, BoundingBox* box) {
  size_t position = 0;
  // Fills the box in place, so after a failure it may hold part of a line; the caller discards it.
  for (double& value : *box) {
    if (!ScanReal(line, &position, &value)) return false;
  }
  return IsBlankFrom(line, position) && IsBox(*box);
}

}  // namespace

QString BoxFilePath(const QString& project_folder, const int recon_number) {
  return project_folder + QStringLiteral("/AABB%1.txt").arg(recon_number);
}

BoundingBox EmptyBoundingBox() {
  const double largest = std::numeric_limits<double>::max();
  return {largest, -largest, largest, -largest, largest, -largest};
}

bool ReadBoxFile(const QString& path, std::vector<BoundingBox>* boxes,
                 QString* error) {
  CHECK_NOTNULL(boxes);
  CHECK_NOTNULL(error);
  // Both are cleared up front, so every false return leaves no boxes, and a missing file also
  // leaves no error.
  boxes->clear();
  error->clear();
  QByteArray bytes;
  QString reason;
  int open_error = 0;
  if (!ReadRegularFile(path, &bytes, &reason, &open_error)) {
    // No file yet is no fault: the boxes come with the AT run.
    if (open_error != ENOENT) *error = ReadFailedText(path, reason);
    return false;
  }
  return ParseBoxFileOf(path, bytes, boxes, error);
}

bool ParseBoxFileOf(const QString& path, const QByteArray& bytes,
                    std::vector<BoundingBox>* boxes, QString* error) {
  CHECK_NOTNULL(error);
  QString line;
  if (ParseBoxFile(bytes, boxes, &line)) return true;
  *error =
      QString::fromUtf8("包围盒文件 %1 %2，未读取该文件。").arg(path, line);
  return false;
}

bool ParseBoxFile(const QByteArray& bytes, std::vector<BoundingBox>* boxes,
                  QString* reason) {
  CHECK_NOTNULL(boxes);
  CHECK_NOTNULL(reason);
  boxes->clear();
  std::istringstream file(bytes.toStdString());
  std::string line;
  // At most kMaxBoundingBoxes lines are read, so lines past the hundredth are never checked and
  // cannot refuse the file.
  while (static_cast<int>(boxes->size()) < kMaxBoundingBoxes &&
         std::getline(file, line)) {
    BoundingBox box{};
    if (!BoxOfLine(line, &box)) {
      *reason = QString::fromUtf8(
                    "第 %1 行不是六个有限数字（每个最小值不大于其最大值）")
                    .arg(boxes->size() + 1);
      // Dropping the boxes already read keeps callers from showing or rewriting part of a refused
      // file.
      boxes->clear();
      return false;
    }
    boxes->push_back(box);
  }
  return true;
}

std::string BoxFileText(const std::vector<BoundingBox>& boxes,
                        const int model_count) {
  std::ostringstream text;
  // The classic locale keeps '.' as the decimal point, so the text reads back through the
  // locale-free ScanReal.
  text.imbue(std::locale::classic());
  text << std::fixed << std::setprecision(6);
  for (int k = 0; k < model_count; ++k) {
    // Boxes beyond model_count are left out. Models beyond the boxes get the empty box, whose
    // largest double is a whole number that fixed notation writes in full, so it reads back equal.
    const BoundingBox box = k < static_cast<int>(boxes.size())
                                ? boxes[static_cast<size_t>(k)]
                                : EmptyBoundingBox();
    for (int b = 0; b < kBoxBoundCount; ++b) {
      text << (b == 0 ? "" : " ") << box[static_cast<size_t>(b)];
    }
    text << "\r\n";
  }
  return text.str();
}

bool WriteBoxFile(const QString& path, const std::vector<BoundingBox>& boxes,
                  const int model_count, FileSave* save) {
  return WriteFileBytes(path, BoxFileText(boxes, model_count), save);
}

bool SetBoxBound(int model, int bound, double value,
                 std::vector<BoundingBox>* boxes, QString* why) {
  // A bound outside 0 to 5 stops the program, while a model outside the list only returns false
  // with a message numbering models from 1.
  CHECK(bound >= 0 && bound < kBoxBoundCount) << bound;
  CHECK_NOTNULL(boxes);
  if (model < 0 || model >= static_cast<int>(boxes->size())) {
    *why = QString::fromUtf8("文件中已没有模型%1的包围盒").arg(model + 1);
    return false;
  }
  (*boxes)[static_cast<size_t>(model)][static_cast<size_t>(bound)] = value;
  return true;
}

PartnerLimit PartnerLimitOf(const int bound, const double value) {
  CHECK(bound >= 0 && bound < kBoxBoundCount) << bound;
  PartnerLimit limit;
  // Bound 0 set to 5.0 gives partner 1 with a lowest value of 5.01; bound 5 set to 0.0 gives
  // partner 4 with a highest value of -0.01.
  if (bound % 2 == 0) {
    limit.partner = bound + 1;
    limit.is_lowest = true;
    limit.value = value + kBoxBoundGap;
  } else {
    limit.partner = bound - 1;
    limit.is_lowest = false;
    limit.value = value - kBoxBoundGap;
  }
  return limit;
}

}  // namespace zephal
