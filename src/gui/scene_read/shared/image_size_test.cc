// The decoded size of a texture, told from its header before a reader
// decodes it, in each format OpenSceneGraph's image readers take.

#include "gui/scene_read/shared/image_size.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <osg/Image>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <osgDB/WriteFile>
#include <sstream>
#include <string>

#include "gui/scene_read/shared/gif_picture.h"
#include "util/jpeg_png_size.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using SceneImageSizeTest = TempFolderTest;

TEST_F(SceneImageSizeTest, ThePixelsOfAPictureAreToldFromItsHeader) {
  // A picture of 37 x 23 RGB pixels, written by OpenSceneGraph's writer of
  // each format; the bytes a pixel may take once decoded.
  constexpr int kWidth = 37;
  constexpr int kHeight = 23;
  osg::ref_ptr<osg::Image> picture = new osg::Image;
  picture->allocateImage(kWidth, kHeight, 1, GL_RGB, GL_UNSIGNED_BYTE);
  struct Case {
    const char* name;
    int pixel_bytes;  // 0: not known
  };
  const Case kCases[] = {
      {"texture.png", 4},
      {"texture.jpg", 3},
      {"texture.bmp", 4},
      {"texture.tif", 4},
      {"texture.rgb", 4},
      {"texture.tga", 4},
      {"texture.ppm", 6},
      // A TGA file has no magic number: by its name only.
      {"tga-by-content", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const bool tga = name == "tga-by-content";
    ASSERT_TRUE(osgDB::writeImageFile(*picture, Path(tga ? "t.tga" : name)));
    if (tga) {
      ASSERT_EQ(rename(Path("t.tga").c_str(), Path(name).c_str()), 0);
    }
    const int descriptor = open(Path(name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    // The descriptor's offset is the caller's.
    ASSERT_EQ(lseek(descriptor, 5, SEEK_SET), 5);
    EXPECT_EQ(DecodedImageBytes(
                  descriptor,
                  name.size() > 4 && name.substr(name.size() - 4) == ".tga"),
              int64_t{kWidth} * kHeight * c.pixel_bytes);
    EXPECT_EQ(lseek(descriptor, 0, SEEK_CUR), 5);
    close(descriptor);
  }
}

TEST_F(SceneImageSizeTest, AJpegIsSizedPastTheSegmentsBeforeItsFrame) {
  // A camera's EXIF block with its thumbnail, a colour profile: the frame
  // header may lie far past the file's first bytes.
  osg::ref_ptr<osg::Image> picture = new osg::Image;
  picture->allocateImage(37, 23, 1, GL_RGB, GL_UNSIGNED_BYTE);
  ASSERT_TRUE(osgDB::writeImageFile(*picture, Path("written.jpg")));
  const std::string written = Contents(Path("written.jpg"));
  const size_t frame = written.find("\xff\xc0");
  ASSERT_NE(frame, std::string::npos);
  // An APP1 segment of `bytes`, its length counting its own two bytes.
  const auto app1 = [](size_t bytes) {
    return std::string({'\xff', '\xe1', static_cast<char>((bytes + 2) >> 8),
                        static_cast<char>((bytes + 2) & 0xff)}) +
           "Exif" + std::string(bytes - 4, '\0');
  };
  struct Case {
    const char* what;
    std::string file;
    int64_t bytes;
  };
  std::string progressive = written;
  progressive[frame + 1] = '\xc2';
  const std::string twelve_bits =
      written.substr(0, frame + 4) + '\x0c' + written.substr(frame + 5);
  const std::string after_exif =
      written.substr(0, 2) + app1(60000) + written.substr(2);
  // Fill bytes between them.
  std::string after_segments = written.substr(0, 2);
  for (int segment = 0; segment < 50; ++segment) {
    after_segments += app1(60000) + "\xff\xff";
  }
  after_segments += written.substr(2);
  const int64_t pixels = 37 * 23;
  const Case kCases[] = {
      {"progressive", progressive, pixels * 3},
      {"twelve bits a sample", twelve_bits, pixels * 3 * 2},
      {"after 60 KB of EXIF", after_exif, pixels * 3},
      {"after 3 MB of segments", after_segments, pixels * 3},
      {"cut short before its frame", after_exif.substr(0, 50000), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const int descriptor =
        open(Write("picture.jpg", c.file).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(DecodedImageBytes(descriptor, false), c.bytes);
    close(descriptor);
    EXPECT_EQ(DecodedImageBytes(reinterpret_cast<const uint8_t*>(c.file.data()),
                                c.file.size(), false),
              c.bytes);
  }
}

TEST_F(SceneImageSizeTest, WhatIsNoPictureHasNoSize) {
  for (const std::string& bytes :
       {std::string(), std::string("newmtl red\nKd 1 0 0\n"),
        std::string("\x89PNG\r\n\x1a\n", 8), std::string("\xff\xd8\xff", 3)}) {
    const std::string path = Write("file", bytes);
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(DecodedImageBytes(descriptor, false), 0);
    close(descriptor);
  }
}

// The bytes of a picture of `width` x `height` RGB pixels, flat when
// `flat`, else of every shade, as OpenSceneGraph's writer of `extension`
// writes it.
std::string WrittenPicture(const char* extension, int width, int height,
                           bool flat) {
  osg::ref_ptr<osg::Image> picture = new osg::Image;
  picture->allocateImage(width, height, 1, GL_RGB, GL_UNSIGNED_BYTE);
  unsigned char* pixel = picture->data();
  for (int at = 0; at < width * height * 3; ++at) {
    pixel[at] = flat ? 90 : static_cast<unsigned char>(at * 7919 % 251);
  }
  std::ostringstream bytes;
  osgDB::ReaderWriter* writer =
      osgDB::Registry::instance()->getReaderWriterForExtension(extension);
  EXPECT_NE(writer, nullptr);
  EXPECT_TRUE(writer->writeImage(*picture, bytes).success());
  return bytes.str();
}

// The bytes of a flat picture of `width` x `height` pixels of `bits` bits
// (8: grey, 24: colour) as FreeImage writes it in `format` with `flags`.
std::string FreeImagePicture(FREE_IMAGE_FORMAT format, int flags, int bits,
                             int width, int height) {
  FIBITMAP* picture = FreeImage_Allocate(width, height, bits);
  EXPECT_NE(picture, nullptr);
  for (int y = 0; y < height; ++y) {
    std::fill_n(FreeImage_GetScanLine(picture, y), width * bits / 8, 90);
  }
  FIMEMORY* memory = FreeImage_OpenMemory();
  EXPECT_TRUE(FreeImage_SaveToMemory(format, picture, memory, flags));
  BYTE* bytes = nullptr;
  DWORD size = 0;
  FreeImage_AcquireMemory(memory, &bytes, &size);
  const std::string written(reinterpret_cast<const char*>(bytes), size);
  FreeImage_CloseMemory(memory);
  FreeImage_Unload(picture);
  return written;
}

// `picture` with its size, where `at` lies, set to `width` x `height`, each
// of `bytes` bytes, the most significant first.
std::string Claiming(std::string picture, size_t at, int64_t width,
                     int64_t height, int bytes, bool height_first) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = 8 * (bytes - 1 - i);
    picture[at + i] =
        static_cast<char>((height_first ? height : width) >> shift);
    picture[at + bytes + i] =
        static_cast<char>((height_first ? width : height) >> shift);
  }
  return picture;
}

std::string JpegClaiming(const std::string& jpeg, int64_t width,
                         int64_t height) {
  JpegFrame frame;
  std::string reason;
  EXPECT_EQ(ReadJpegFrameHeader(reinterpret_cast<const uint8_t*>(jpeg.data()),
                                jpeg.size(), &frame, &reason),
            JpegWalk::kRead);
  return Claiming(jpeg, frame.size_offset, width, height, 2, true);
}

// A PNG chunk of `type` holding `data`.
std::string PngChunk(const std::string& type, const std::string& data) {
  const auto big32 = [](uint32_t number) {
    return std::string{static_cast<char>(number >> 24),
                       static_cast<char>(number >> 16 & 0xFF),
                       static_cast<char>(number >> 8 & 0xFF),
                       static_cast<char>(number & 0xFF)};
  };
  const std::string body = type + data;
  return big32(static_cast<uint32_t>(data.size())) + body +
         big32(static_cast<uint32_t>(
             crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                   static_cast<uInt>(body.size()))));
}

// A PNG picture of `width` x `height` black grey pixels of 8 bits, its
// rows unfiltered and deflated as densely as zlib goes.
std::string DensestPngPicture(uint32_t width, uint32_t height) {
  const std::string rows(static_cast<size_t>(height) * (width + 1), '\0');
  uLongf size = compressBound(rows.size());
  std::string deflated(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                      reinterpret_cast<const Bytef*>(rows.data()), rows.size(),
                      Z_BEST_COMPRESSION),
            Z_OK);
  deflated.resize(size);
  std::string header;
  for (const uint32_t number : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      header += static_cast<char>(number >> shift & 0xFF);
    }
  }
  // 8 bits of grey, deflated, filtered by rows, not interlaced.
  header += std::string("\x08\0\0\0\0", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
         PngChunk("IDAT", deflated) + PngChunk("IEND", "");
}

// `picture` with the 32-bit numbers at `width_at` and `height_at`, least
// significant byte first, set to `width` and `height` (a DDS or KTX
// header's).
std::string LittleClaiming(std::string picture, size_t width_at,
                           size_t height_at, uint32_t width, uint32_t height) {
  for (int i = 0; i < 4; ++i) {
    picture[width_at + i] = static_cast<char>(width >> 8 * i);
    picture[height_at + i] = static_cast<char>(height >> 8 * i);
  }
  return picture;
}

TEST_F(SceneImageSizeTest, APictureClaimingMoreThanItsBytesCanHoldIsNamed) {
  // Pictures of their writers beside the same with their headers made to
  // claim more: a claim is refused only where the densest coding of the
  // format could not make it of the picture's bytes. The same holds of a
  // picture a scene names, read from its file.
  const std::string flat_jpeg = WrittenPicture("jpg", 4096, 4096, true);
  const std::string small_jpeg = WrittenPicture("jpg", 64, 64, false);
  const std::string flat_png = WrittenPicture("png", 4096, 4096, true);
  const std::string small_png = WrittenPicture("png", 64, 64, false);
  const std::string flat_gif = FlatGifPicture(4096, 4096);
  std::string progressive = small_jpeg;
  progressive[progressive.find("\xff\xc0") + 1] = '\xc2';
  std::string arithmetic = small_jpeg;
  arithmetic[arithmetic.find("\xff\xc0") + 1] = '\xc9';
  // Flat grey rows deflated as densely as zlib goes: near deflate's most.
  const std::string densest_png = DensestPngPicture(8192, 8192);
  EXPECT_GT(8192.0 * 8193 / densest_png.size(), 1025.0);
  const std::string flat_dds = WrittenPicture("dds", 64, 64, true);
  const std::string flat_ktx = WrittenPicture("ktx", 64, 64, true);
  struct Case {
    const char* what;
    std::string picture;
    int64_t decoded_bytes;  // 0: not asked
    bool damaged;
  };
  const Case kCases[] = {
      {"a flat 4096 x 4096 JPEG", flat_jpeg, 4096 * 4096 * 3, false},
      {"a flat 4096 x 4096 PNG", flat_png, 4096 * 4096 * 4, false},
      {"a flat 4096 x 4096 GIF", flat_gif, 4096 * 4096 * 4, false},
      {"a 64 x 64 JPEG", small_jpeg, 64 * 64 * 3, false},
      {"a flat 4096 x 4096 progressive JPEG of FreeImage",
       FreeImagePicture(FIF_JPEG, JPEG_PROGRESSIVE | JPEG_QUALITYBAD, 24, 4096,
                        4096),
       4096 * 4096 * 3, false},
      {"a flat grey 4096 x 4096 progressive JPEG of FreeImage",
       FreeImagePicture(FIF_JPEG, JPEG_PROGRESSIVE | JPEG_QUALITYBAD, 8, 4096,
                        4096),
       4096 * 4096, false},
      {"a flat 4096 x 4096 JPEG of FreeImage, subsampled 4:2:0",
       FreeImagePicture(FIF_JPEG, JPEG_SUBSAMPLING_420 | JPEG_QUALITYBAD, 24,
                        4096, 4096),
       4096 * 4096 * 3, false},
      {"a flat 4096 x 4096 PNG of FreeImage",
       FreeImagePicture(FIF_PNG, PNG_Z_BEST_COMPRESSION, 24, 4096, 4096),
       4096 * 4096 * 4, false},
      {"a JPEG claiming 26000 x 26000", JpegClaiming(small_jpeg, 26000, 26000),
       0, true},
      {"a JPEG claiming 6000 x 6000", JpegClaiming(small_jpeg, 6000, 6000), 0,
       true},
      {"a progressive JPEG claiming 26000 x 26000",
       JpegClaiming(progressive, 26000, 26000), 0, true},
      // Its frame past what a first look at the file reads.
      {"a JPEG claiming 26000 x 26000 after 60 KB of EXIF",
       JpegClaiming(small_jpeg.substr(0, 2) + "\xff\xe1\xea\x62" + "Exif" +
                        std::string(59996, '\0') + small_jpeg.substr(2),
                    26000, 26000),
       0, true},
      // Arithmetic coding has no least: a claim it cannot hold is the
      // decoder's to find.
      {"an arithmetic-coded JPEG claiming 26000 x 26000",
       JpegClaiming(arithmetic, 26000, 26000), 0, false},
      {"a flat JPEG claiming twice its size",
       JpegClaiming(flat_jpeg, 8192, 8192), 0, false},
      {"a PNG claiming 65000 x 65000",
       Claiming(small_png, 16, 65000, 65000, 4, false), 0, true},
      {"a GIF claiming 26000 x 26000",
       GifClaiming(FlatGifPicture(64, 64), 26000, 26000), 0, true},
      {"a flat GIF claiming 5000 x 5000", GifClaiming(flat_gif, 5000, 5000), 0,
       false},
      {"a flat grey PNG at deflate's densest", densest_png, 8192 * 8192 * 4,
       false},
      // Twice the rows: past 1032 bytes of each of its bytes.
      {"the same claiming twice its rows",
       Claiming(densest_png, 16, 8192, 16384, 4, false), 0, true},
      {"a PNG of 1 x 65535", WrittenPicture("png", 1, 65535, false), 65535 * 4,
       false},
      {"a flat DDS", flat_dds, 0, false},
      {"a DDS of 1 x 65535", WrittenPicture("dds", 1, 65535, false), 0, false},
      {"a DDS claiming 60000 x 60000",
       LittleClaiming(flat_dds, 16, 12, 60000, 60000), 0, true},
      {"a DDS claiming 96 x 96", LittleClaiming(flat_dds, 16, 12, 96, 96), 0,
       false},
      {"a flat KTX", flat_ktx, 0, false},
      {"a KTX claiming 60000 x 60000",
       LittleClaiming(flat_ktx, 36, 40, 60000, 60000), 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.picture.data());
    const std::string claim =
        PictureClaimBeyondItsBytes(bytes, c.picture.size());
    EXPECT_EQ(!claim.empty(), c.damaged) << claim;
    // Named by a scene: judged by its file's bytes, and named so.
    const int named =
        open(Write("named", c.picture).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(named, 0);
    std::string named_claim = claim;
    const size_t in_it = named_claim.find(" in it ");
    if (in_it != std::string::npos) {
      named_claim.replace(in_it, 7, " it names (textures/named.png) ");
    }
    EXPECT_EQ(NamedPictureClaimBeyondItsBytes(named, "textures/named.png"),
              named_claim);
    close(named);
    if (c.decoded_bytes > 0) {
      EXPECT_EQ(DecodedImageBytes(bytes, c.picture.size(), false),
                c.decoded_bytes);
      // The same picture named by a scene, read from its file.
      const int descriptor =
          open(Write("picture", c.picture).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(descriptor, 0);
      EXPECT_EQ(DecodedImageBytes(descriptor, false), c.decoded_bytes);
      close(descriptor);
    }
  }
}

}  // namespace
}  // namespace zephal
