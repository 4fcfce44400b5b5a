#ifndef ZEPHAL_UTIL_EXIF_STRUCTURE_H_
#define ZEPHAL_UTIL_EXIF_STRUCTURE_H_

// Checks of the EXIF block of a photograph before FreeImage parses it.
// FreeImage trusts the offsets and counts of the block's TIFF structure, so a
// damaged or crafted block makes it read outside the block. A block that
// passes these checks has every directory, every entry's value and the
// thumbnail inside the block, no directory reached twice, and only the
// value types that TIFF defines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zephal {

// Checks a TIFF structure (from its "II" or "MM" byte-order mark on) as found
// in an EXIF block: the main directories and their chain, the Exif, GPS and
// interoperability directories and the thumbnail. On failure `error` says
// why.
bool CheckExifTiffStructure(const uint8_t* tiff, size_t size,
                            std::string* error);

// Removes from a JPEG file in memory every EXIF segment (APP1 starting with
// "Exif") whose TIFF structure fails the check above, up to the first scan.
// Returns the number of segments removed; `error` says why the first one was
// removed. A file that is not a JPEG is left as it is.
int RemoveDamagedJpegExif(std::vector<uint8_t>* jpeg, std::string* error);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_EXIF_STRUCTURE_H_
