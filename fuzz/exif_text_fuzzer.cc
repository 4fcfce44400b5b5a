// The parsers of FreeImage's EXIF tag texts.

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // All outputs start at zero and one value is shared by the three single-value parsers; results
  // are not checked, so each parser just runs on the same text.
  double value = 0;
  double numerator = 0;
  double denominator = 0;
  zephal::ParseExifDegrees(text, &value);
  zephal::ParseExifFraction(text, &numerator, &denominator);
  zephal::ParseExifMillimetres(text, &value);
  zephal::ParseExifNumber(text, &value);
  return 0;
}
