/*
 * Tests of Bitmap, BitmapHeader, PixelColour and ColourRamp, covering the pixel layout (top-down
 * rows, blue-green-red bytes, padded pitch), sampling at the borders, behaviour without a picture,
 * deep copies, and reading and writing files. Most pictures come from GradientRGB, whose pixel
 * values follow from their position, so each expected byte can be worked out by hand. File tests
 * run in TempFolderTest's folder and use its Path, Write (which returns the written path),
 * Contents and folder_. Reading tests check the refusal reason as well as the result, through
 * ReadFailure.
 */
#include "util/bitmap.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "util/damaged_picture_test_helpers.h"
#include "util/fifo_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// A byte colour from three channel values, so expectations fit on one line.
PixelColour<uint8_t> Colour(uint8_t r, uint8_t g, uint8_t b) {
  PixelColour<uint8_t> colour;
  colour.r = r;
  colour.g = g;
  colour.b = b;
  return colour;
}

// A w x h RGB picture whose pixel (x, y) is (10 x, 10 y, x + y).
Bitmap GradientRGB(int width, int height) {
  Bitmap bitmap;
  // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning void.
  EXPECT_TRUE(bitmap.Allocate(width, height, /*as_rgb=*/true));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Colour takes bytes, so 10 x wraps modulo 256 past x = 25 (x = 30 gives 44). This only
      // happens in the 64 x 64 JPEG of the cut-file test, where the content does not matter.
      bitmap.SetPixel(x, y, Colour(10 * x, 10 * y, x + y));
    }
  }
  return bitmap;
}

using BitmapFileTest = TempFolderTest;

TEST(Bitmap, RgbPixelsAreTopDownInBlueGreenRedOrder) {
  Bitmap bitmap;
  ASSERT_TRUE(bitmap.Allocate(3, 2, /*as_rgb=*/true));
  EXPECT_TRUE(bitmap.IsRGB());
  EXPECT_EQ(bitmap.BitsPerPixel(), 24u);
  bitmap.Fill(Colour(0, 0, 0));
  ASSERT_TRUE(bitmap.SetPixel(0, 0, Colour(255, 0, 0)));

  // The top-left pixel is the first pixel of FreeImage's last scan line.
  const uint8_t* top = FreeImage_GetScanLine(bitmap.Data(), 1);
  // Row 0 from the top is FreeImage scan line Height() - 1 - 0 = 1.
  EXPECT_EQ(bitmap.GetScanline(0), top);
  // Red 255 is the third byte because RGB pixels are stored blue, green, red.
  EXPECT_EQ(top[0], 0);
  EXPECT_EQ(top[1], 0);
  EXPECT_EQ(top[2], 255);

  PixelColour<uint8_t> colour;
  ASSERT_TRUE(bitmap.GetPixel(0, 0, &colour));
  EXPECT_EQ(colour.r, 255);
  EXPECT_EQ(colour.g, 0);
  EXPECT_EQ(colour.b, 0);
  // Row 1 still holds the black fill, so SetPixel touched only (0, 0).
  ASSERT_TRUE(bitmap.GetPixel(0, 1, &colour));
  EXPECT_EQ(colour.r, 0);

  // x = 3 equals Width(), the first column past the picture.
  EXPECT_FALSE(bitmap.GetPixel(3, 0, &colour));
  EXPECT_FALSE(bitmap.GetPixel(0, -1, &colour));
  EXPECT_FALSE(bitmap.GetPixel(0, 2, &colour));
  EXPECT_FALSE(bitmap.SetPixel(-1, 0, colour));
}

TEST(Bitmap, GreyPixelsTouchOnlyRed) {
  Bitmap bitmap;
  ASSERT_TRUE(bitmap.Allocate(2, 2, /*as_rgb=*/false));
  EXPECT_TRUE(bitmap.IsGrey());
  EXPECT_TRUE(IsPtrGrey(bitmap.Data()));
  // Green and blue are given non-zero values to show that a grey picture stores only r.
  bitmap.Fill(Colour(7, 1, 1));
  ASSERT_TRUE(bitmap.SetPixel(1, 0, Colour(200, 1, 1)));

  // Green and blue are preset so the test can see that GetPixel on grey leaves them untouched.
  PixelColour<uint8_t> colour = Colour(0, 42, 43);
  ASSERT_TRUE(bitmap.GetPixel(1, 0, &colour));
  EXPECT_EQ(colour.r, 200);
  EXPECT_EQ(colour.g, 42);
  EXPECT_EQ(colour.b, 43);
  EXPECT_EQ(bitmap.GetScanline(0)[1], 200);
  // Row 1 from the top keeps the fill value 7, so the write went to the top row.
  EXPECT_EQ(bitmap.GetScanline(1)[1], 7);
}

