#include "util/raster_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "util/damaged_picture_test_helpers.h"
#include "util/guarded_bytes_test_helpers.h"

namespace zephal {
namespace {

bool ReadPnm(const std::string& file, RasterLayout* layout,
             std::string* reason) {
  const GuardedBytes bytes(file);
  return ReadPnmLayout(bytes.data(), bytes.size(), layout, reason);
}

bool ReadBmp(const std::string& file, RasterLayout* layout,
             std::string* reason) {
  const GuardedBytes bytes(file);
  return ReadBmpLayout(bytes.data(), bytes.size(), layout, reason);
}

TEST(PnmLayout, SizesAndPixelBytesOfEveryKind) {
  struct Case {
    std::string header;
    int64_t width;
    int64_t height;
    uint64_t data_bytes;
  };
  const Case kCases[] = {
      // One digit a pixel, white space optional.
      {"P1\n3 2\n", 3, 2, 6},
      // A number and white space a sample: 2 n - 1 bytes.
      {"P2\n3 2\n255\n", 3, 2, 11},
      {"P3\n3 2\n255\n", 3, 2, 35},
      // Rows of a raw bitmap start at a new byte.
      {"P4\n9 2\n", 9, 2, 4},
      {"P5\n3 2\n255\n", 3, 2, 6},
      // Samples above 255 take two bytes.
      {"P5\n3 2\n256\n", 3, 2, 12},
      {"P6\n3 2\n65535\n", 3, 2, 36},
      // Comments and any white space between the numbers.
      {"P5 # made by hand\n#\n\t3\r\n# 7 7\n2 255\r", 3, 2, 6},
      {"P6\n2147483647 1\n255\n", 2147483647, 1, 6442450941},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.header);
    // The pixel data is not part of the header: none is needed here.
    RasterLayout layout;
    std::string reason;
    ASSERT_TRUE(ReadPnm(c.header, &layout, &reason)) << reason;
    EXPECT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.height, c.height);
    EXPECT_EQ(layout.data_offset, c.header.size());
    EXPECT_EQ(layout.min_data_bytes, c.data_bytes);
  }
}

