#ifndef ZEPHAL_UTIL_JPEG_PNG_SIZE_H_
#define ZEPHAL_UTIL_JPEG_PNG_SIZE_H_

// The size of a JPEG or PNG picture from its header (the frame header, the
// IHDR chunk), read by the project itself without a decoder: libjpeg sets
// up a progressive JPEG's whole picture before it gives even the header, so
// that a file of a few hundred bytes that claims 16000 x 16000 pixels would
// cost seconds and most of a gigabyte before the size could be refused.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zephal {

// What the markers of a JPEG file say up to its first scan.
struct JpegFrame {
  // Pixels, from the frame header (SOF0 to SOF15): 1 to 65500 each, as
  // libjpeg reads them.
  int64_t width = 0;
  int64_t height = 0;
  // The samples of a pixel and the bits of a sample, from the frame header.
  int components = 0;
  int precision = 0;
  // Where the frame header's height (two bytes, then the width's two) lies.
  size_t size_offset = 0;
  // The end of the first scan's header: the bytes a decoder reads before any
  // pixel data.
  size_t scan_data_offset = 0;
};

// How a walk of a JPEG file's marker segments ended.
enum class JpegWalk {
  kRead,
  // The bytes end before what was looked for: more of the file may hold it.
  kCutShort,
  // Anything else that ReadJpegFrame refuses.
  kDamaged,
};

// Walks the marker segments of a JPEG file (from its start-of-image marker
// on) to its first scan, each segment's length checked within the bytes.
// False, with the reason for a person ("its JPEG header is damaged (...)"),
// for a file that ends before its first scan, a segment length that leaves
// the file, bytes between segments that belong to none (libjpeg would skip
// them, and FreeImage then parse a metadata block that nothing checked), no
// frame header or two, and a size of 0 or above 65500.
bool ReadJpegFrame(const uint8_t* file, size_t size, JpegFrame* frame,
                   std::string* reason);

// The frame header alone, walked to as ReadJpegFrame walks (the segments
// after it unread, `scan_data_offset` left 0): a picture's size before a
// decoder gets it, from the first bytes of a file, without its scan. Not
// kRead, with the reason, where ReadJpegFrame would refuse what comes
// before and in the frame header.
JpegWalk ReadJpegFrameHeader(const uint8_t* file, size_t size, JpegFrame* frame,
                             std::string* reason);

// The size from a PNG file's IHDR chunk, which the format puts first. False,
// with the reason, when it is not there whole or its size is 0 or above
// 2^31 - 1 (what the format allows).
bool ReadPngSize(const uint8_t* file, size_t size, int64_t* width,
                 int64_t* height, std::string* reason);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_JPEG_PNG_SIZE_H_