TEST(Bitmap, RawBitsAreTopDownWithPaddedRows) {
  Bitmap grey;
  ASSERT_TRUE(grey.Allocate(1001, 3, /*as_rgb=*/false));
  grey.Fill(Colour(0, 0, 0));
  grey.SetPixel(1000, 0, Colour(9, 0, 0));
  // 1001 grey bytes rounded up to a multiple of four give a pitch of 1004.
  EXPECT_EQ(grey.Pitch(), 1004u);
  EXPECT_EQ(grey.NumBytes(), 3u * 1004u);
  const std::vector<uint8_t> bits = grey.ConvertToRawBits();
  ASSERT_EQ(bits.size(), 3u * 1004u);
  // Raw bits start with the top row, so pixel (1000, 0) is byte 1000 and the same column of row 1
  // is byte 1004 + 1000.
  EXPECT_EQ(bits[1000], 9);
  EXPECT_EQ(bits[1004 + 1000], 0);

  const Bitmap rgb = GradientRGB(3, 2);
  const std::vector<uint8_t> rgb_bits = rgb.ConvertToRawBits();
  // Three pixels take 9 bytes, padded to a pitch of 12, over two rows.
  ASSERT_EQ(rgb_bits.size(), 2u * 12u);
  // Row 1 from the top starts at the pitch; pixel (1, 1) is blue, green, red.
  EXPECT_EQ(rgb_bits[12 + 3], 2);
  EXPECT_EQ(rgb_bits[12 + 4], 10);
  EXPECT_EQ(rgb_bits[12 + 5], 10);
}

TEST(Bitmap, RowAndChannelMajorBytes) {
  const Bitmap rgb = GradientRGB(2, 2);
  // Rows of 6 bytes with no padding, unlike ConvertToRawBits, which would pad each row to a pitch
  // of 8. Pixel (1, 0) has blue 1, green 0, red 10.
  const std::vector<uint8_t> expected_rows = {
      0, 0,  0, 1, 0,  10,  // row 0: (b, g, r) of (0, 0) and (1, 0)
      1, 10, 0, 2, 10, 10};
  EXPECT_EQ(rgb.ToRowMajorBytes(), expected_rows);
  // Blue plane, then green, then red; each plane column by column.
  const std::vector<uint8_t> expected_channels = {0, 1,  1, 2, 0,  10,
                                                  0, 10, 0, 0, 10, 10};
  // The blue plane runs x = 0 (y = 0, 1: blue 0, 1), then x = 1 (1, 2). Green gives 0, 10, 0, 10
  // and red gives 0, 0, 10, 10.
  EXPECT_EQ(rgb.ToChannelMajorBytes(), expected_channels);
}

TEST(Bitmap, BilinearSamplingAtTheBorders) {
  const Bitmap bitmap = GradientRGB(4, 3);
  PixelColour<float> colour;

  // Integer positions give the pixel itself where they can be sampled.
  ASSERT_TRUE(bitmap.InterpolateBilinear(1, 1, &colour));
  EXPECT_EQ(colour.r, 10);
  EXPECT_EQ(colour.g, 10);
  EXPECT_EQ(colour.b, 2);
  // Accepted because y may equal Height() - 1 = 2 and x = 0 is the left edge.
  ASSERT_TRUE(bitmap.InterpolateBilinear(0, 2, &colour));  // bottom-left
  EXPECT_EQ(colour.r, 0);
  EXPECT_EQ(colour.g, 20);
  EXPECT_EQ(colour.b, 2);

  // The gradient is linear in x and y, so the bilinear sample equals the formula: r = 10 x 1.5 =
  // 15, g = 10 x 1.25 = 12.5, b = 1.5 + 1.25 = 2.75.
  ASSERT_TRUE(bitmap.InterpolateBilinear(1.5, 1.25, &colour));
  EXPECT_FLOAT_EQ(colour.r, 15);
  EXPECT_FLOAT_EQ(colour.g, 12.5);
  EXPECT_FLOAT_EQ(colour.b, 2.75);

  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y;
  };
  // (1, 0) fails y > 0 and (3, 1) fails x < Width() - 1 = 3. The small overshoots cross the other
  // two bounds, and the non-finite and huge values must also be refused.
  const Case kRejected[] = {{1, 0},     {3, 1},      {-0.01, 1}, {1, 2.01},
                            {kNaN, 1},  {1, kNaN},   {kInf, 1},  {1, -kInf},
                            {1e300, 1}, {-1e300, 1}, {1, 1e19}};
  for (const Case& c : kRejected) {
    EXPECT_FALSE(bitmap.InterpolateBilinear(c.x, c.y, &colour))
        << c.x << " " << c.y;
  }
}

