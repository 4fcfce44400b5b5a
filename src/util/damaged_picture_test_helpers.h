#ifndef ZEPHAL_UTIL_DAMAGED_PICTURE_TEST_HELPERS_H_
#define ZEPHAL_UTIL_DAMAGED_PICTURE_TEST_HELPERS_H_

// Damaged pictures that FreeImage's own decoders would decode outside the
// rows they allocate, and pictures that claim more than they hold. Header
// only: for tests.

#include <cstddef>
#include <string>

namespace zephal {

// A 59-digit width that an int overflows to -1: FreeImage's PNM reader takes
// the picture for 1 x 888888 pixels and its raw decoder then writes 2^29
// bytes into each 4-byte row. `kind` is '4' (raw bitmap, 71 bytes) or '1'
// (the same as plain text).
inline std::string PnmWithOverflowingWidth(const char kind) {
  std::string file =
      std::string("P") + kind +
      "\n10000000000000000000000000000000000000000000000004294967295"
      "\n888888\n";
  file += kind == '4' ? std::string("\xff", 1) : std::string("0 1 0 1");
  return file;
}

// The JPEG file `jpeg` (as a writer made it) with its frame header (SOF0
// to SOF2) claiming `width` x `height` pixels; empty without a frame header.
inline std::string JpegClaimingSize(std::string jpeg, const int width,
                                    const int height) {
  const auto byte = [&jpeg](size_t k) {
    return static_cast<unsigned char>(jpeg[k]);
  };
  for (size_t k = 2; k + 9 <= jpeg.size();
       k += 2 + (byte(k + 2) << 8 | byte(k + 3))) {
    if (byte(k + 1) >= 0xC0 && byte(k + 1) <= 0xC2) {
      jpeg[k + 5] = static_cast<char>(height >> 8);
      jpeg[k + 6] = static_cast<char>(height & 0xFF);
      jpeg[k + 7] = static_cast<char>(width >> 8);
      jpeg[k + 8] = static_cast<char>(width & 0xFF);
      return jpeg;
    }
  }
  return "";
}

}  // namespace zephal

#endif  // ZEPHAL_UTIL_DAMAGED_PICTURE_TEST_HELPERS_H_
