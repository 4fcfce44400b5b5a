#include "util/raster_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "util/damaged_picture_test_helpers.h"

namespace zephal {
namespace {

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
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
    ASSERT_TRUE(ReadPnmLayout(Bytes(c.header), c.header.size(), &layout,
                              &reason))
        << reason;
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
      {"P4\n3", "its PNM header is damaged (its width is not followed by white "
                "space)"},
      // FreeImage would read the comment's number as the height.
      {"P4\n3# 5\n2\n", "its PNM header is damaged (its width is not followed "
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
    EXPECT_FALSE(ReadPnmLayout(Bytes(c.file), c.file.size(), &layout, &reason));
    EXPECT_EQ(reason, c.reason);
  }
}

// The fields of a BMP file's header with the 40-byte info header.
struct BmpFields {
  int32_t width = 4;
  int32_t height = 3;
  uint16_t planes = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t colours_used = 0;
  uint32_t info_size = 40;
  uint32_t data_offset = 54;
};

std::string BmpFile(const BmpFields& fields, size_t data_bytes = 0) {
  std::string file(54, '\0');
  const auto put = [&file](size_t offset, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      file[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
  };
  file[0] = 'B';
  file[1] = 'M';
  put(10, fields.data_offset, 4);
  put(14, fields.info_size, 4);
  put(18, static_cast<uint32_t>(fields.width), 4);
  put(22, static_cast<uint32_t>(fields.height), 4);
  put(26, fields.planes, 2);
  put(28, fields.bits, 2);
  put(30, fields.compression, 4);
  put(46, fields.colours_used, 4);
  return file + std::string(data_bytes, '\0');
}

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
      {"bit fields", {5, 2, 1, 16, 3, 0, 40, 66}, 2, 24},
      {"V5 header", {4, 3, 1, 32, 0, 0, 124, 138}, 3, 48},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = BmpFile(c.fields, /*data_bytes=*/200);
    RasterLayout layout;
    std::string reason;
    ASSERT_TRUE(ReadBmpLayout(Bytes(file), file.size(), &layout, &reason))
        << reason;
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
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reason);
    const std::string file = BmpFile(c.fields, /*data_bytes=*/200);
    RasterLayout layout;
    std::string reason;
    EXPECT_FALSE(ReadBmpLayout(Bytes(file), file.size(), &layout, &reason));
    EXPECT_EQ(reason, c.reason);
  }
  const std::string cut = BmpFile({}).substr(0, 40);
  RasterLayout layout;
  std::string reason;
  EXPECT_FALSE(ReadBmpLayout(Bytes(cut), cut.size(), &layout, &reason));
  EXPECT_EQ(reason, kDamaged + "it is cut short)");
}

TEST(RasterLayout, PixelDataMustFitAfterTheHeader) {
  RasterLayout layout;
  layout.data_offset = 10;
  layout.min_data_bytes = 6;
  EXPECT_FALSE(HoldsPixelData(layout, 5));
  EXPECT_FALSE(HoldsPixelData(layout, 15));
  EXPECT_TRUE(HoldsPixelData(layout, 16));
  // Sizes whose product overflows are never held.
  const std::string huge = "P6\n2147483647 2147483647\n65535\n";
  std::string reason;
  ASSERT_TRUE(ReadPnmLayout(Bytes(huge), huge.size(), &layout, &reason));
  EXPECT_FALSE(HoldsPixelData(layout, SIZE_MAX));
}

}  // namespace
}  // namespace zephal
