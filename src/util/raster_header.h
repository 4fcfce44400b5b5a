#ifndef ZEPHAL_UTIL_RASTER_HEADER_H_
#define ZEPHAL_UTIL_RASTER_HEADER_H_

// Checks of the header of a PNM (P1 to P6) or BMP picture before FreeImage
// decodes it. FreeImage's own readers of these formats trust their headers: a
// PNM size that overflows an int (a 59-digit width read as -1, say) makes the
// decoder write far outside the rows it allocated, and the RLE decoders of BMP
// write where the runs tell them. A header that passes these checks gives sizes
// that fit an int and the count of bytes its pixels take, and uses only what a
// photograph is stored with: the PNM header of the Netpbm format (white space
// and comments between the numbers) and a Windows BMP header with uncompressed
// pixels.
//
// The PNM parser is stricter than FreeImage's (which skips any character
// that is not a digit): what it accepts, FreeImage reads as the same sizes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zephal {

// What a picture's header says of its size and pixel data.
struct RasterLayout {
  // Pixels, both at least 1 and at most the largest int.
  int64_t width = 0;
  int64_t height = 0;
  // Where the pixel data starts in the file.
  uint64_t data_offset = 0;
  // The fewest bytes from data_offset on that hold every pixel (for the plain
  // PNM formats: one digit per sample and the white space between them).
  uint64_t min_data_bytes = 0;
};

// Parses the header of a PNM file (from its "P1" to "P6" magic on). False,
// with the reason for a person ("its PNM header is damaged (...)"), when the
// header is not what a PNM writer writes or a size does not fit an int.
bool ReadPnmLayout(const uint8_t* file, size_t size, RasterLayout* layout,
                   std::string* reason);

// Parses the header of a BMP file (from its "BM" on). False, with the reason
// for a person, when the header is damaged or is of a kind a photograph is
// never stored in (OS/2 headers and bitmap arrays, compressed pixels, colour
// masks other than those of the usual 16- and 32-bit pixels: FreeImage
// would give their colours in another order).
bool ReadBmpLayout(const uint8_t* file, size_t size, RasterLayout* layout,
                   std::string* reason);

// Rewrites a BMP file with the first Windows info header (40 bytes) in
// place of a later version (52, 56, 108 or 124 bytes, which editors write):
// the same size, row order, pixel format, colour masks, palette and pixels,
// without the colour space data that the later versions add. FreeImage, as
// built here, reads the 40-byte header alone. A file with the 40-byte
// header is left as it is. False, with the reason, when ReadBmpLayout
// refuses the file or the palette that its header announces is not in it.
bool UseFirstBmpInfoHeader(std::vector<uint8_t>* file, std::string* reason);

// Whether the file's bytes after the header hold the pixels the layout
// needs.
bool HoldsPixelData(const RasterLayout& layout, size_t file_size);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_RASTER_HEADER_H_
