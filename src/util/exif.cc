#include "util/exif.h"

#include <FreeImage.h>

#include <algorithm>
#include <boost/regex.hpp>
#include <charconv>
#include <cmath>

#include "util/bitmap.h"
#include "util/sensor_widths.h"
#include "util/string.h"

namespace zephal {
namespace {

// A captured run of digits and points as one decimal number; locale
// independent, and strict: "1.2.3" and "." are not numbers.
bool ToDecimal(const boost::ssub_match& group, double* value) {
  const std::string text = group.str();
  if (text.find_first_of("0123456789") == std::string::npos) {
    return false;
  }
  const char* end = text.data() + text.size();
  const std::from_chars_result result =
      std::from_chars(text.data(), end, *value);
  return result.ec == std::errc() && result.ptr == end && std::isfinite(*value);
}

bool SearchNumbers(const std::string& text, const boost::regex& pattern,
                   const int num_groups, double* values) {
  boost::smatch match;
  if (!boost::regex_search(text, match, pattern)) {
    return false;
  }
  for (int i = 0; i < num_groups; ++i) {
    if (!ToDecimal(match[i + 1], &values[i])) {
      return false;
    }
  }
  return true;
}

bool IsPositiveFinite(const double value) {
  return std::isfinite(value) && value > 0;
}

}  // namespace

bool ParseExifDegrees(const std::string& text, double* degrees) {
  static const boost::regex kPattern(".*?([0-9.]+):([0-9.]+):([0-9.]+).*?");
  double dms[3];
  if (!SearchNumbers(text, kPattern, 3, dms)) {
    return false;
  }
  *degrees = dms[0] + dms[1] / 60 + dms[2] / 3600;
  return true;
}

bool ParseExifFraction(const std::string& text, double* numerator,
                       double* denominator) {
  static const boost::regex kPattern(".*?([0-9.]+).*?/.*?([0-9.]+).*?");
  double fraction[2];
  if (!SearchNumbers(text, kPattern, 2, fraction)) {
    return false;
  }
  *numerator = fraction[0];
  *denominator = fraction[1];
  return true;
}

bool ParseExifMillimetres(const std::string& text, double* millimetres) {
  static const boost::regex kPattern(".*?([0-9.]+).*?mm");
  return SearchNumbers(text, kPattern, 1, millimetres);
}

bool ParseExifNumber(const std::string& text, double* number) {
  static const boost::regex kPattern(".*?([0-9.]+).*?");
  return SearchNumbers(text, kPattern, 1, number);
}

bool Bitmap::ReadExifTag(const int model, const std::string& tag_name,
                         std::string* value) const {
  FITAG* tag = nullptr;
  if (!HasData() ||
      !FreeImage_GetMetadata(static_cast<FREE_IMAGE_MDMODEL>(model), Data(),
                             tag_name.c_str(), &tag) ||
      tag == nullptr) {
    value->clear();
    return false;
  }
  // FreeImage's own rendering of the focal-plane resolution divides the
  // fraction and rounds it; the interoperability model gives the generic
  // "numerator/denominator" form.
  const int render_model =
      tag_name == "FocalPlaneXResolution" ? kExifInterop : model;
  const char* text = FreeImage_TagToString(
      static_cast<FREE_IMAGE_MDMODEL>(render_model), tag, nullptr);
  *value = text != nullptr ? text : "";
  return true;
}

bool Bitmap::ReadGpsCoordinate(const char* tag_name, const char* reference_name,
                               const char negative_reference,
                               double* degrees) const {
  std::string text;
  double value = 0;
  if (!ReadExifTag(kExifGps, tag_name, &text) ||
      !ParseExifDegrees(text, &value)) {
    return false;
  }
  // The coordinate itself is unsigned; the hemisphere is in its reference.
  std::string reference;
  if (ReadExifTag(kExifGps, reference_name, &reference)) {
    TrimAll(&reference);
    if (!reference.empty() && std::toupper(static_cast<unsigned char>(
                                  reference[0])) == negative_reference) {
      value = -value;
    }
  }
  *degrees = value;
  return true;
}

bool Bitmap::ReadGpsLatitude(double* latitude) const {
  return ReadGpsCoordinate("GPSLatitude", "GPSLatitudeRef", 'S', latitude);
}

bool Bitmap::ReadGpsLongitude(double* longitude) const {
  return ReadGpsCoordinate("GPSLongitude", "GPSLongitudeRef", 'W', longitude);
}

bool Bitmap::ReadGpsAltitude(double* altitude) const {
  std::string text;
  double numerator = 0;
  double denominator = 0;
  if (!ReadExifTag(kExifGps, "GPSAltitude", &text) ||
      !ParseExifFraction(text, &numerator, &denominator) || denominator == 0) {
    return false;
  }
  double value = numerator / denominator;
  if (!std::isfinite(value)) {
    return false;
  }
  // Reference 1 means below sea level.
  std::string reference;
  double reference_value = 0;
  if (ReadExifTag(kExifGps, "GPSAltitudeRef", &reference) &&
      ParseExifNumber(reference, &reference_value) && reference_value == 1) {
    value = -value;
  }
  *altitude = value;
  return true;
}

bool Bitmap::EstimateFocalLengthFromExif(double* focal_length) const {
  const double max_size = std::max(width_, height_);
  const auto accept = [focal_length](const double value) {
    if (!IsPositiveFinite(value)) {
      return false;
    }
    *focal_length = value;
    return true;
  };

  std::string text;
  double focal_length_35mm = 0;
  if (ReadExifTag(kExifExif, "FocalLengthIn35mmFilm", &text) &&
      ParseExifMillimetres(text, &focal_length_35mm) && focal_length_35mm > 0) {
    return accept(focal_length_35mm / 35.0 * max_size);
  }

  double focal_length_mm = 0;
  if (!ReadExifTag(kExifExif, "FocalLength", &text) ||
      !ParseExifMillimetres(text, &focal_length_mm) ||
      !IsPositiveFinite(focal_length_mm)) {
    return false;
  }

  std::string make;
  std::string model;
  double sensor_width = 0;
  if (ReadExifTag(kExifMain, "Make", &make) &&
      ReadExifTag(kExifMain, "Model", &model) &&
      LookupSensorWidth(make, model, &sensor_width)) {
    return accept(focal_length_mm / sensor_width * max_size);
  }

  // The sensor width from the pixel count and the focal-plane resolution
  // (pixels per unit).
  std::string pixel_dimension_text;
  std::string resolution_text;
  std::string unit;
  if (!ReadExifTag(kExifExif, "PixelXDimension", &pixel_dimension_text) ||
      !ReadExifTag(kExifExif, "FocalPlaneXResolution", &resolution_text) ||
      !ReadExifTag(kExifExif, "FocalPlaneResolutionUnit", &unit)) {
    return false;
  }
  double pixel_dimension = 0;
  double resolution_numerator = 0;
  double resolution_denominator = 0;
  if (!ParseExifNumber(pixel_dimension_text, &pixel_dimension) ||
      !ParseExifFraction(resolution_text, &resolution_numerator,
                         &resolution_denominator) ||
      resolution_numerator == 0 || resolution_denominator == 0) {
    return false;
  }
  double sensor_width_mm =
      pixel_dimension * (resolution_denominator / resolution_numerator);
  if (!IsPositiveFinite(sensor_width_mm)) {
    return false;
  }
  if (unit == "cm") {
    sensor_width_mm *= 10;
  } else if (unit == "inches") {
    sensor_width_mm *= 25.4;
  } else {
    return false;
  }
  return accept(focal_length_mm / sensor_width_mm * max_size);
}

}  // namespace zephal