// A grey sample writes only r, so green and blue keep their preset -1 and -2.
TEST(Bitmap, BilinearSamplingOfGreyLeavesGreenAndBlue) {
  Bitmap bitmap;
  ASSERT_TRUE(bitmap.Allocate(2, 2, /*as_rgb=*/false));
  bitmap.Fill(Colour(100, 0, 0));
  PixelColour<float> colour;
  colour.g = -1;
  colour.b = -2;
  ASSERT_TRUE(bitmap.InterpolateBilinear(0.5, 0.5, &colour));
  EXPECT_FLOAT_EQ(colour.r, 100);
  EXPECT_EQ(colour.g, -1);
  EXPECT_EQ(colour.b, -2);
}

TEST(Bitmap, NearestNeighborRoundsHalvesAwayFromZero) {
  const Bitmap bitmap = GradientRGB(4, 2);
  PixelColour<uint8_t> colour;
  // -0.4 rounds to 0, which is inside the picture.
  ASSERT_TRUE(bitmap.InterpolateNearestNeighbor(-0.4, 0, &colour));
  EXPECT_EQ(colour.r, 0);
  // 2.5 and 0.5 round away from zero to (3, 1), giving r = 30 and g = 10.
  ASSERT_TRUE(bitmap.InterpolateNearestNeighbor(2.5, 0.5, &colour));
  EXPECT_EQ(colour.r, 30);
  EXPECT_EQ(colour.g, 10);
  // -0.5 rounds to -1 and 3.5 rounds to 4 = Width(), so both land outside.
  EXPECT_FALSE(bitmap.InterpolateNearestNeighbor(-0.5, 0, &colour));
  EXPECT_FALSE(bitmap.InterpolateNearestNeighbor(3.5, 0, &colour));
  EXPECT_FALSE(bitmap.InterpolateNearestNeighbor(
      std::numeric_limits<double>::quiet_NaN(), 0, &colour));
  EXPECT_FALSE(bitmap.InterpolateNearestNeighbor(1e300, 0, &colour));
  EXPECT_FALSE(bitmap.InterpolateNearestNeighbor(0, -1e300, &colour));
}

// A Bitmap lacks a picture in three ways: default constructed, after a failed Allocate (zero width
// here), and after being moved from.
TEST(Bitmap, WithoutPictureEveryOperationFailsSafely) {
  Bitmap empty;
  EXPECT_EQ(empty.NumBytes(), 0u);
  // Copying an empty Bitmap gives another empty one.
  EXPECT_EQ(Bitmap(empty).Data(), nullptr);

  Bitmap failed;
  EXPECT_FALSE(failed.Allocate(0, 5, /*as_rgb=*/true));
  Bitmap moved_from = GradientRGB(3, 3);
  Bitmap moved_to = std::move(moved_from);
  EXPECT_TRUE(moved_to.HasData());
  EXPECT_EQ(moved_to.Width(), 3);

  // The same checks apply to each of the three: queries return false or empty, Fill does nothing
  // and Write fails.
  for (Bitmap* bitmap : {&empty, &failed, &moved_from}) {
    PixelColour<uint8_t> byte_colour;
    PixelColour<float> float_colour;
    EXPECT_FALSE(bitmap->HasData());
    EXPECT_EQ(bitmap->NumBytes(), 0u);
    EXPECT_EQ(bitmap->Pitch(), 0u);
    EXPECT_FALSE(bitmap->GetPixel(0, 0, &byte_colour));
    EXPECT_FALSE(bitmap->SetPixel(0, 0, byte_colour));
    EXPECT_FALSE(bitmap->InterpolateNearestNeighbor(0, 0, &byte_colour));
    EXPECT_FALSE(bitmap->InterpolateBilinear(0.5, 0.5, &float_colour));
    EXPECT_TRUE(bitmap->ConvertToRawBits().empty());
    EXPECT_TRUE(bitmap->ToRowMajorBytes().empty());
    EXPECT_TRUE(bitmap->ToChannelMajorBytes().empty());
    bitmap->Fill(byte_colour);
    EXPECT_FALSE(bitmap->Write("unused.png"));
  }
}

