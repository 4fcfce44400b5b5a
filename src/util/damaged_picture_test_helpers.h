#ifndef ZEPHAL_UTIL_DAMAGED_PICTURE_TEST_HELPERS_H_
#define ZEPHAL_UTIL_DAMAGED_PICTURE_TEST_HELPERS_H_

// Damaged pictures that FreeImage's own decoders would decode outside the
// rows they allocate. Header only: for tests.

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

}  // namespace zephal

#endif  // ZEPHAL_UTIL_DAMAGED_PICTURE_TEST_HELPERS_H_
