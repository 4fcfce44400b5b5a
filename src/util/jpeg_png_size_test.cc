/*
 * Checks the JPEG and PNG header readers on files built byte by byte: Segment wraps a payload as a
 * marker segment, Frame builds a frame header's payload, and PngHeader builds the signature and an
 * IHDR chunk. Every file is passed in GuardedBytes, so a reader that looked past the last byte
 * would end the test program. Valid files are checked for their size and offsets, damaged ones for
 * their exact reason, and every shortened header for a refusal.
 */
#include "util/jpeg_png_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "util/guarded_bytes_test_helpers.h"

namespace zephal {
namespace {

// One marker segment: the marker, the length (given, or the payload's),
// the payload.
std::string Segment(uint8_t marker, const std::string& payload,
                    int length = -1) {
  // An explicit length can disagree with the payload: Segment(0xFE, "", 1) gives FF FE 00 01 and
  // no payload, a length below the two bytes it must count.
  const int value = length >= 0 ? length : static_cast<int>(payload.size()) + 2;
  return std::string({'\xff', static_cast<char>(marker),
                      static_cast<char>(value >> 8),
                      static_cast<char>(value & 0xFF)}) +
         payload;
}

// A frame header's payload: 8-bit samples, the size, `components` of them.
std::string Frame(int width, int height, int components = 3) {
  // The layout ReadJpegFrameSegment checks: precision, big-endian height and width, the component
  // count, then three bytes per component, so Frame(4, 3) is 6 + 9 = 15 bytes.
  std::string payload = {8,
                         static_cast<char>(height >> 8),
                         static_cast<char>(height & 0xFF),
                         static_cast<char>(width >> 8),
                         static_cast<char>(width & 0xFF),
                         static_cast<char>(components)};
  for (int k = 0; k < components; ++k)
    payload += std::string("\x01\x11\x00", 3);
  return payload;
}

const std::string kStart("\xff\xd8", 2);
const std::string kApp0 =
    Segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
// A quantization table and a Huffman table; C4 lies in the C0 to CF range but is not a frame
// header, so the walk steps over it.
const std::string kTables =
    Segment(0xDB, std::string(65, '\1')) + Segment(0xC4, std::string(30, '\2'));
// The walk ends at this segment's end, so nothing after the scan header is read.
const std::string kScan =
    Segment(0xDA, std::string("\x01\x01\x00\x00\x3f\x00", 6));

bool ReadFrame(const std::string& file, JpegFrame* frame, std::string* reason) {
  const GuardedBytes bytes(file);
  return ReadJpegFrame(bytes.data(), bytes.size(), frame, reason);
}

TEST(JpegFrame, SizeAndPlacesFromTheMarkersBeforeTheFirstScan) {
  struct Case {
    const char* what;
    std::string head;  // up to the frame header
    uint8_t frame_marker;
    std::string between;  // between the frame header and the scan
    int width;
    int height;
  };
  const Case kCases[] = {
      {"baseline", kStart + kApp0 + kTables, 0xC0, "", 640, 480},
      {"progressive, tables after the frame", kStart + kApp0, 0xC2, kTables,
       16000, 16000},
      {"extended, the largest size", kStart, 0xC1, kTables, 65500, 1},
      {"arithmetic", kStart, 0xC9, "", 1, 65500},
      // Fill bytes before a marker, a restart marker: libjpeg reads them.
      {"fill bytes", kStart + "\xff\xff" + kApp0 + "\xff\xd3", 0xC0,
       "\xff" + kTables, 3, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string frame = Segment(c.frame_marker, Frame(c.width, c.height));
    const std::string file =
        c.head + frame + c.between + kScan + "scan data\xff\xd9";
    JpegFrame read;
    std::string reason;
    ASSERT_TRUE(ReadFrame(file, &read, &reason)) << reason;
    EXPECT_EQ(read.width, c.width);
    EXPECT_EQ(read.height, c.height);
    // The height's first byte follows the frame segment's FF, its marker, two length bytes and the
    // precision byte: five bytes past the head, even where the head ends in a restart marker.
    EXPECT_EQ(read.size_offset, c.head.size() + 5);
    EXPECT_EQ(read.scan_data_offset,
              c.head.size() + frame.size() + c.between.size() + kScan.size());

    // The frame header alone, from the bytes up to its end.
    const GuardedBytes head(c.head + frame);
    JpegFrame header;
    // Only the bytes through the frame header are given, so the walk must return at the frame
    // header; had it gone on, the bytes would have run out.
    ASSERT_EQ(ReadJpegFrameHeader(head.data(), head.size(), &header, &reason),
              JpegWalk::kRead)
        << reason;
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.components, 3);
    EXPECT_EQ(header.precision, 8);
    EXPECT_EQ(header.size_offset, c.head.size() + 5);
    EXPECT_EQ(header.scan_data_offset, 0u);
  }
}

TEST(JpegFrame, DamagedMarkersAreRefusedWithTheirReason) {
  const std::string kDamaged = "its JPEG header is damaged (";
  const std::string frame = Segment(0xC0, Frame(4, 3));
  struct Case {
    std::string file;
    std::string reason;
    // Whether the walk to the frame header alone meets it.
    bool before_frame;
  };
  // Cases with before_frame false put the damage after the frame header, where the header walk has
  // already returned kRead. Frame(4, 3, 0) has 6 bytes, which matches its count of 0, but no
  // components; substr(0, 8) leaves 8 bytes where 3 components need 15.
  const Case kCases[] = {
      {"\xff\xd9" + frame + kScan, kDamaged + "no start-of-image marker)",
       true},
      // libjpeg would skip the two bytes, and FreeImage then read the EXIF
      // block after them, which nothing checked.
      {kStart + std::string(2, '\0') + Segment(0xE1, "Exif") + frame + kScan,
       kDamaged + "byte 2 belongs to no marker segment)", true},
      {kStart + frame + kScan.substr(0, 5),
       kDamaged + "it ends before its first scan)", false},
      {kStart + frame + Segment(0xFE, "", 1) + kScan,
       kDamaged + "a segment of length 1)", false},
      {kStart + Segment(0xFE, "", 1) + frame + kScan,
       kDamaged + "a segment of length 1)", true},
      {kStart + frame + Segment(0xFE, "comment", 200),
       kDamaged + "it ends before its first scan)", false},
      {kStart + frame + "\xff\xd9",
       kDamaged + "a marker out of place before its first scan)", false},
      {kStart + std::string("\xff\x00", 2) + frame + kScan,
       kDamaged + "a marker out of place before its first scan)", true},
      {kStart + kTables + kScan + frame,
       kDamaged + "a scan comes before its frame header)", true},
      {kStart + frame + Segment(0xC2, Frame(4, 3)) + kScan,
       kDamaged + "it has two frame headers)", false},
      {kStart + Segment(0xC0, Frame(4, 0)) + kScan,
       kDamaged + "its size is 4 x 0)", true},
      {kStart + Segment(0xC0, Frame(65501, 3)) + kScan,
       kDamaged + "its size 65501 x 3 is larger than JPEG decoders read)",
       true},
      {kStart + Segment(0xC0, Frame(4, 3).substr(0, 8)) + kScan,
       kDamaged + "its frame header is damaged)", true},
      {kStart + Segment(0xC0, Frame(4, 3, 0)) + kScan,
       kDamaged + "its frame header is damaged)", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reason);
    JpegFrame frame_read;
    std::string reason;
    EXPECT_FALSE(ReadFrame(c.file, &frame_read, &reason));
    EXPECT_EQ(reason, c.reason);
    // Damage, not bytes that end too soon: more of the file would not mend
    // it.
    const GuardedBytes bytes(c.file);
    std::string header_reason;
    // Only damage met before the header walk returns gives it a reason, so the reason is compared
    // only for those cases.
    EXPECT_EQ(ReadJpegFrameHeader(bytes.data(), bytes.size(), &frame_read,
                                  &header_reason),
              c.before_frame ? JpegWalk::kDamaged : JpegWalk::kRead);
    if (c.before_frame) {
      EXPECT_EQ(header_reason, c.reason);
    }
  }
}

bool ReadPng(const std::string& file, int64_t* width, int64_t* height,
             std::string* reason) {
  const GuardedBytes bytes(file);
  return ReadPngSize(bytes.data(), bytes.size(), width, height, reason);
}

// The signature and an IHDR chunk of the given size (8-bit RGB), its CRC
// left to the decoder.
std::string PngHeader(uint32_t width, uint32_t height,
                      const std::string& type = "IHDR") {
  // The signature, then the IHDR length 13 as four big-endian bytes: 12 bytes, with the type at
  // byte 12 and the width at byte 16, where ReadPngSize looks.
  std::string file("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12);
  file += type;
  for (const uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      file += static_cast<char>((value >> shift) & 0xFF);
    }
  }
  // Bit depth 8, colour type 2 and three zero bytes complete IHDR's 13 data bytes; ReadPngSize
  // stops at byte 24, so the CRC is never read.
  return file + std::string("\x08\x02\0\0\0", 5) + "CRC.";
}

TEST(PngSize, SizeFromTheIhdrChunk) {
  int64_t width = 0;
  int64_t height = 0;
  std::string reason;
  ASSERT_TRUE(ReadPng(PngHeader(16000, 12000), &width, &height, &reason))
      << reason;
  EXPECT_EQ(width, 16000);
  EXPECT_EQ(height, 12000);
  ASSERT_TRUE(ReadPng(PngHeader(2147483647, 1), &width, &height, &reason));
  EXPECT_EQ(width, 2147483647);

  const std::pair<std::string, std::string> kDamaged[] = {
      {PngHeader(0, 5), "its PNG header is damaged (its size is 0 x 5)"},
      {PngHeader(2147483648u, 5),
       "its PNG header is damaged (its size is 2147483648 x 5)"},
      {PngHeader(4, 3, "IDAT"),
       "its PNG header is damaged (it does not start with its IHDR chunk)"},
  };
  for (const auto& [file, expected] : kDamaged) {
    EXPECT_FALSE(ReadPng(file, &width, &height, &reason));
    EXPECT_EQ(reason, expected);
  }
}

TEST(JpegAndPngSize, EveryCutOfAHeaderIsRefusedWithinItsBytes) {
  // The extra FF is a fill byte before the frame marker, so one cut ends between a fill byte and
  // its marker.
  const std::string jpeg =
      kStart + kApp0 + "\xff" + Segment(0xC2, Frame(4, 3)) + kTables + kScan;
  // The 24 bytes through the height: each shorter prefix lacks part of what ReadPngSize needs,
  // while all 24 would be accepted.
  const std::string png = PngHeader(4, 3).substr(0, 24);
  // kTables directly follows the frame segment, so where it starts is where the frame header ends;
  // any cut from there on holds the whole header.
  const size_t frame_end = jpeg.find(kTables);
  for (size_t size = 0; size < jpeg.size(); ++size) {
    JpegFrame frame;
    std::string reason;
    EXPECT_FALSE(ReadFrame(jpeg.substr(0, size), &frame, &reason)) << size;
    EXPECT_FALSE(reason.empty());
    // The bytes end before the frame header's: more may hold it.
    const GuardedBytes bytes(jpeg.substr(0, size));
    EXPECT_EQ(ReadJpegFrameHeader(bytes.data(), bytes.size(), &frame, &reason),
              size < frame_end ? JpegWalk::kCutShort : JpegWalk::kRead)
        << size;
  }
  for (size_t size = 0; size < png.size(); ++size) {
    int64_t width = 0;
    int64_t height = 0;
    std::string reason;
    EXPECT_FALSE(ReadPng(png.substr(0, size), &width, &height, &reason))
        << size;
    EXPECT_FALSE(reason.empty());
  }
}

}  // namespace
}  // namespace zephal