// EXPECT_DEATH matches the messages as regular expressions, so the parentheses are escaped.
TEST(BitmapDeathTest, FatalWithoutPicture) {
  const Bitmap empty;
  EXPECT_DEATH(empty.GetScanline(0), "HasData\\(\\)");
  // Clone of an empty Bitmap dies in the handle check, not in a HasData check.
  EXPECT_DEATH(empty.Clone(), "IsPtrSupported\\(data\\)");
  const Bitmap bitmap = GradientRGB(2, 2);
  EXPECT_DEATH(bitmap.GetScanline(2), "y < height_");
  EXPECT_DEATH(bitmap.GetScanline(-1), "y >= 0");
  Bitmap target;
  Bitmap source = GradientRGB(1, 1);
  // A null target and a target without a picture are each fatal.
  EXPECT_DEATH(source.CloneMetadata(nullptr), "'target' Must be non NULL");
  EXPECT_DEATH(source.CloneMetadata(&target),
               "'target->Data\\(\\)' Must be non NULL");
}

TEST(Bitmap, CopiesAndClonesAreDeep) {
  Bitmap original = GradientRGB(3, 2);
  Bitmap copy(original);
  Bitmap assigned;
  assigned = original;
  // Changing the original after copying shows that the copy and the assigned Bitmap own separate
  // pixels.
  original.SetPixel(0, 0, Colour(99, 99, 99));
  PixelColour<uint8_t> colour;
  ASSERT_TRUE(copy.GetPixel(0, 0, &colour));
  EXPECT_EQ(colour.r, 0);
  ASSERT_TRUE(assigned.GetPixel(0, 0, &colour));
  EXPECT_EQ(colour.r, 0);

  // Assigning an empty Bitmap keeps the destination's picture.
  const Bitmap empty;
  assigned = empty;
  EXPECT_TRUE(assigned.HasData());

  const Bitmap grey = original.CloneAsGrey();
  EXPECT_TRUE(grey.IsGrey());
  EXPECT_EQ(grey.Width(), 3);
  EXPECT_TRUE(grey.CloneAsRGB().IsRGB());
  EXPECT_TRUE(original.CloneAsRGB().IsRGB());

  // Rescale changes both size and aspect (3 x 2 to 6 x 1) and keeps the RGB layout.
  Bitmap rescaled = original.Clone();
  rescaled.Rescale(6, 1);
  EXPECT_EQ(rescaled.Width(), 6);
  EXPECT_EQ(rescaled.Height(), 1);
  EXPECT_TRUE(rescaled.IsRGB());
}

TEST_F(BitmapFileTest, ReadsByContentNotByExtension) {
  const Bitmap original = GradientRGB(5, 4);
  const std::string path = Path("actually_png.jpg");
  // The picture is saved as PNG under a .jpg name, so a successful Read proves detection by
  // content. PNG is lossless, so the bytes must match exactly.
  ASSERT_TRUE(original.Write(path, FIF_PNG));

  Bitmap rgb;
  ASSERT_TRUE(rgb.Read(path, /*as_rgb=*/true));
  EXPECT_EQ(rgb.Width(), 5);
  EXPECT_EQ(rgb.Height(), 4);
  EXPECT_EQ(rgb.ToRowMajorBytes(), original.ToRowMajorBytes());

  Bitmap grey;
  ASSERT_TRUE(grey.Read(path, /*as_rgb=*/false));
  EXPECT_EQ(grey.Channels(), 1);
  EXPECT_TRUE(IsPtrGrey(grey.Data()));
}

TEST_F(BitmapFileTest, PalettisedPictureReadAsGreyIsConverted) {
  // The palette runs red up and blue down, so the 8-bit picture is palettised, not grey. The
  // ASSERT confirms this. Reading it as grey must still yield a picture IsPtrGrey accepts.
  FIBITMAP* palettised = FreeImage_Allocate(4, 4, 8);
  RGBQUAD* palette = FreeImage_GetPalette(palettised);
  for (int i = 0; i < 256; ++i) {
    palette[i].rgbRed = static_cast<BYTE>(i);
    palette[i].rgbGreen = 0;
    palette[i].rgbBlue = static_cast<BYTE>(255 - i);
  }
  ASSERT_EQ(FreeImage_GetColorType(palettised), FIC_PALETTE);
  const std::string path = Path("palette.png");
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, palettised, path.c_str(), 0));
  FreeImage_Unload(palettised);

  Bitmap bitmap;
  ASSERT_TRUE(bitmap.Read(path, /*as_rgb=*/false));
  EXPECT_TRUE(IsPtrGrey(bitmap.Data()));
}

