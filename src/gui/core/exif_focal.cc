/*
 * Estimates a photograph's focal length in pixels from its EXIF tag texts. ReadExifFocalTexts
 * gathers five tags from a BitmapHeader into ExifFocalTexts. FocalLengthFromExifTexts scales them
 * to the larger image side, preferring the 35-mm equivalent and otherwise using the focal length
 * over the sensor width that SensorWidthInMillimetres derives.
 */
#include "gui/core/exif_focal.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

#include "util/bitmap.h"
#include "util/exif.h"

namespace zephal {
namespace {

const char kNumberChars[] = "0123456789.";

// The first run of digits and points, when "mm" follows it somewhere.
bool NumberBeforeMillimetres(const std::string& text, double* value) {
  // Example: "lens 4.5, zoom 9 mm" gives the run "4.5", ended by the comma. "mm" is looked for
  // only from that end, so "mm 4.5" fails.
  const size_t begin = text.find_first_of(kNumberChars);
  if (begin == std::string::npos) return false;
  size_t end = text.find_first_not_of(kNumberChars, begin);
  if (end == std::string::npos) end = text.size();
  if (text.find("mm", end) == std::string::npos) return false;
  return ParseExifNumber(text.substr(begin, end - begin), value);
}

// The sensor width in millimetres from the pixel count and the focal-plane
// resolution (pixels per unit); false for an unknown unit.
bool SensorWidthInMillimetres(const ExifFocalTexts& texts, double* width) {
  double pixels = 0;
  double numerator = 0;
  double denominator = 0;
  if (!ParseExifNumber(*texts.pixel_x_dimension, &pixels) ||
      !ParseExifFraction(*texts.focal_plane_x_resolution, &numerator,
                         &denominator)) {
    return false;
  }
  // Pixels times units per pixel: "4000000/225" with 4000 pixels gives 225 / 4000000 * 4000 =
  // 0.225 of the unit.
  double in_units = denominator / numerator * pixels;
  // Written as a negation so that NaN, as from "0/0", fails along with zero and negative widths.
  if (!(in_units > 0)) return false;
  const std::string& unit = *texts.focal_plane_resolution_unit;
  // Units match exactly, so "CM" or "mm" gives no width.
  if (unit == "cm") {
    *width = in_units * 10;
  } else if (unit == "inches") {
    *width = in_units * 25.4;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool FocalLengthFromExifTexts(const ExifFocalTexts& texts, const int width,
                              const int height, double* focal_length) {
  CHECK_NOTNULL(focal_length);
  const double larger_side = std::max(width, height);
  double focal_35mm = 0;
  // Example: "28 mm" on a 4000 x 3000 photo gives 28 / 35 * 4000 = 3200; a zero or unparsable
  // value falls through to the focal-plane route.
  if (texts.focal_length_35mm &&
      NumberBeforeMillimetres(*texts.focal_length_35mm, &focal_35mm) &&
      focal_35mm > 0) {
    // The divisor is 35, as the estimate has always been.
    *focal_length = focal_35mm / 35 * larger_side;
    return true;
  }
  double focal_mm = 0;
  double sensor_width = 0;
  // All three focal-plane texts are checked here first, because SensorWidthInMillimetres
  // dereferences them unchecked.
  if (!texts.focal_length ||
      !NumberBeforeMillimetres(*texts.focal_length, &focal_mm) ||
      !texts.pixel_x_dimension || !texts.focal_plane_x_resolution ||
      !texts.focal_plane_resolution_unit || !(focal_mm > 0) ||
      !SensorWidthInMillimetres(texts, &sensor_width)) {
    return false;
  }
  // A sensor width of a few denormals overflows: no estimate, not "inf".
  const double estimate = focal_mm / sensor_width * larger_side;
  if (!std::isfinite(estimate)) return false;
  *focal_length = estimate;
  return true;
}

ExifFocalTexts ReadExifFocalTexts(const BitmapHeader& header) {
  const auto read = [&header](const char* tag) -> std::optional<std::string> {
    std::string text;
    // Tags come from the Exif group; a failed read leaves that field without a value.
    if (!header.ReadExifTag(kExifExif, tag, &text)) return std::nullopt;
    return text;
  };
  ExifFocalTexts texts;
  texts.focal_length_35mm = read("FocalLengthIn35mmFilm");
  texts.focal_length = read("FocalLength");
  texts.pixel_x_dimension = read("PixelXDimension");
  texts.focal_plane_x_resolution = read("FocalPlaneXResolution");
  texts.focal_plane_resolution_unit = read("FocalPlaneResolutionUnit");
  return texts;
}

bool EstimateFocalLengthFromExif(const BitmapHeader& header,
                                 double* focal_length) {
  return FocalLengthFromExifTexts(ReadExifFocalTexts(header), header.Width(),
                                  header.Height(), focal_length);
}

}  // namespace zephal
