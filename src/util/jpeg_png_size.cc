#include "util/jpeg_png_size.h"

#include <cstring>
#include <limits>

namespace zephal {
namespace {

constexpr uint64_t kMaxSide = std::numeric_limits<int32_t>::max();

uint16_t Big16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

uint32_t Big32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 |
         static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

constexpr uint8_t kJpegMarkerStart = 0xFF;
constexpr uint8_t kJpegStartOfImage = 0xD8;
constexpr uint8_t kJpegEndOfImage = 0xD9;
constexpr uint8_t kJpegStartOfScan = 0xDA;
// libjpeg's JPEG_MAX_DIMENSION.
constexpr int64_t kJpegMaxSide = 65500;

// SOF0 to SOF15 without DHT (C4), JPG (C8) and DAC (CC).
bool IsJpegFrameMarker(const uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
         marker != 0xCC;
}

// Markers without a length: the restart markers and TEM.
bool IsJpegStandaloneMarker(const uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// Reads the frame header's segment (after its length); false with the
// problem otherwise.
bool ReadJpegFrameSegment(const uint8_t* segment, const size_t size,
                          JpegFrame* frame, std::string* problem) {
  // Precision, height, width, component count, three bytes a component.
  if (size < 6 || size != 6 + 3 * size_t{segment[5]} || segment[5] == 0) {
    *problem = "its frame header is damaged";
    return false;
  }
  frame->precision = segment[0];
  frame->height = Big16(segment + 1);
  frame->width = Big16(segment + 3);
  frame->components = segment[5];
  const std::string size_text =
      std::to_string(frame->width) + " x " + std::to_string(frame->height);
  // A height of 0 is left to a DNL marker after the first scan, which
  // libjpeg does not read.
  if (frame->width == 0 || frame->height == 0) {
    *problem = "its size is " + size_text;
    return false;
  }
  if (frame->width > kJpegMaxSide || frame->height > kJpegMaxSide) {
    *problem = "its size " + size_text + " is larger than JPEG decoders read";
    return false;
  }
  return true;
}

// Walks the marker segments of a JPEG file to its frame header, or on to
// its first scan where `to_scan` says so.
JpegWalk WalkJpegMarkers(const uint8_t* file, const size_t size,
                         const bool to_scan, JpegFrame* frame,
                         std::string* reason) {
  const std::string damaged = "its JPEG header is damaged (";
  if (size < 2 || file[0] != kJpegMarkerStart || file[1] != kJpegStartOfImage) {
    *reason = damaged + "no start-of-image marker)";
    return size < 2 && (size == 0 || file[0] == kJpegMarkerStart)
               ? JpegWalk::kCutShort
               : JpegWalk::kDamaged;
  }
  const std::string cut_short = damaged + "it ends before its first scan)";
  bool has_frame = false;
  size_t position = 2;
  while (true) {
    if (position >= size) {
      *reason = cut_short;
      return JpegWalk::kCutShort;
    }
    if (file[position] != kJpegMarkerStart) {
      *reason = damaged + "byte " + std::to_string(position) +
                " belongs to no marker segment)";
      return JpegWalk::kDamaged;
    }
    // Any number of fill bytes may come before a marker.
    while (position < size && file[position] == kJpegMarkerStart) ++position;
    if (position >= size) {
      *reason = cut_short;
      return JpegWalk::kCutShort;
    }
    const uint8_t marker = file[position++];
    if (marker == 0 || marker == kJpegStartOfImage ||
        marker == kJpegEndOfImage) {
      *reason = damaged + "a marker out of place before its first scan)";
      return JpegWalk::kDamaged;
    }
    if (IsJpegStandaloneMarker(marker)) continue;
    if (size - position < 2) {
      *reason = cut_short;
      return JpegWalk::kCutShort;
    }
    // The length counts its own two bytes.
    const size_t length = Big16(file + position);
    if (length < 2) {
      *reason = damaged + "a segment of length " + std::to_string(length) + ")";
      return JpegWalk::kDamaged;
    }
    if (length > size - position) {
      *reason = cut_short;
      return JpegWalk::kCutShort;
    }
    const uint8_t* segment = file + position + 2;
    if (IsJpegFrameMarker(marker)) {
      std::string problem;
      if (has_frame) {
        *reason = damaged + "it has two frame headers)";
        return JpegWalk::kDamaged;
      }
      if (!ReadJpegFrameSegment(segment, length - 2, frame, &problem)) {
        *reason = damaged + problem + ")";
        return JpegWalk::kDamaged;
      }
      frame->size_offset = position + 3;
      has_frame = true;
      if (!to_scan) return JpegWalk::kRead;
    } else if (marker == kJpegStartOfScan) {
      if (!has_frame) {
        *reason = damaged + "a scan comes before its frame header)";
        return JpegWalk::kDamaged;
      }
      frame->scan_data_offset = position + length;
      return JpegWalk::kRead;
    }
    position += length;
  }
}

}  // namespace

bool ReadJpegFrame(const uint8_t* file, const size_t size, JpegFrame* frame,
                   std::string* reason) {
  return WalkJpegMarkers(file, size, /*to_scan=*/true, frame, reason) ==
         JpegWalk::kRead;
}

JpegWalk ReadJpegFrameHeader(const uint8_t* file, const size_t size,
                             JpegFrame* frame, std::string* reason) {
  return WalkJpegMarkers(file, size, /*to_scan=*/false, frame, reason);
}

bool ReadPngSize(const uint8_t* file, const size_t size, int64_t* width,
                 int64_t* height, std::string* reason) {
  static const uint8_t kSignature[8] = {0x89, 'P',  'N',  'G',
                                        '\r', '\n', 0x1A, '\n'};
  // The signature, then the IHDR chunk: length 13, type, width, height...
  constexpr size_t kSizeEnd = 8 + 8 + 8;
  if (size < kSizeEnd || std::memcmp(file, kSignature, 8) != 0 ||
      Big32(file + 8) != 13 || std::memcmp(file + 12, "IHDR", 4) != 0) {
    *reason =
        "its PNG header is damaged (it does not start with its IHDR chunk)";
    return false;
  }
  const uint32_t w = Big32(file + 16);
  const uint32_t h = Big32(file + 20);
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) {
    *reason = "its PNG header is damaged (its size is " + std::to_string(w) +
              " x " + std::to_string(h) + ")";
    return false;
  }
  *width = w;
  *height = h;
  return true;
}

}  // namespace zephal