TEST_F(BitmapFileTest, OneDecodeGivesTheGreyAndTheRgbOfTwoReads) {
  // Three sources go through one decode: a palettised PNG, an RGB JPEG and a grey PNG. Each must
  // match two separate Reads byte for byte.
  FIBITMAP* palettised = FreeImage_Allocate(4, 3, 8);
  RGBQUAD* palette = FreeImage_GetPalette(palettised);
  for (int i = 0; i < 256; ++i) {
    palette[i].rgbRed = static_cast<BYTE>(i);
    palette[i].rgbGreen = static_cast<BYTE>(i / 2);
    palette[i].rgbBlue = static_cast<BYTE>(255 - i);
  }
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      // FreeImage_GetScanLine counts rows from the bottom; the test only needs distinct palette
      // indices.
      FreeImage_GetScanLine(palettised, y)[x] = static_cast<BYTE>(40 * x + y);
    }
  }
  ASSERT_TRUE(
      FreeImage_Save(FIF_PNG, palettised, Path("palette.png").c_str(), 0));
  FreeImage_Unload(palettised);
  ASSERT_TRUE(GradientRGB(5, 4).Write(Path("rgb.jpg")));
  ASSERT_TRUE(GradientRGB(5, 4).CloneAsGrey().Write(Path("grey.png")));

  for (const char* name : {"palette.png", "rgb.jpg", "grey.png"}) {
    SCOPED_TRACE(name);
    Bitmap grey_read, rgb_read, grey, rgb;
    ASSERT_TRUE(grey_read.Read(Path(name), /*as_rgb=*/false));
    ASSERT_TRUE(rgb_read.Read(Path(name), /*as_rgb=*/true));
    ASSERT_TRUE(Bitmap::ReadGreyAndRGB(Path(name), &grey, &rgb));
    EXPECT_TRUE(grey.IsGrey());
    EXPECT_TRUE(rgb.IsRGB());
    EXPECT_EQ(grey.ToRowMajorBytes(), grey_read.ToRowMajorBytes());
    EXPECT_EQ(rgb.ToRowMajorBytes(), rgb_read.ToRowMajorBytes());
  }

  Bitmap grey = GradientRGB(2, 2).CloneAsGrey();
  Bitmap rgb = GradientRGB(3, 3);
  // On failure both outputs keep their earlier pictures, which have widths 2 and 3.
  EXPECT_FALSE(Bitmap::ReadGreyAndRGB(Path("missing.png"), &grey, &rgb));
  EXPECT_EQ(grey.Width(), 2);
  EXPECT_EQ(rgb.Width(), 3);
}

// Why reading the file fails; empty when it succeeds.
std::string ReadFailure(const std::string& path,
                        int64_t max_num_pixels = kMaxBitmapPixels) {
  Bitmap bitmap;
  std::string reason;
  // Read as grey. The reason must be non-empty on failure, so a silent failure is never mistaken
  // for the empty success result.
  if (bitmap.Read(path, /*as_rgb=*/false, max_num_pixels, &reason)) {
    return "";
  }
  EXPECT_FALSE(reason.empty()) << path;
  return reason;
}

