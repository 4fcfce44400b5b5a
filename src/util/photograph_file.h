#ifndef ZEPHAL_UTIL_PHOTOGRAPH_FILE_H_
#define ZEPHAL_UTIL_PHOTOGRAPH_FILE_H_

// A photograph file read for FreeImage: its bytes, its format recognised by
// content (never by its extension), and its header checked before any of
// FreeImage's decoders sees it (util/raster_header.h for PNM and BMP,
// util/jpeg_png_size.h for JPEG and PNG, util/exif_structure.h for a JPEG's
// EXIF block). What Bitmap::Read and BitmapHeader::Read stand on: bitmap.h
// says what they accept, and these give the same reasons.

#include <cstdint>
#include <string>

struct FIBITMAP;

namespace zephal {

// The picture of a photograph file as FreeImage decodes it, in the layout
// it has (the caller unloads it). Null, with the reason for a person, when
// the file cannot be read or fails a check, when its header claims more than
// `max_num_pixels` pixels (refused before any decoder sees it), or when its
// data ends early.
FIBITMAP* DecodePhotographFile(const std::string& path, int64_t max_num_pixels,
                               std::string* reason);

// FreeImage's bitmap of a photograph file's metadata, without pixels (the
// caller unloads it), and the size its header gives (at most the largest
// int each). Null, with the reason, when the file cannot be read, fails a
// check (a PNM or BMP file whose pixels are cut short among them) or its
// header cannot be read. No pixel is decoded, nor any set up: FreeImage
// reads a JPEG's metadata from its segments before the first scan, with its
// frame said to be 1 x 1 pixel, and of a JPEG file only the part that holds
// those segments is read.
FIBITMAP* ReadPhotographFileHeader(const std::string& path, int64_t* width,
                                   int64_t* height, std::string* reason);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_PHOTOGRAPH_FILE_H_
