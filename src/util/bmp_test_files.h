#ifndef ZEPHAL_UTIL_BMP_TEST_FILES_H_
#define ZEPHAL_UTIL_BMP_TEST_FILES_H_

// BMP files as image editors write them, with the later info headers.
// Header only: for tests.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zephal {
namespace bmp_test_files {

// The colour of pixel (x, y) of EditorBmpFile.
// Red, green, blue.
struct EditorBmpRgb {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

inline EditorBmpRgb EditorBmpColour(int x, int y) {
  return {static_cast<uint8_t>(10 * x + 1), static_cast<uint8_t>(20 * y + 2),
          7};
}

inline void PutLittle(std::string* file, size_t offset, uint32_t value,
                      int bytes) {
  for (int i = 0; i < bytes; ++i) {
    (*file)[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// A BMP file of 5 x 3 pixels of EditorBmpColour with an info header of
// `info_size` bytes as editors write them: colour space "sRGB", for 32 bits
// an alpha byte of 255 and, with `bit_fields`, the usual masks with alpha.
inline std::string EditorBmpFile(uint32_t info_size, uint16_t bits,
                                 bool top_down, bool bit_fields) {
  constexpr int kWidth = 5;
  constexpr int kHeight = 3;
  const uint32_t data_offset = 14 + info_size;
  const uint32_t row_bytes = (kWidth * bits + 31) / 32 * 4;
  std::string file(data_offset + row_bytes * kHeight, '\0');
  file[0] = 'B';
  file[1] = 'M';
  PutLittle(&file, 2, static_cast<uint32_t>(file.size()), 4);
  PutLittle(&file, 10, data_offset, 4);
  PutLittle(&file, 14, info_size, 4);
  PutLittle(&file, 18, kWidth, 4);
  PutLittle(&file, 22, static_cast<uint32_t>(top_down ? -kHeight : kHeight), 4);
  PutLittle(&file, 26, 1, 2);
  PutLittle(&file, 28, bits, 2);
  PutLittle(&file, 30, bit_fields ? 3 : 0, 4);
  PutLittle(&file, 34, row_bytes * kHeight, 4);
  PutLittle(&file, 38, 2835, 4);
  PutLittle(&file, 42, 2835, 4);
  if (bit_fields) {
    PutLittle(&file, 54, 0x00FF0000, 4);
    PutLittle(&file, 58, 0x0000FF00, 4);
    PutLittle(&file, 62, 0x000000FF, 4);
    PutLittle(&file, 66, 0xFF000000, 4);
  }
  PutLittle(&file, 70, 0x73524742, 4);                // "sRGB"
  if (info_size == 124) PutLittle(&file, 122, 4, 4);  // perceptual intent
  for (int y = 0; y < kHeight; ++y) {
    const int row = top_down ? y : kHeight - 1 - y;
    for (int x = 0; x < kWidth; ++x) {
      const size_t pixel = data_offset + row * row_bytes + x * bits / 8;
      const EditorBmpRgb colour = EditorBmpColour(x, y);
      file[pixel] = static_cast<char>(colour.b);
      file[pixel + 1] = static_cast<char>(colour.g);
      file[pixel + 2] = static_cast<char>(colour.r);
      if (bits == 32) file[pixel + 3] = '\xff';
    }
  }
  return file;
}

}  // namespace bmp_test_files

using bmp_test_files::EditorBmpColour;
using bmp_test_files::EditorBmpFile;
using bmp_test_files::EditorBmpRgb;

}  // namespace zephal

#endif  // ZEPHAL_UTIL_BMP_TEST_FILES_H_