TEST_F(BitmapFileTest, FailedReadKeepsThePictureAndSaysWhy) {
  Bitmap bitmap = GradientRGB(3, 3);
  const std::vector<uint8_t> before = bitmap.ToRowMajorBytes();
  Write("garbage.png", "not a picture");
  Write("empty.png", "");
  const std::pair<std::string, std::string> kCases[] = {
      {Path("missing.png"), "the file does not exist"},
      {Path("garbage.png"),
       "its content is not a picture format that can be read"},
      {Path("empty.png"), "the file is empty or cannot be read"},
      {folder_.string(), "it is a folder, not a file"},
      // A FIFO would keep the read waiting for a writer; the guard ends
      // such a wait.
      {Path("fifo.jpg"), "it is a FIFO (named pipe), not a file"},
  };
  PlantedFifo fifo(Path("fifo.jpg"));
  ASSERT_TRUE(fifo.made());
  for (const auto& [path, reason] : kCases) {
    // Each case is refused both without and with a reason, and the picture read earlier must
    // survive all of them.
    EXPECT_FALSE(bitmap.Read(path));
    EXPECT_EQ(ReadFailure(path), reason);
  }
  // A JPEG cut short: the header and the first part of the picture.
  ASSERT_TRUE(GradientRGB(64, 64).Write(Path("whole.jpg")));
  const std::string whole = Contents(Path("whole.jpg"));
  const std::string cut = Write("cut.jpg", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(ReadFailure(cut), "its data ends early (a cut-short file)");
  EXPECT_EQ(ReadFailure(Write("head.jpg", whole.substr(0, 100))),
            "its JPEG header is damaged (it ends before its first scan)");
  // After every failed Read the original 3 x 3 picture is unchanged.
  ASSERT_TRUE(bitmap.HasData());
  EXPECT_EQ(bitmap.ToRowMajorBytes(), before);
  EXPECT_FALSE(fifo.guard_opened());
}

TEST_F(BitmapFileTest, PictureThatCannotBeConvertedKeepsThePicture) {
  // FreeImage has no grey or RGB form of a floating-point picture.
  FIBITMAP* floats = FreeImage_AllocateT(FIT_FLOAT, 4, 4);
  const std::string path = Path("floats.tif");
  ASSERT_TRUE(FreeImage_Save(FIF_TIFF, floats, path.c_str(), 0));
  FreeImage_Unload(floats);

  // Conversion fails for both targets, and the reason names the one requested.
  for (const bool as_rgb : {true, false}) {
    Bitmap bitmap = GradientRGB(3, 3);
    const std::vector<uint8_t> before = bitmap.ToRowMajorBytes();
    std::string reason;
    EXPECT_FALSE(bitmap.Read(path, as_rgb, kMaxBitmapPixels, &reason));
    EXPECT_EQ(reason, std::string("its pixels cannot be converted to ") +
                          (as_rgb ? "RGB" : "8-bit grey"));
    ASSERT_TRUE(bitmap.HasData()) << as_rgb;
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.ToRowMajorBytes(), before);
  }
}

