#ifndef ZEPHAL_UTIL_EXIF_H_
#define ZEPHAL_UTIL_EXIF_H_

// Parsers of the texts that FreeImage renders for EXIF tags
// (FreeImage_TagToString). The Bitmap's EXIF readers take every number from
// these texts, never from a tag's raw value, so these patterns fix what they
// accept:
//  - GPS latitude and longitude: degrees, minutes and seconds separated by
//    colons, as in "48:51:29.60";
//  - GPS altitude and the focal-plane resolution: a fraction "1234/10";
//  - focal lengths: a number followed by "mm", as in "4.3 mm";
//  - the pixel dimension: a number.
// A number is a run of digits and points that must be one valid decimal
// ("1.2.3" or a lone "." fails the parse).

#include <string>

namespace zephal {

// FreeImage's metadata models (FREE_IMAGE_MDMODEL) that the readers use.
enum ExifModel : int {
  kExifMain = 1,     // main image directory: "Make", "Model"
  kExifExif = 2,     // Exif sub-directory: focal lengths, focal plane
  kExifGps = 3,      // GPS directory
  kExifInterop = 5,  // selects FreeImage's generic rendering of rationals
};

// d + m / 60 + s / 3600 from "d:m:s" anywhere in the text.
bool ParseExifDegrees(const std::string& text, double* degrees);

// The first "numerator/denominator" of the text, both non-negative.
bool ParseExifFraction(const std::string& text, double* numerator,
                       double* denominator);

// The number before the first following "mm".
bool ParseExifMillimetres(const std::string& text, double* millimetres);

// The first number of the text.
bool ParseExifNumber(const std::string& text, double* number);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_EXIF_H_
