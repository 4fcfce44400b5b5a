#include "gui/core/bounding_boxes.h"

#include <glog/logging.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

#include "gui/core/xml_file.h"

namespace zephal {
namespace {

// Reads one number as "%lf" does after white space and an optional '+',
// whatever the locale; false when none follows.
bool ScanReal(const std::string& line, size_t* position, double* value) {
  size_t pos = *position;
  while (pos < line.size() &&
         std::isspace(static_cast<unsigned char>(line[pos]))) {
    ++pos;
  }
  if (pos < line.size() && line[pos] == '+') ++pos;
  const char* begin = line.data() + pos;
  const char* end = line.data() + line.size();
  const std::from_chars_result result = std::from_chars(begin, end, *value);
  if (result.ec != std::errc()) return false;
  *position = static_cast<size_t>(result.ptr - line.data());
  return true;
}

BoundingBox BoxOfLine(const std::string& line) {
  BoundingBox box{};
  size_t position = 0;
  for (double& value : box) {
    if (!ScanReal(line, &position, &value)) break;
  }
  return box;
}

}  // namespace

QString BoxFilePath(const QString& project_folder, const int recon_number) {
  return project_folder + QStringLiteral("/AABB%1.txt").arg(recon_number);
}

BoundingBox EmptyBoundingBox() {
  const double largest = std::numeric_limits<double>::max();
  return {largest, -largest, largest, -largest, largest, -largest};
}

bool ReadBoxFile(const QString& path, std::vector<BoundingBox>* boxes) {
  CHECK_NOTNULL(boxes);
  boxes->clear();
  std::ifstream file(path.toStdString(), std::ios::binary);
  if (!file) return false;
  std::string line;
  while (static_cast<int>(boxes->size()) < kMaxBoundingBoxes &&
         std::getline(file, line)) {
    boxes->push_back(BoxOfLine(line));
  }
  return true;
}

std::string BoxFileText(const std::vector<BoundingBox>& boxes,
                        const int model_count) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::fixed << std::setprecision(6);
  for (int k = 0; k < model_count; ++k) {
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
                  const int model_count) {
  return WriteFileBytes(path, BoxFileText(boxes, model_count));
}

PartnerLimit PartnerLimitOf(const int bound, const double value) {
  CHECK(bound >= 0 && bound < kBoxBoundCount) << bound;
  PartnerLimit limit;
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
