#ifndef ZEPHAL_GUI_CORE_EXIF_FOCAL_H_
#define ZEPHAL_GUI_CORE_EXIF_FOCAL_H_

// The photo import's focal length in pixels from a photograph's EXIF data:
// from the 35-mm equivalent, else from the focal length and the sensor width
// that the focal-plane resolution gives. The camera's make and model play no
// part (the engine's estimate with its sensor table is another one).

#include <optional>
#include <string>

namespace zephal {

class BitmapHeader;

// The EXIF texts that the estimate reads, as FreeImage renders them; a
// missing tag has no value.
struct ExifFocalTexts {
  std::optional<std::string> focal_length_35mm;            // "28 mm"
  std::optional<std::string> focal_length;                 // "4.5 mm"
  std::optional<std::string> pixel_x_dimension;            // "4000"
  std::optional<std::string> focal_plane_x_resolution;     // "4000000/225"
  std::optional<std::string> focal_plane_resolution_unit;  // "inches", "cm"
};

// The focal length in pixels of the larger image side. Numbers are the first
// run of digits and points of a text (a millimetre value needs "mm"
// somewhere after it); a run that is no valid decimal counts as missing.
// False, leaving `focal_length` alone, when there is no estimate.
bool FocalLengthFromExifTexts(const ExifFocalTexts& texts, int width,
                              int height, double* focal_length);

// The texts of a photograph's tags.
ExifFocalTexts ReadExifFocalTexts(const BitmapHeader& header);

// FocalLengthFromExifTexts over the photograph's tags and size.
bool EstimateFocalLengthFromExif(const BitmapHeader& header,
                                 double* focal_length);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_EXIF_FOCAL_H_
