// AABB%d.txt: the reader gives boxes or refuses the file; boxes it gives
// are written as the engine writes them (six decimals) and read back within
// that rounding, and the written text is then a fixed point.

#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "gui/core/bounding_boxes.h"

namespace {

bool WithinRounding(const zephal::BoundingBox& a,
                    const zephal::BoundingBox& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(std::abs(a[i] - b[i]) <= 5e-7 + 1e-15 * std::abs(a[i]))) {
      return false;
    }
  }
  return true;
}

std::vector<zephal::BoundingBox> ReadBack(const std::string& text) {
  const QString path = QString::fromStdString(zephal::fuzz::WriteScratchFile(
      "written-AABB.txt", reinterpret_cast<const uint8_t*>(text.data()),
      text.size()));
  std::vector<zephal::BoundingBox> boxes;
  QString error;
  if (!zephal::ReadBoxFile(path, &boxes, &error)) {
    std::fprintf(stderr, "Written file refused: %s\n", qPrintable(error));
    std::abort();
  }
  return boxes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = QString::fromStdString(
      zephal::fuzz::WriteScratchFile("AABB.txt", data, size));
  std::vector<zephal::BoundingBox> boxes;
  QString error;
  if (!zephal::ReadBoxFile(path, &boxes, &error)) return 0;

  const int count = static_cast<int>(boxes.size());
  const std::string text = zephal::BoxFileText(boxes, count);
  const std::vector<zephal::BoundingBox> again = ReadBack(text);
  if (again.size() != boxes.size()) std::abort();
  for (size_t k = 0; k < boxes.size(); ++k) {
    if (!WithinRounding(boxes[k], again[k])) std::abort();
  }
  if (zephal::BoxFileText(again, count) != text) std::abort();
  return 0;
}
