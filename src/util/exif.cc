#include "util/exif.h"

#include <FreeImage.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "util/bitmap.h"
#include "util/sensor_widths.h"
#include "util/string.h"

namespace zephal {
namespace {

// The texts are scanned by hand: a backtracking pattern gives up on long
// texts ("complexity exceeded"), and these come from the photograph.

bool IsNumberChar(const char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The first run of digits and points at or after `from` (npos if none).
size_t FindNumber(const std::string& text, const size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (IsNumberChar(text[i])) {
      return i;
    }
  }
  return std::string::npos;
}

size_t NumberEnd(const std::string& text, size_t begin) {
  while (begin < text.size() && IsNumberChar(text[begin])) {
    ++begin;
  }
  return begin;
}

bool StartsNumber(const std::string& text, const size_t position) {
  return position < text.size() && IsNumberChar(text[position]);
}

// A run of digits and points as one decimal number; locale independent, and
// strict: "1.2.3" and "." are not numbers.
bool ToDecimal(const std::string& text, const size_t begin, const size_t end,
               double* value) {
  const char* first = text.data() + begin;
  const char* last = text.data() + end;
  if (std::find_if(first, last, [](const char c) { return c != '.'; }) ==
      last) {
    return false;
  }
  const std::from_chars_result result = std::from_chars(first, last, *value);
  return result.ec == std::errc() && result.ptr == last &&
         std::isfinite(*value);
}

size_t SkipBlanks(const std::string& text, size_t position) {
  while (position < text.size() && text[position] == ' ') {
    ++position;
  }
  return position;
}

bool IsPositiveFinite(const double value) {
  return std::isfinite(value) && value > 0;
}

// Bytes per value of a FreeImage tag type; 0 for types it does not define.
size_t TagTypeWidth(const FREE_IMAGE_MDTYPE type) {
  switch (type) {
    case FIDT_BYTE:
    case FIDT_ASCII:
    case FIDT_SBYTE:
    case FIDT_UNDEFINED:
      return 1;
    case FIDT_SHORT:
    case FIDT_SSHORT:
      return 2;
    case FIDT_LONG:
    case FIDT_SLONG:
    case FIDT_FLOAT:
    case FIDT_IFD:
    case FIDT_PALETTE:
      return 4;
    case FIDT_RATIONAL:
    case FIDT_SRATIONAL:
    case FIDT_DOUBLE:
    case FIDT_LONG8:
    case FIDT_SLONG8:
    case FIDT_IFD8:
      return 8;
    default:
      return 0;
  }
}

// The type and count that the readers expect of the tags they use.
// FreeImage renders these tags assuming their standard type, so a tag
// stored with another type would be rendered from memory it does not own.
struct ExpectedTag {
  const char* name;
  FREE_IMAGE_MDTYPE type;
  FREE_IMAGE_MDTYPE other_type;  // a second accepted type, or the first again
  DWORD count;                   // 0: any count
};

constexpr ExpectedTag kExpectedTags[] = {
    {"Make", FIDT_ASCII, FIDT_ASCII, 0},
    {"Model", FIDT_ASCII, FIDT_ASCII, 0},
    {"FocalLengthIn35mmFilm", FIDT_SHORT, FIDT_SHORT, 1},
    {"FocalLength", FIDT_RATIONAL, FIDT_RATIONAL, 1},
    {"PixelXDimension", FIDT_SHORT, FIDT_LONG, 1},
    {"FocalPlaneXResolution", FIDT_RATIONAL, FIDT_RATIONAL, 1},
    {"FocalPlaneResolutionUnit", FIDT_SHORT, FIDT_SHORT, 1},
    {"GPSLatitudeRef", FIDT_ASCII, FIDT_ASCII, 0},
    {"GPSLatitude", FIDT_RATIONAL, FIDT_RATIONAL, 3},
    {"GPSLongitudeRef", FIDT_ASCII, FIDT_ASCII, 0},
    {"GPSLongitude", FIDT_RATIONAL, FIDT_RATIONAL, 3},
    {"GPSAltitudeRef", FIDT_BYTE, FIDT_BYTE, 1},
    {"GPSAltitude", FIDT_RATIONAL, FIDT_RATIONAL, 1},
};

const ExpectedTag* FindExpectedTag(const std::string& name) {
  for (const ExpectedTag& expected : kExpectedTags) {
    if (name == expected.name) {
      return &expected;
    }
  }
  return nullptr;
}

// The value holds exactly count values of the tag's type.
bool HasConsistentValue(FITAG* tag) {
  const size_t width = TagTypeWidth(FreeImage_GetTagType(tag));
  const DWORD count = FreeImage_GetTagCount(tag);
  return width > 0 &&
         static_cast<uint64_t>(FreeImage_GetTagLength(tag)) ==
             static_cast<uint64_t>(width) * count &&
         (count == 0 || FreeImage_GetTagValue(tag) != nullptr);
}

bool HasExpectedType(FITAG* tag, const ExpectedTag& expected) {
  const FREE_IMAGE_MDTYPE type = FreeImage_GetTagType(tag);
  return (type == expected.type || type == expected.other_type) &&
         (expected.count == 0 || FreeImage_GetTagCount(tag) == expected.count);
}

// Every denominator of a tag of (unsigned) rationals is non-zero.
bool HasNonZeroDenominators(FITAG* tag) {
  const auto* values = static_cast<const uint8_t*>(FreeImage_GetTagValue(tag));
  for (DWORD i = 0; i < FreeImage_GetTagCount(tag); ++i) {
    uint32_t denominator = 0;
    std::memcpy(&denominator, values + 8 * i + 4, 4);
    if (denominator == 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseExifDegrees(const std::string& text, double* degrees) {
  // The first number that starts "d:m:s".
  for (size_t begin = FindNumber(text, 0); begin != std::string::npos;
       begin = FindNumber(text, NumberEnd(text, begin))) {
    size_t bounds[3][2];
    size_t position = begin;
    int num_found = 0;
    for (; num_found < 3; ++num_found) {
      if (!StartsNumber(text, position)) {
        break;
      }
      bounds[num_found][0] = position;
      bounds[num_found][1] = NumberEnd(text, position);
      position = bounds[num_found][1];
      if (num_found < 2) {
        if (position >= text.size() || text[position] != ':') {
          break;
        }
        ++position;
      }
    }
    if (num_found < 3) {
      continue;
    }
    double dms[3];
    for (int i = 0; i < 3; ++i) {
      if (!ToDecimal(text, bounds[i][0], bounds[i][1], &dms[i])) {
        return false;
      }
    }
    *degrees = dms[0] + dms[1] / 60 + dms[2] / 3600;
    return true;
  }
  return false;
}

bool ParseExifFraction(const std::string& text, double* numerator,
                       double* denominator) {
  // The first number, then the first number after the next slash.
  const size_t numerator_begin = FindNumber(text, 0);
  if (numerator_begin == std::string::npos) {
    return false;
  }
  const size_t numerator_end = NumberEnd(text, numerator_begin);
  const size_t slash = text.find('/', numerator_end);
  if (slash == std::string::npos) {
    return false;
  }
  const size_t denominator_begin = FindNumber(text, slash + 1);
  if (denominator_begin == std::string::npos) {
    return false;
  }
  double fraction[2];
  if (!ToDecimal(text, numerator_begin, numerator_end, &fraction[0]) ||
      !ToDecimal(text, denominator_begin, NumberEnd(text, denominator_begin),
                 &fraction[1])) {
    return false;
  }
  *numerator = fraction[0];
  *denominator = fraction[1];
  return true;
}

bool ParseExifMillimetres(const std::string& text, double* millimetres) {
  // Only "<number> mm": a sign or another number first ("-4.3 mm",
  // "f/2.8 4.3 mm") is not a focal length.
  const size_t begin = SkipBlanks(text, 0);
  if (!StartsNumber(text, begin)) {
    return false;
  }
  const size_t end = NumberEnd(text, begin);
  const size_t unit = SkipBlanks(text, end);
  if (text.compare(unit, 2, "mm") != 0) {
    return false;
  }
  return ToDecimal(text, begin, end, millimetres);
}

bool ParseExifNumber(const std::string& text, double* number) {
  const size_t begin = FindNumber(text, 0);
  if (begin == std::string::npos) {
    return false;
  }
  return ToDecimal(text, begin, NumberEnd(text, begin), number);
}

namespace {

// The tag, when present with a value that matches its type and count and,
// for the tags the readers use, with their standard type; else null.
FITAG* FindExifTagIn(FIBITMAP* data, const int model,
                     const std::string& tag_name) {
  FITAG* tag = nullptr;
  if (data == nullptr ||
      !FreeImage_GetMetadata(static_cast<FREE_IMAGE_MDMODEL>(model), data,
                             tag_name.c_str(), &tag) ||
      tag == nullptr || !HasConsistentValue(tag)) {
    return nullptr;
  }
  const ExpectedTag* expected = FindExpectedTag(tag_name);
  if (expected != nullptr && !HasExpectedType(tag, *expected)) {
    return nullptr;
  }
  return tag;
}

bool ReadExifTagIn(FIBITMAP* data, const int model, const std::string& tag_name,
                   std::string* value) {
  FITAG* tag = FindExifTagIn(data, model, tag_name);
  if (tag == nullptr) {
    value->clear();
    return false;
  }
  // FreeImage's own rendering of the focal-plane resolution divides the
  // fraction and rounds it; the interoperability model gives the generic
  // "numerator/denominator" form. Tags whose type is not checked above are
  // rendered generically too, since FreeImage's special renderings assume
  // each tag's standard type.
  const int render_model = tag_name == "FocalPlaneXResolution" ||
                                   FindExpectedTag(tag_name) == nullptr
                               ? kExifInterop
                               : model;
  const char* text = FreeImage_TagToString(
      static_cast<FREE_IMAGE_MDMODEL>(render_model), tag, nullptr);
  *value = text != nullptr ? text : "";
  return true;
}

}  // namespace

FITAG* Bitmap::FindExifTag(const int model, const std::string& tag_name) const {
  return FindExifTagIn(Data(), model, tag_name);
}

bool Bitmap::ReadExifTag(const int model, const std::string& tag_name,
                         std::string* value) const {
  return ReadExifTagIn(Data(), model, tag_name, value);
}

bool BitmapHeader::ReadExifTag(const int model, const std::string& tag_name,
                               std::string* value) const {
  return ReadExifTagIn(data_.get(), model, tag_name, value);
}

bool Bitmap::ReadGpsCoordinate(const char* tag_name, const char* reference_name,
                               const char negative_reference,
                               double* degrees) const {
  // FreeImage renders a part with a zero denominator as 0.
  FITAG* tag = FindExifTag(kExifGps, tag_name);
  std::string text;
  double value = 0;
  if (tag == nullptr || !HasNonZeroDenominators(tag) ||
      !ReadExifTag(kExifGps, tag_name, &text) ||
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