// The 54-byte header of a 24-bit BMP file without its pixels.
std::string BmpHeader(int32_t width, int32_t height) {
  std::string header(54, '\0');
  const auto put32 = [&header](size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      header[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
  };
  header[0] = 'B';
  header[1] = 'M';
  put32(2, 54 + 3u * width * height);
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  header[26] = 1;   // planes
  header[28] = 24;  // bits per pixel
  return header;
}

TEST_F(BitmapFileTest, PictureBeyondThePixelLimitIsRefusedFromItsHeader) {
  // 30000 x 30000 pixels would take 2.7 GB to decode.
  const std::string huge = Write("huge.bmp", BmpHeader(30000, 30000));
  const std::string path = Path("small.png");
  ASSERT_TRUE(GradientRGB(40, 30).Write(path));

  Bitmap bitmap = GradientRGB(3, 3);
  EXPECT_FALSE(bitmap.Read(huge));
  EXPECT_EQ(ReadFailure(huge),
            "its 30000 x 30000 pixels exceed the limit of 250000000 pixels");
  // 40 x 30 = 1200 pixels: a limit of 1199 refuses it and 1200 accepts it, so the limit is
  // inclusive. The failed Read keeps width 3.
  EXPECT_FALSE(bitmap.Read(path, /*as_rgb=*/true, /*max_num_pixels=*/1199));
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_TRUE(bitmap.Read(path, /*as_rgb=*/true, /*max_num_pixels=*/1200));
  EXPECT_EQ(bitmap.Width(), 40);
}

TEST_F(BitmapFileTest, OnlyPhotographFormatsAreRead) {
  // A 1 x 1 GIF: FreeImage knows the format, photographs never use it.
  const std::string gif(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
      35);
  const std::string path = Write("pixel.gif", gif);
  // FreeImage recognises the file, so the refusal comes from the format restriction, not from an
  // unreadable file.
  ASSERT_EQ(FreeImage_GetFileType(path.c_str(), 0), FIF_GIF);
  Bitmap bitmap;
  EXPECT_FALSE(bitmap.Read(path));
  EXPECT_FALSE(bitmap.HasData());
  EXPECT_EQ(ReadFailure(path), "GIF files are not read as photographs");
}

TEST_F(BitmapFileTest, EveryPnmKindIsReadAsWritten) {
  struct Case {
    std::string file;
    PixelColour<uint8_t> first;
    PixelColour<uint8_t> second;
  };
  const PixelColour<uint8_t> white = Colour(255, 255, 255);
  const PixelColour<uint8_t> black = Colour(0, 0, 0);
  // The six PNM kinds, each a 2 x 1 picture. In P1, 0 is white. P4 packs the same two pixels as
  // bits. P5 uses \r\n line ends and P6 puts its whole header on one line. The grey kinds read as
  // RGB repeat the value in all three channels.
  const Case kCases[] = {
      {"P1\n# 1 is black\n2 1\n0 1\n", white, black},
      {"P2\n2 1\n255\n10 200\n", Colour(10, 10, 10), Colour(200, 200, 200)},
      {"P3\n2 1 255\n1 2 3 4 5 6\n", Colour(1, 2, 3), Colour(4, 5, 6)},
      {"P4\n2 1\n\x40", white, black},
      {"P5\r\n2 1\r\n255\n\x0a\xc8", Colour(10, 10, 10), Colour(200, 200, 200)},
      {"P6 2 1 255\n\x01\x02\x03\x04\x05\x06", Colour(1, 2, 3),
       Colour(4, 5, 6)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string path = Write("picture.pnm", c.file);
    Bitmap bitmap;
    std::string reason;
    ASSERT_TRUE(bitmap.Read(path, /*as_rgb=*/true, kMaxBitmapPixels, &reason))
        << reason;
    ASSERT_EQ(bitmap.Width(), 2);
    ASSERT_EQ(bitmap.Height(), 1);
    for (const auto& [x, expected] :
         {std::pair(0, c.first), std::pair(1, c.second)}) {
      PixelColour<uint8_t> colour;
      ASSERT_TRUE(bitmap.GetPixel(x, 0, &colour));
      EXPECT_EQ(colour.r, expected.r) << x;
      EXPECT_EQ(colour.g, expected.g) << x;
      EXPECT_EQ(colour.b, expected.b) << x;
    }
  }
}

// FreeImage's own PNM and BMP readers trust the header: these files would
// make them write outside the rows they allocate, whatever the name says.
TEST_F(BitmapFileTest, HeadersThatFreeImageWouldDecodeOutOfBoundsAreRefused) {
  FIBITMAP* palettised = FreeImage_Allocate(16, 8, 8);
  const std::string rle = Path("rle.bmp");
  // FreeImage writes this 8-bit BMP run-length compressed, which Read refuses as compressed.
  ASSERT_TRUE(FreeImage_Save(FIF_BMP, palettised, rle.c_str(), BMP_SAVE_RLE));
  FreeImage_Unload(palettised);
  // The PNM files carry .jpg names, so they are recognised by content. Each case is refused by
  // Read, ReadGreyAndRGB and BitmapHeader alike.
  const std::pair<std::string, std::string> kCases[] = {
      {Write("photo02.jpg", PnmWithOverflowingWidth('4')),
       "its PNM header is damaged (its width is too large)"},
      {Write("photo03.jpg", PnmWithOverflowingWidth('1')),
       "its PNM header is damaged (its width is too large)"},
      {rle, "compressed BMP files are not read as photographs"},
  };
  for (const auto& [path, reason] : kCases) {
    SCOPED_TRACE(path);
    Bitmap bitmap = GradientRGB(3, 3);
    const std::vector<uint8_t> before = bitmap.ToRowMajorBytes();
    EXPECT_FALSE(bitmap.Read(path));
    EXPECT_EQ(ReadFailure(path), reason);
    EXPECT_EQ(bitmap.ToRowMajorBytes(), before);
    Bitmap grey, rgb;
    EXPECT_FALSE(Bitmap::ReadGreyAndRGB(path, &grey, &rgb));
    BitmapHeader header;
    EXPECT_FALSE(header.Read(path));
  }
}

TEST_F(BitmapFileTest, PnmAndBmpCutShortAreRefused) {
  const Bitmap rgb = GradientRGB(7, 5);
  const std::pair<const char*, int> kCases[] = {
      {"rgb.ppm", FIF_PPMRAW}, {"grey.pgm", FIF_PGMRAW}, {"rgb.bmp", FIF_BMP}};
  for (const auto& [name, format] : kCases) {
    SCOPED_TRACE(name);
    // The const reference keeps the grey clone alive for the iteration.
    const Bitmap& picture = format == FIF_PGMRAW ? rgb.CloneAsGrey() : rgb;
    ASSERT_TRUE(picture.Write(Path(name), format));
    const std::string whole = Contents(Path(name));
    // The whole file must read; then dropping its last byte must be reported as cut short.
    EXPECT_EQ(ReadFailure(Path(name)), "");
    const std::string cut =
        Write(std::string("cut-") + name, whole.substr(0, whole.size() - 1));
    EXPECT_EQ(ReadFailure(cut), "its data ends early (a cut-short file)");
    // The header read too: the photograph's size alone would not do.
    BitmapHeader header;
    EXPECT_TRUE(header.Read(Path(name)));
    EXPECT_FALSE(header.Read(cut));
  }
}

TEST_F(BitmapFileTest, GreyPictureIsWrittenAsWebp) {
  Bitmap grey;
  ASSERT_TRUE(grey.Allocate(6, 5, /*as_rgb=*/false));
  grey.Fill(PixelColour<uint8_t>{90, 0, 0});
  const std::string path = Path("grey.webp");
  // The format comes from the .webp extension. The RGB copy used for saving is internal, so the
  // picture is still grey afterwards.
  ASSERT_TRUE(grey.Write(path));
  EXPECT_TRUE(grey.IsGrey());

  Bitmap read;
  ASSERT_TRUE(read.Read(path, /*as_rgb=*/false));
  EXPECT_EQ(read.Width(), 6);
  EXPECT_EQ(read.Height(), 5);
}

TEST_F(BitmapFileTest, JpegWithoutFlagsIsWrittenAtBestQuality) {
  const Bitmap bitmap = GradientRGB(16, 16);
  const std::string by_default = Path("default.jpg");
  const std::string superb = Path("superb.jpg");
  const std::string coarse = Path("coarse.jpg");
  ASSERT_TRUE(bitmap.Write(by_default));
  ASSERT_TRUE(bitmap.Write(superb, FIF_JPEG, JPEG_QUALITYSUPERB));
  ASSERT_TRUE(bitmap.Write(coarse, FIF_JPEG, JPEG_QUALITYBAD));

  // Default flags must give the same bytes as JPEG_QUALITYSUPERB and different bytes from
  // JPEG_QUALITYBAD.
  EXPECT_EQ(Contents(by_default), Contents(superb));
  EXPECT_NE(Contents(by_default), Contents(coarse));

  // No format can be found from an unknown extension, so Write fails.
  EXPECT_FALSE(bitmap.Write(Path("picture.unknownextension")));
}

TEST(PixelColour, ToBytesRoundsAndClamps) {
  struct Case {
    float r, g, b;
    uint8_t expected_r, expected_g, expected_b;
  };
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  // 254.5 rounds to 255, -0.4 to 0, and 300 clamps to 255. 127.5 rounds to 128 and 127.49 to 127;
  // NaN gives 0. -0.5 rounds to -1 and clamps to 0; 0.5 gives 1 and 254.49 gives 254.
  const Case kCases[] = {
      {254.5f, -0.4f, 300.0f, 255, 0, 255},
      {127.5f, 127.49f, kNaN, 128, 127, 0},
      {-0.5f, 0.5f, 254.49f, 0, 1, 254},
  };
  for (const Case& c : kCases) {
    PixelColour<float> colour;
    colour.r = c.r;
    colour.g = c.g;
    colour.b = c.b;
    const PixelColour<uint8_t> bytes = colour.ToBytes();
    EXPECT_EQ(bytes.r, c.expected_r) << c.r;
    EXPECT_EQ(bytes.g, c.expected_g) << c.g;
    EXPECT_EQ(bytes.b, c.expected_b) << c.b;
  }
}

TEST(ColourRamp, RunsFromBlueOverGreenToRed) {
  // Fixed points of the ramp: Base is 0.5 at 0.25, about 0.02 at 0.87 and 0 from 0.88. Red at 1
  // equals Base at 0.75.
  EXPECT_EQ(ColourRamp::Green(0.5f), 1.0f);
  EXPECT_EQ(ColourRamp::Red(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(ColourRamp::Blue(0.0f), 0.5f);
  EXPECT_FLOAT_EQ(ColourRamp::Base(0.25f), 0.5f);
  EXPECT_NEAR(ColourRamp::Base(0.87f), 0.02f, 1e-5f);
  EXPECT_EQ(ColourRamp::Base(0.88f), 0.0f);
  EXPECT_EQ(ColourRamp::Red(1.0f), ColourRamp::Base(0.75f));
}

}  // namespace
}  // namespace zephal