TEST(PnmLayout, DamagedHeadersAreRefusedWithTheirReason) {
  struct Case {
    std::string file;
    std::string reason;
  };
  const Case kCases[] = {
      {PnmWithOverflowingWidth('4'),
       "its PNM header is damaged (its width is too large)"},
      {PnmWithOverflowingWidth('1'),
       "its PNM header is damaged (its width is too large)"},
      {"P5\n3 2147483648\n255\n",
       "its PNM header is damaged (its height is too large)"},
      {"P5\n3 2\n65536\n",
       "its PNM header is damaged (its maximum value is too large)"},
      {"P5\n0 2\n255\n", "its PNM header is damaged (its width is 0)"},
      {"P2\n3 2\n0\n", "its PNM header is damaged (its maximum value is 0)"},
      {"P5\n3 -2\n255\n",
       "its PNM header is damaged (its height is not a number)"},
      {"P4\n3",
       "its PNM header is damaged (its width is not followed by white "
       "space)"},
      // FreeImage would read the comment's number as the height.
      {"P4\n3# 5\n2\n",
       "its PNM header is damaged (its width is not followed "
       "by white space)"},
      {"P6\n3 2\n# no maximum\n",
       "its PNM header is damaged (its maximum value is missing)"},
      {"P63 2 255\n", "its PNM header is damaged (no white space after P6)"},
      {"P7\n3 2\n", "its PNM header is damaged (no P1 to P6 at its start)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    RasterLayout layout;
    std::string reason;
    EXPECT_FALSE(ReadPnm(c.file, &layout, &reason));
    EXPECT_EQ(reason, c.reason);
  }
}

// The fields of a BMP file's header (by default with the 40-byte info
// header).
struct BmpFields {
  int32_t width = 4;
  int32_t height = 3;
  uint16_t planes = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t colours_used = 0;
  uint32_t info_size = 40;
  uint32_t data_offset = 54;
  // Red, green, blue; written where the header has room for them.
  std::array<uint32_t, 3> masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
};

void Put(std::string* file, size_t offset, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    (*file)[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// The header up to the pixel data (at least 54 bytes), then `data_bytes`
// bytes of pixels.
std::string BmpFile(const BmpFields& fields, size_t data_bytes = 0) {
  std::string file(std::max<size_t>(54, fields.data_offset), '\0');
  file[0] = 'B';
  file[1] = 'M';
  Put(&file, 10, fields.data_offset, 4);
  Put(&file, 14, fields.info_size, 4);
  Put(&file, 18, static_cast<uint32_t>(fields.width), 4);
  Put(&file, 22, static_cast<uint32_t>(fields.height), 4);
  Put(&file, 26, fields.planes, 2);
  Put(&file, 28, fields.bits, 2);
  Put(&file, 30, fields.compression, 4);
  Put(&file, 46, fields.colours_used, 4);
  for (size_t k = 0; k < 3 && 54 + 4 * k + 4 <= file.size(); ++k) {
    Put(&file, 54 + 4 * k, fields.masks[k], 4);
  }
  return file + std::string(data_bytes, '\0');
}

const std::array<uint32_t, 3> k565Masks = {0xF800, 0x07E0, 0x001F};
const std::array<uint32_t, 3> k555Masks = {0x7C00, 0x03E0, 0x001F};

TEST(BmpLayout, UncompressedPixelsGiveTheirRows) {
  struct Case {
    const char* name;
    BmpFields fields;
    int64_t height;
    uint64_t data_bytes;
  };
  const Case kCases[] = {
      // Rows padded to four bytes: 12 bytes for 4 pixels of 24 bits.
      {"bottom-up RGB", {}, 3, 36},
      {"top-down RGB", {4, -3}, 3, 36},
      {"palette", {5, 2, 1, 8, 0, 256, 40, 54 + 1024}, 2, 16},
      {"bit fields", {5, 2, 1, 16, 3, 0, 40, 66, k565Masks}, 2, 24},
      {"V5 header", {4, 3, 1, 32, 0, 0, 124, 138}, 3, 48},
      // What editors write for 32-bit pixels (the alpha mask follows).
      {"V4 header, 32-bit bit fields", {4, -3, 1, 32, 3, 0, 108, 122}, 3, 48},
      {"V5 header, 16-bit bit fields",
       {4, 3, 1, 16, 3, 0, 124, 138, k555Masks},
       3,
       24},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = BmpFile(c.fields, /*data_bytes=*/200);
    RasterLayout layout;
    std::string reason;
    ASSERT_TRUE(ReadBmp(file, &layout, &reason)) << reason;
    EXPECT_EQ(layout.width, c.fields.width);
    EXPECT_EQ(layout.height, c.height);
    EXPECT_EQ(layout.data_offset, c.fields.data_offset);
    EXPECT_EQ(layout.min_data_bytes, c.data_bytes);
  }
}

TEST(BmpLayout, DamagedOrUnusualHeadersAreRefusedWithTheirReason) {
  struct Case {
    BmpFields fields;
    std::string reason;
  };
  const std::string kDamaged = "its BMP header is damaged (";
  const Case kCases[] = {
      // The run-length decoders write where the runs say.
      {{4, 3, 1, 8, 1}, "compressed BMP files are not read as photographs"},
      {{4, 3, 1, 4, 2}, "compressed BMP files are not read as photographs"},
      {{4, 3, 1, 24, 0, 0, 12},
       "its BMP header (12 bytes) is of a kind photographs are not stored in"},
      {{0, 3}, kDamaged + "its size is 0 x 3)"},
      {{4, INT32_MIN}, kDamaged + "its size is 4 x -2147483648)"},
      {{4, 3, 2}, kDamaged + "it has 2 colour planes)"},
      {{4, 3, 1, 7}, kDamaged + "it has 7 bits a pixel)"},
      {{4, 3, 1, 24, 3, 0, 40, 66},
       kDamaged + "it has colour masks for 24-bit pixels)"},
      {{4, 3, 1, 8, 0, 257, 40, 1078},
       kDamaged + "it has 257 palette colours for 8-bit pixels)"},
      {{4, 3, 1, 24, 0, 0, 40, 40},
       kDamaged + "its pixels would start inside it)"},
      // FreeImage takes every 32-bit pixel as blue, green, red and any
      // 16-bit one it does not know as 5-5-5: these colours would come out
      // in another order.
      {{4, 3, 1, 32, 3, 0, 124, 138, {0x000000FF, 0x0000FF00, 0x00FF0000}},
       "its BMP colour masks (red 000000ff, green 0000ff00, blue 00ff0000) "
       "are of a kind photographs are not stored in"},
      {{4, 3, 1, 16, 3, 0, 40, 66, {0x0F00, 0x00F0, 0x000F}},
       "its BMP colour masks (red 00000f00, green 000000f0, blue 0000000f) "
       "are of a kind photographs are not stored in"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reason);
    const std::string file = BmpFile(c.fields, /*data_bytes=*/200);
    RasterLayout layout;
    std::string reason;
    EXPECT_FALSE(ReadBmp(file, &layout, &reason));
    EXPECT_EQ(reason, c.reason);
  }
}

uint32_t Little32At(const std::vector<uint8_t>& file, size_t offset) {
  return static_cast<uint32_t>(file[offset] | file[offset + 1] << 8 |
                               file[offset + 2] << 16 | file[offset + 3] << 24);
}

// The bytes of `file` from `offset`, `count` of them.
std::string Part(const std::vector<uint8_t>& file, size_t offset,
                 size_t count) {
  return std::string(file.begin() + offset, file.begin() + offset + count);
}

TEST(BmpLayout, LaterInfoHeadersAreRewrittenWithTheFirst) {
  struct Case {
    const char* name;
    BmpFields fields;
    size_t palette_bytes;
  };
  const Case kCases[] = {
      // The palette follows the info header; colour space data sits between
      // it and the pixels.
      {"V5, 2-colour palette, gap", {4, -3, 1, 8, 0, 2, 124, 160}, 8},
      {"V4, 4-bit, full palette", {4, 3, 1, 4, 0, 0, 108, 200}, 64},
      {"V5, 32-bit bit fields", {4, 3, 1, 32, 3, 0, 124, 138}, 0},
      {"V3, 24-bit", {4, 3, 1, 24, 0, 0, 56, 70}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string original = BmpFile(c.fields);
    const size_t palette = 14 + c.fields.info_size;
    for (size_t k = 0; k < c.palette_bytes; ++k) {
      original[palette + k] = static_cast<char>(100 + k);
    }
    const std::string pixels = "pixel bytes, more than the rows need: 48...";
    original += pixels;
    std::vector<uint8_t> file(original.begin(), original.end());
    std::string reason;
    ASSERT_TRUE(UseFirstBmpInfoHeader(&file, &reason)) << reason;

    const size_t masks = c.fields.compression == 3 ? 12 : 0;
    const size_t data_offset = 54 + masks + c.palette_bytes;
    ASSERT_EQ(file.size(), data_offset + pixels.size());
    RasterLayout layout;
    ASSERT_TRUE(ReadBmp(Part(file, 0, file.size()), &layout, &reason))
        << reason;
    EXPECT_EQ(layout.width, 4);
    EXPECT_EQ(layout.height, 3);
    EXPECT_EQ(layout.data_offset, data_offset);
    // The file's size, the header's, the palette's entries.
    EXPECT_EQ(Little32At(file, 2), file.size());
    EXPECT_EQ(Little32At(file, 14), 40u);
    EXPECT_EQ(Little32At(file, 46), c.palette_bytes / 4);
    // Size, planes, bits, compression, resolution.
    EXPECT_EQ(Part(file, 18, 28), original.substr(18, 28));
    EXPECT_EQ(Part(file, 54, masks), original.substr(54, masks));
    EXPECT_EQ(Part(file, 54 + masks, c.palette_bytes),
              original.substr(palette, c.palette_bytes));
    EXPECT_EQ(Part(file, data_offset, pixels.size()), pixels);
  }

  // The first info header is left as it is.
  const std::string plain = BmpFile({}, 36);
  std::vector<uint8_t> file(plain.begin(), plain.end());
  std::string reason;
  ASSERT_TRUE(UseFirstBmpInfoHeader(&file, &reason));
  EXPECT_EQ(std::string(file.begin(), file.end()), plain);
  // A palette that the file does not hold.
  const std::string cut = BmpFile({4, 3, 1, 8, 0, 0, 124, 138});
  file.assign(cut.begin(), cut.end());
  EXPECT_FALSE(UseFirstBmpInfoHeader(&file, &reason));
  EXPECT_EQ(reason, "its BMP header is damaged (its palette is cut short)");
}

TEST(RasterLayout, EveryCutOfAHeaderIsRefusedWithinItsBytes) {
  BmpFields bit_fields;
  bit_fields.bits = 32;
  bit_fields.compression = 3;
  bit_fields.data_offset = 66;
  struct Case {
    std::string header;
    bool (*read)(const std::string&, RasterLayout*, std::string*);
  };
  const Case kCases[] = {
      {"P6 # comment\n3 2\n255\n", &ReadPnm},
      {"P1\n3 2\n", &ReadPnm},
      {BmpFile({}), &ReadBmp},
      {BmpFile(bit_fields), &ReadBmp},
      // Found by fuzzing: a 40-byte info header cut after 15 bytes.
      {std::string("BMf\x04\0\x36\x23\0\xff\xd8\0\0\0\0\x28\0\0\0\x08"
                   "\0\0\0\0\0\0\0\xff\xe0\0",
                   29) +
           std::string(37, '\0'),
       &ReadBmp},
  };
  for (const Case& c : kCases) {
    for (size_t size = 0; size < c.header.size(); ++size) {
      SCOPED_TRACE(c.header.substr(0, size));
      RasterLayout layout;
      std::string reason;
      EXPECT_FALSE(c.read(c.header.substr(0, size), &layout, &reason));
      EXPECT_FALSE(reason.empty());
    }
  }
}

TEST(RasterLayout, PixelDataMustFitAfterTheHeader) {
  RasterLayout layout;
  layout.data_offset = 10;
  layout.min_data_bytes = 6;
  EXPECT_FALSE(HoldsPixelData(layout, 5));
  EXPECT_FALSE(HoldsPixelData(layout, 15));
  EXPECT_TRUE(HoldsPixelData(layout, 16));
  // Sizes whose product overflows are never held.
  std::string reason;
  ASSERT_TRUE(ReadPnm("P6\n2147483647 2147483647\n65535\n", &layout, &reason));
  EXPECT_FALSE(HoldsPixelData(layout, SIZE_MAX));
}

}  // namespace
}  // namespace zephal
