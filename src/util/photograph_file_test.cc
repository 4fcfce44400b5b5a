#include "util/photograph_file.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "util/bitmap.h"
#include "util/bmp_test_files.h"
#include "util/damaged_picture_test_helpers.h"
#include "util/exif.h"
#include "util/freeimage_seam.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// The colour of pixel (x, y) of the test pictures (EditorBmpFile's).
PixelColour<uint8_t> ColourAt(int x, int y) {
  const EditorBmpRgb colour = EditorBmpColour(x, y);
  return {colour.r, colour.g, colour.b};
}

// An EXIF segment with the camera model `model` (three letters).
std::string ExifWithModel(const std::string& model) {
  const std::string tiff =
      std::string("II*\0\x08\0\0\0\x01\0\x10\x01\x02\0\x04\0\0\0", 18) + model +
      std::string(5, '\0');
  return std::string("\xff\xe1\0", 3) + static_cast<char>(2 + 6 + tiff.size()) +
         std::string("Exif\0\0", 6) + tiff;
}

// The bytes this thread has taken from files through system calls so far,
// cached or not (the kernel's count, "rchar" of /proc/thread-self/io); -1
// where the kernel keeps no such count.
int64_t BytesReadByThisThread() {
  std::ifstream counts("/proc/thread-self/io");
  std::string name;
  int64_t value = 0;
  while (counts >> name >> value) {
    if (name == "rchar:") return value;
  }
  return -1;
}

class PhotographFileTest : public TempFolderTest {
 protected:
  // A progressive JPEG of 16 x 16 pixels of ColourAt, as a writer makes
  // it.
  std::string ProgressiveJpeg(const std::string& name) {
    Bitmap picture;
    EXPECT_TRUE(picture.Allocate(16, 16, /*as_rgb=*/true));
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) picture.SetPixel(x, y, ColourAt(x, y));
    }
    EXPECT_TRUE(picture.Write(Path(name), FIF_JPEG, JPEG_PROGRESSIVE));
    return Contents(Path(name));
  }
};

TEST_F(PhotographFileTest, BmpWithTheInfoHeadersOfEditorsIsRead) {
  struct Case {
    uint32_t info_size;
    uint16_t bits;
    bool top_down;
    bool bit_fields;
  };
  const Case kCases[] = {
      {108, 24, false, false}, {108, 24, true, false}, {124, 24, false, false},
      {124, 24, true, false},  {108, 32, false, true}, {124, 32, true, true},
      {124, 32, false, false}, {108, 32, true, false},
  };
  for (const Case& c : kCases) {
    const std::string name = "V" + std::to_string(c.info_size == 108 ? 4 : 5) +
                             "-" + std::to_string(c.bits) +
                             (c.top_down ? "-top-down" : "-bottom-up") +
                             (c.bit_fields ? "-bit-fields" : "") + ".bmp";
    SCOPED_TRACE(name);
    const std::string path = Write(
        name, EditorBmpFile(c.info_size, c.bits, c.top_down, c.bit_fields));
    Bitmap bitmap;
    std::string reason;
    ASSERT_TRUE(bitmap.Read(path, /*as_rgb=*/true, kMaxBitmapPixels, &reason))
        << reason;
    ASSERT_EQ(bitmap.Width(), 5);
    ASSERT_EQ(bitmap.Height(), 3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        PixelColour<uint8_t> colour;
        ASSERT_TRUE(bitmap.GetPixel(x, y, &colour));
        const PixelColour<uint8_t> expected = ColourAt(x, y);
        EXPECT_EQ(colour.r, expected.r) << x << " " << y;
        EXPECT_EQ(colour.g, expected.g) << x << " " << y;
        EXPECT_EQ(colour.b, expected.b) << x << " " << y;
      }
    }
    Bitmap grey;
    EXPECT_TRUE(grey.Read(path, /*as_rgb=*/false));
    BitmapHeader header;
    ASSERT_TRUE(header.Read(path, &reason)) << reason;
    EXPECT_EQ(header.Width(), 5);
    EXPECT_EQ(header.Height(), 3);
  }
}

TEST_F(PhotographFileTest, JpegClaimingAHugePictureIsAnsweredFromItsHeader) {
  // A few hundred bytes that claim 256 megapixels: libjpeg would set up
  // the whole picture (most of a gigabyte) to give its header.
  const std::string huge = Write(
      "huge.jpg", JpegClaimingSize(ProgressiveJpeg("small.jpg"), 16000, 16000));
  ASSERT_LT(Contents(huge).size(), 1000u);
  ScopedFreeImageSeam seam;
  BitmapHeader header;
  std::string reason;
  ASSERT_TRUE(header.Read(huge, &reason)) << reason;
  EXPECT_EQ(header.Width(), 16000);
  EXPECT_EQ(header.Height(), 16000);
  // FreeImage read the metadata of a frame of one pixel, and no pixels.
  ASSERT_EQ(seam.loads().size(), 1u);
  EXPECT_FALSE(seam.loads()[0].pixels);
  EXPECT_EQ(seam.loads()[0].width, 1);
  EXPECT_EQ(seam.loads()[0].height, 1);

  // The read of the picture refuses it before FreeImage sees it.
  Bitmap bitmap;
  EXPECT_FALSE(bitmap.Read(huge, /*as_rgb=*/true, kMaxBitmapPixels, &reason));
  EXPECT_EQ(reason,
            "its 16000 x 16000 pixels exceed the limit of 250000000 pixels");
  EXPECT_EQ(seam.loads().size(), 1u);
}

