#include "util/raster_header.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "util/damaged_picture_test_helpers.h"

namespace zephal {
namespace {

// Bytes that end where an unreadable page begins: a parser that reads past
// their end ends the test program.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& bytes)
      : page_size_(static_cast<size_t>(sysconf(_SC_PAGESIZE))),
        mapped_size_(((bytes.size() + page_size_ - 1) / page_size_ + 1) *
                     page_size_),
        mapping_(mmap(nullptr, mapped_size_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)),
        size_(bytes.size()) {
    if (mapping_ == MAP_FAILED) {
      ADD_FAILURE() << "no memory for the bytes";
      mapping_ = nullptr;
      return;
    }
    uint8_t* guard =
        static_cast<uint8_t*>(mapping_) + mapped_size_ - page_size_;
    EXPECT_EQ(mprotect(guard, page_size_, PROT_NONE), 0);
    data_ = guard - size_;
    std::memcpy(data_, bytes.data(), size_);
  }
  ~GuardedBytes() {
    if (mapping_ != nullptr) munmap(mapping_, mapped_size_);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return data_ == nullptr ? 0 : size_; }

 private:
  const size_t page_size_;
  const size_t mapped_size_;
  void* mapping_;
  const size_t size_;
  uint8_t* data_ = nullptr;
};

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