TEST_F(PhotographFileTest, ProgressiveJpegGivesItsSizeMetadataAndPixels) {
  std::string jpeg = ProgressiveJpeg("plain.jpg");
  jpeg.insert(2, ExifWithModel("Cam"));
  const std::string path = Write("progressive.jpg", jpeg);

  BitmapHeader header;
  std::string reason;
  ASSERT_TRUE(header.Read(path, &reason)) << reason;
  EXPECT_EQ(header.Width(), 16);
  EXPECT_EQ(header.Height(), 16);
  std::string model;
  EXPECT_TRUE(header.ReadExifTag(kExifMain, "Model", &model));
  EXPECT_EQ(model, "Cam");

  Bitmap bitmap;
  ASSERT_TRUE(bitmap.Read(path, /*as_rgb=*/true, kMaxBitmapPixels, &reason))
      << reason;
  EXPECT_EQ(bitmap.Width(), 16);
  PixelColour<uint8_t> colour;
  ASSERT_TRUE(bitmap.GetPixel(15, 15, &colour));
  EXPECT_NEAR(colour.r, ColourAt(15, 15).r, 8);
  EXPECT_NEAR(colour.g, ColourAt(15, 15).g, 8);
}

// The header read takes a JPEG's first part; segments before the frame that
// outgrow it make it read the whole file.
TEST_F(PhotographFileTest, JpegWithLongSegmentsBeforeItsFrameGivesItsHeader) {
  std::string comments;
  for (int k = 0; k < 5; ++k) {
    comments += std::string("\xff\xfe\xff\xff", 4) + std::string(65533, 'c');
  }
  std::string jpeg = ProgressiveJpeg("plain.jpg");
  jpeg.insert(2, comments + ExifWithModel("Cam"));
  const std::string path = Write("commented.jpg", jpeg);
  ASSERT_GT(jpeg.size(), 300'000u);

  BitmapHeader header;
  std::string reason;
  ASSERT_TRUE(header.Read(path, &reason)) << reason;
  EXPECT_EQ(header.Width(), 16);
  std::string model;
  EXPECT_TRUE(header.ReadExifTag(kExifMain, "Model", &model));
  EXPECT_EQ(model, "Cam");
}

// A motion photo: the picture's JPEG, then its video. The header read
// takes the JPEG's first part, none of the video.
TEST_F(PhotographFileTest, HeaderReadTakesTheFirstPartOfALongJpeg) {
  std::string jpeg = ProgressiveJpeg("plain.jpg");
  jpeg.insert(2, ExifWithModel("Cam"));
  const std::string path =
      Write("motion.jpg", jpeg + std::string(16 << 20, 'v'));
  const int64_t before = BytesReadByThisThread();
  if (before < 0) GTEST_SKIP() << "the kernel counts no bytes read";
  BitmapHeader header;
  std::string reason;
  ASSERT_TRUE(header.Read(path, &reason)) << reason;
  const int64_t read = BytesReadByThisThread() - before;
  EXPECT_EQ(header.Width(), 16);
  std::string model;
  EXPECT_TRUE(header.ReadExifTag(kExifMain, "Model", &model));
  EXPECT_EQ(model, "Cam");
  EXPECT_LT(read, 1 << 20) << "of a file of " << (16 << 20) + jpeg.size()
                           << " bytes";
}

// libjpeg skips bytes between segments; FreeImage would then parse the EXIF
// block after them, which the check of EXIF blocks never reached.
TEST_F(PhotographFileTest, JpegWithBytesOutsideItsSegmentsIsRefused) {
  // A block whose main directory lies far outside it.
  const std::string tiff("II*\0\0\0\0\x7f", 8);
  std::string jpeg = ProgressiveJpeg("plain.jpg");
  jpeg.insert(2, std::string("\0\0\xff\xe1\0\x10"
                             "Exif\0\0",
                             12) +
                     tiff);
  const std::string path = Write("hidden-exif.jpg", jpeg);
  const std::string expected =
      "its JPEG header is damaged (byte 2 belongs to no marker segment)";

  ScopedFreeImageSeam seam;
  Bitmap bitmap;
  std::string reason;
  EXPECT_FALSE(bitmap.Read(path, /*as_rgb=*/true, kMaxBitmapPixels, &reason));
  EXPECT_EQ(reason, expected);
  BitmapHeader header;
  EXPECT_FALSE(header.Read(path, &reason));
  EXPECT_EQ(reason, expected);
  EXPECT_TRUE(seam.loads().empty());
}

// FreeImage's decoders of PNM and BMP trust their header: the checks of the
// pixel data hold for the sizes the project read, so a file that FreeImage's
// header read gives other sizes never reaches the decoder.
TEST_F(PhotographFileTest, FreeImageReadingOtherSizesThanTheChecksIsRefused) {
  Bitmap picture;
  ASSERT_TRUE(picture.Allocate(5, 3, /*as_rgb=*/true));
  picture.Fill(ColourAt(1, 1));
  ASSERT_TRUE(picture.Write(Path("picture.ppm"), FIF_PPMRAW));
  ASSERT_TRUE(picture.Write(Path("picture.bmp"), FIF_BMP));
  Write("v5.bmp",
        EditorBmpFile(124, 24, /*top_down=*/false, /*bit_fields=*/false));
  for (const char* name : {"picture.ppm", "picture.bmp", "v5.bmp"}) {
    SCOPED_TRACE(name);
    ScopedFreeImageSeam seam;
    // More rows than the file holds: its decoder would read past them.
    seam.GiveHeaderSize(5, 300);
    Bitmap bitmap;
    std::string reason;
    EXPECT_FALSE(
        bitmap.Read(Path(name), /*as_rgb=*/true, kMaxBitmapPixels, &reason));
    EXPECT_EQ(reason, "its header cannot be read (a damaged file)");
    BitmapHeader header;
    EXPECT_FALSE(header.Read(Path(name), &reason));
    EXPECT_EQ(reason, "its header cannot be read (a damaged file)");
    for (const ScopedFreeImageSeam::Load& load : seam.loads()) {
      EXPECT_FALSE(load.pixels);
    }
  }

  // A decoder that gives another size than the header's.
  ASSERT_TRUE(picture.Write(Path("picture.jpg")));
  ASSERT_TRUE(picture.Write(Path("picture.png")));
  for (const char* name : {"picture.jpg", "picture.png", "picture.bmp"}) {
    SCOPED_TRACE(name);
    ScopedFreeImageSeam seam;
    seam.GiveDecodedSize(5, 2);
    Bitmap bitmap;
    std::string reason;
    EXPECT_FALSE(
        bitmap.Read(Path(name), /*as_rgb=*/true, kMaxBitmapPixels, &reason));
    EXPECT_EQ(reason,
              "its pixels cannot be decoded (a damaged or cut-short file)");
  }
}

TEST_F(PhotographFileTest, HeaderReadSaysWhyAsThePictureReadDoes) {
  const std::string whole = ProgressiveJpeg("whole.jpg");
  FIBITMAP* palettised = FreeImage_Allocate(16, 8, 8);
  ASSERT_TRUE(FreeImage_Save(FIF_BMP, palettised, Path("rle.bmp").c_str(),
                             BMP_SAVE_RLE));
  FreeImage_Unload(palettised);
  Bitmap picture;
  ASSERT_TRUE(picture.Allocate(7, 5, /*as_rgb=*/true));
  picture.Fill(ColourAt(1, 1));
  ASSERT_TRUE(picture.Write(Path("whole.ppm"), FIF_PPMRAW));
  const std::string ppm = Contents(Path("whole.ppm"));
  const std::pair<std::string, std::string> kCases[] = {
      {Path("missing.jpg"), "the file does not exist"},
      {Write("text.jpg", "not a picture"),
       "its content is not a picture format that can be read"},
      {Write("overflow.jpg", PnmWithOverflowingWidth('4')),
       "its PNM header is damaged (its width is too large)"},
      {Path("rle.bmp"), "compressed BMP files are not read as photographs"},
      {Write("head.jpg", whole.substr(0, 100)),
       "its JPEG header is damaged (it ends before its first scan)"},
      {Write("cut.ppm", ppm.substr(0, ppm.size() - 1)),
       "its data ends early (a cut-short file)"},
      {Write("huge.png",
             std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\0\0\0\0\x01",
                         24)),
       "its PNG header is damaged (its size is 0 x 1)"},
  };
  for (const auto& [path, expected] : kCases) {
    SCOPED_TRACE(path);
    std::string reason;
    BitmapHeader header;
    EXPECT_FALSE(header.Read(path, &reason));
    EXPECT_EQ(reason, expected);
    Bitmap bitmap;
    EXPECT_FALSE(bitmap.Read(path, /*as_rgb=*/true, kMaxBitmapPixels, &reason));
    EXPECT_EQ(reason, expected);
  }
}

}  // namespace
}  // namespace zephal
