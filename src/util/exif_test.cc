/*
 * Tests reading EXIF tags from photographs. The helpers build a little-endian TIFF structure from
 * entries, wrap it in an APP1 segment, splice it in right after the start-of-image marker of a
 * plain 400 x 300 JPEG written by Bitmap, and read the result back. The tests cover GPS position
 * and altitude signs, focal length estimates, refusal of zero denominators and wrong value types,
 * dropping of damaged blocks, BitmapHeader, and the text parsers.
 */
#include "util/exif.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "util/bitmap.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// One entry of a TIFF image file directory, little-endian.
struct ExifEntry {
  uint16_t tag;
  // TIFF value type code; the builders below use 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG and 5 RATIONAL.
  uint16_t type;
  // Number of values of the type, not of bytes; for ASCII it includes the terminating zero.
  uint32_t count;
  // Value bytes, low byte first; up to four bytes sit inside the entry, longer ones after the
  // directory.
  std::vector<uint8_t> value;
};

// Low byte first, as the "II" byte order of ExifSegment requires.
void Append16(std::vector<uint8_t>* bytes, uint16_t value) {
  bytes->push_back(value & 0xFF);
  bytes->push_back(value >> 8);
}

// Little-endian: 0x12345678 is appended as 78 56 34 12.
void Append32(std::vector<uint8_t>* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes->push_back((value >> (8 * i)) & 0xFF);
  }
}

// "Canon" gives count 6 and six value bytes, too long for the entry, so it is stored after the
// directory.
ExifEntry Ascii(uint16_t tag, const std::string& text) {
  ExifEntry entry{tag, 2, static_cast<uint32_t>(text.size() + 1), {}};
  entry.value.assign(text.begin(), text.end());
  entry.value.push_back(0);
  return entry;
}

ExifEntry Byte(uint16_t tag, uint8_t value) { return {tag, 1, 1, {value}}; }

ExifEntry Short(uint16_t tag, uint16_t value) {
  ExifEntry entry{tag, 3, 1, {}};
  Append16(&entry.value, value);
  return entry;
}

ExifEntry Long(uint16_t tag, uint32_t value) {
  ExifEntry entry{tag, 4, 1, {}};
  Append32(&entry.value, value);
  return entry;
}

// Each rational is a numerator then a denominator, 8 bytes, so every rational entry is stored
// after its directory.
ExifEntry Rationals(uint16_t tag,
                    const std::vector<std::pair<uint32_t, uint32_t>>& values) {
  ExifEntry entry{tag, 5, static_cast<uint32_t>(values.size()), {}};
  for (const auto& [numerator, denominator] : values) {
    Append32(&entry.value, numerator);
    Append32(&entry.value, denominator);
  }
  return entry;
}

// Must match the layout AppendDirectory writes, since ExifSegment places directories by it: a
// 2-byte count, 12 bytes per entry, a 4-byte next pointer, and the long values. Make("Canon")
// alone gives 2 + 12 + 4 + 6 = 24.
size_t DirectorySize(const std::vector<ExifEntry>& entries) {
  size_t size = 2 + 12 * entries.size() + 4;
  for (const ExifEntry& entry : entries) {
    if (entry.value.size() > 4) {
      // Rounds up to even, as AppendDirectory pads: a 7-byte value takes 8.
      size += (entry.value.size() + 1) / 2 * 2;
    }
  }
  return size;
}

// Appends a directory that starts at TIFF offset `start`; values longer than
// four bytes follow the directory.
void AppendDirectory(const std::vector<ExifEntry>& entries, uint32_t start,
                     std::vector<uint8_t>* tiff) {
  // TIFF offsets count from the byte-order mark, so the first long value lies just past the
  // directory's count, entries and next pointer.
  uint32_t value_offset = start + 2 + 12 * entries.size() + 4;
  std::vector<uint8_t> values;
  Append16(tiff, static_cast<uint16_t>(entries.size()));
  for (const ExifEntry& entry : entries) {
    Append16(tiff, entry.tag);
    Append16(tiff, entry.type);
    Append32(tiff, entry.count);
    if (entry.value.size() <= 4) {
      std::vector<uint8_t> inline_value = entry.value;
      // Values of four bytes or fewer are left-justified in the entry and padded with zeros.
      inline_value.resize(4, 0);
      tiff->insert(tiff->end(), inline_value.begin(), inline_value.end());
    } else {
      Append32(tiff, value_offset + static_cast<uint32_t>(values.size()));
      values.insert(values.end(), entry.value.begin(), entry.value.end());
      // Keeps every later value at an even offset; DirectorySize counts this pad byte.
      if (values.size() % 2 != 0) {
        values.push_back(0);
      }
    }
  }
  // A next pointer of 0 ends the chain of main directories.
  Append32(tiff, 0);
  tiff->insert(tiff->end(), values.begin(), values.end());
}

// The EXIF tags of a test photograph, by directory.
struct ExifTags {
  std::vector<ExifEntry> main;
  std::vector<ExifEntry> exif;
  std::vector<ExifEntry> gps;
};

// An APP1 segment with the tags in a little-endian TIFF structure.
std::vector<uint8_t> ExifSegment(const ExifTags& tags) {
  // A copy, since the two directory pointers are added to it.
  std::vector<ExifEntry> main = tags.main;
  // The main directory follows the 8-byte TIFF header at once.
  const uint32_t main_start = 8;
  // The two directory pointers are part of the main directory's size.
  const uint32_t exif_start =
      main_start + static_cast<uint32_t>(DirectorySize(main)) + 2 * 12;
  // With an empty main list: DirectorySize gives 6, plus 24 for the two pointer entries, so
  // exif_start = 38, and the GPS directory follows the Exif one.
  const uint32_t gps_start =
      exif_start + static_cast<uint32_t>(DirectorySize(tags.exif));
  // 0x8769 and 0x8825 are the EXIF tags that point to the Exif and GPS directories.
  main.push_back(Long(0x8769, exif_start));
  main.push_back(Long(0x8825, gps_start));

  // "II" marks little-endian order and 42 is the TIFF magic number; the next four bytes give the
  // first directory's offset.
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
  Append32(&tiff, main_start);
  AppendDirectory(main, main_start, &tiff);
  AppendDirectory(tags.exif, exif_start, &tiff);
  AppendDirectory(tags.gps, gps_start, &tiff);

  std::vector<uint8_t> segment = {0xFF, 0xE1};
  // The JPEG segment length is big-endian and counts its own two bytes, "Exif\0\0" and the TIFF
  // structure, but not the marker; it must fit 16 bits.
  const size_t length = 2 + 6 + tiff.size();
  segment.push_back(static_cast<uint8_t>(length >> 8));
  segment.push_back(static_cast<uint8_t>(length & 0xFF));
  // The literal holds seven chars with its terminator; only the first six are copied.
  const char kHeader[] = "Exif\0\0";
  segment.insert(segment.end(), kHeader, kHeader + 6);
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  return segment;
}

// The usual text forms of the tags, as a camera would write them.
ExifEntry Make(const std::string& make) { return Ascii(0x010F, make); }
ExifEntry Model(const std::string& model) { return Ascii(0x0110, model); }
ExifEntry FocalLength(uint32_t numerator, uint32_t denominator) {
  return Rationals(0x920A, {{numerator, denominator}});
}
ExifEntry FocalLength35mm(uint16_t millimetres) {
  return Short(0xA405, millimetres);
}
ExifEntry PixelXDimension(uint32_t pixels) { return Long(0xA002, pixels); }
ExifEntry FocalPlaneXResolution(uint32_t numerator, uint32_t denominator) {
  return Rationals(0xA20E, {{numerator, denominator}});
}
// 2 inches, 3 centimetres.
ExifEntry FocalPlaneResolutionUnit(uint16_t unit) {
  return Short(0xA210, unit);
}
// Seconds are given in tenths: 296 makes 29.6 seconds.
ExifEntry Degrees(uint16_t tag, uint32_t degrees, uint32_t minutes,
                  uint32_t tenths_of_seconds) {
  return Rationals(tag, {{degrees, 1}, {minutes, 1}, {tenths_of_seconds, 10}});
}

// Builds the test photographs in the fixture's temporary folder.
class ExifTest : public TempFolderTest {
 protected:
  // A 400 x 300 JPEG carrying the tags, read back as RGB.
  Bitmap Photograph(const ExifTags& tags, bool as_rgb = true) {
    return PhotographWithSegment(ExifSegment(tags), as_rgb);
  }

  // Each call rewrites plain.jpg and photo.jpg, so a test that reads photo.jpg afterwards sees the
  // last photograph built.
  Bitmap PhotographWithSegment(const std::vector<uint8_t>& segment,
                               bool as_rgb = true) {
    const std::string plain = Path("plain.jpg");
    Bitmap raster;
    EXPECT_TRUE(raster.Allocate(400, 300, /*as_rgb=*/true));
    raster.Fill(PixelColour<uint8_t>());
    EXPECT_TRUE(raster.Write(plain));

    std::string jpeg = Contents(plain);
    // Right after the start-of-image marker.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    const std::string path = Write("photo.jpg", jpeg);

    Bitmap photograph;
    EXPECT_TRUE(photograph.Read(path, as_rgb));
    return photograph;
  }
};

// 48 deg 51' 29.6" and 2 deg 17' 4.0" in decimal degrees, the positions the Degrees entries below
// encode.
const double kLatitude = 48 + 51.0 / 60 + 29.6 / 3600;
const double kLongitude = 2 + 17.0 / 60 + 4.0 / 3600;

// References "S" and "W" make both coordinates negative, and altitude reference 1 (below sea
// level) negates 1234/10.
TEST_F(ExifTest, GpsPositionTakesItsHemisphereFromTheReferences) {
  ExifTags tags;
  tags.gps = {Ascii(1, "S"), Degrees(2, 48, 51, 296),
              Ascii(3, "W"), Degrees(4, 2, 17, 40),
              Byte(5, 1),    Rationals(6, {{1234, 10}})};
  // The extraction stage reads photographs as grey; the tags must survive.
  const Bitmap photograph = Photograph(tags, /*as_rgb=*/false);

  std::string text;
  ASSERT_TRUE(photograph.ReadExifTag(kExifGps, "GPSLatitude", &text));
  EXPECT_EQ(text, "48:51:29.60");
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  ASSERT_TRUE(photograph.ReadGpsLatitude(&latitude));
  ASSERT_TRUE(photograph.ReadGpsLongitude(&longitude));
  ASSERT_TRUE(photograph.ReadGpsAltitude(&altitude));
  EXPECT_NEAR(latitude, -kLatitude, 1e-9);
  EXPECT_NEAR(longitude, -kLongitude, 1e-9);
  EXPECT_DOUBLE_EQ(altitude, -123.4);
}

// Longitude has no reference here, and it still reads as positive, as east; altitude reference 0
// keeps the altitude positive.
TEST_F(ExifTest, GpsPositionNorthAndEastOrWithoutReferences) {
  ExifTags tags;
  tags.gps = {Ascii(1, "N"), Degrees(2, 48, 51, 296), Degrees(4, 2, 17, 40),
              Byte(5, 0), Rationals(6, {{1234, 10}})};
  const Bitmap photograph = Photograph(tags);
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  ASSERT_TRUE(photograph.ReadGpsLatitude(&latitude));
  ASSERT_TRUE(photograph.ReadGpsLongitude(&longitude));
  ASSERT_TRUE(photograph.ReadGpsAltitude(&altitude));
  EXPECT_NEAR(latitude, kLatitude, 1e-9);
  EXPECT_NEAR(longitude, kLongitude, 1e-9);
  EXPECT_DOUBLE_EQ(altitude, 123.4);
}

// Both 5/0 and 0/0 are refused, and the output keeps its earlier 42.
TEST_F(ExifTest, AltitudeWithDenominatorZeroIsNotRead) {
  for (const uint32_t numerator : {5u, 0u}) {
    ExifTags tags;
    tags.gps = {Rationals(6, {{numerator, 0}})};
    const Bitmap photograph = Photograph(tags);
    double altitude = 42;
    EXPECT_FALSE(photograph.ReadGpsAltitude(&altitude)) << numerator;
    EXPECT_EQ(altitude, 42);
  }
}

// Failed reads leave numeric outputs as they were, while ReadExifTag empties its text even on
// failure.
TEST_F(ExifTest, MissingTagsAndMissingPictureGiveFalse) {
  const Bitmap photograph = Photograph(ExifTags());
  double value = 7;
  EXPECT_FALSE(photograph.ReadGpsLatitude(&value));
  EXPECT_FALSE(photograph.ReadGpsAltitude(&value));
  EXPECT_FALSE(photograph.EstimateFocalLengthFromExif(&value));
  EXPECT_EQ(value, 7);

  const Bitmap empty;
  std::string text = "stale";
  EXPECT_FALSE(empty.ReadExifTag(kExifMain, "Make", &text));
  EXPECT_TRUE(text.empty());
  EXPECT_FALSE(empty.ReadGpsLongitude(&value));
  EXPECT_FALSE(empty.EstimateFocalLengthFromExif(&value));
}

// Pixels = equivalent / 35 * width: 28 / 35 * 400 = 320. The second case casts 6.16 through float
// so its rounding equals the table's.
TEST_F(ExifTest, FocalLengthFromThe35mmEquivalentElseTheSensorTable) {
  struct Case {
    uint16_t focal_length_35mm;
    double expected;
  };
  const Case kCases[] = {
      {28, 28.0 / 35.0 * 400},
      // A 35-mm equivalent of 0 is no answer: 4.3 mm on the table's 6.16 mm.
      {0, 4.3 / static_cast<double>(6.16f) * 400},
  };
  for (const Case& c : kCases) {
    ExifTags tags;
    tags.main = {Make("Canon"), Model("Canon DIGITAL IXUS 100 IS")};
    tags.exif = {FocalLength(43, 10), FocalLength35mm(c.focal_length_35mm)};
    const Bitmap photograph = Photograph(tags);
    double focal_length = 0;
    ASSERT_TRUE(photograph.EstimateFocalLengthFromExif(&focal_length));
    EXPECT_DOUBLE_EQ(focal_length, c.expected) << c.focal_length_35mm;
  }
}

// Sensor width = pixel width / resolution per unit: 4000 / (4000000 / 1000) = 1 unit, 10 mm for
// centimetres and 25.4 mm for inches. A 10 mm focal length on 10 mm then gives 400 pixels.
TEST_F(ExifTest, FocalLengthFromTheFocalPlaneResolution) {
  struct Case {
    uint32_t resolution_numerator;
    uint32_t resolution_denominator;
    uint16_t unit;
    bool expected_success;
    double expected_sensor_width_mm;
  };
  const Case kCases[] = {
      {4000000, 1000, 3, true, 10.0},  // 1 cm
      {4000000, 1000, 2, true, 25.4},  // 1 inch
      {4000000, 1000, 1, false, 0},    // no unit
      {4000000, 0, 3, false, 0},       // zero width
      {0, 1000, 3, false, 0},          // infinite width
  };
  for (const Case& c : kCases) {
    ExifTags tags;
    tags.main = {Make("Unknown Maker"), Model("Nothing 1")};
    tags.exif = {
        FocalLength(10, 1), PixelXDimension(4000),
        FocalPlaneXResolution(c.resolution_numerator, c.resolution_denominator),
        FocalPlaneResolutionUnit(c.unit)};
    const Bitmap photograph = Photograph(tags);
    std::string resolution;
    ASSERT_TRUE(photograph.ReadExifTag(kExifExif, "FocalPlaneXResolution",
                                       &resolution));
    EXPECT_EQ(resolution, std::to_string(c.resolution_numerator) + "/" +
                              std::to_string(c.resolution_denominator));
    double focal_length = -1;
    EXPECT_EQ(photograph.EstimateFocalLengthFromExif(&focal_length),
              c.expected_success)
        << resolution << " unit " << c.unit;
    if (c.expected_success) {
      EXPECT_NEAR(focal_length, 10.0 / c.expected_sensor_width_mm * 400, 1e-9);
    } else {
      EXPECT_EQ(focal_length, -1);
    }
  }
}

// A focal length of 0/10 and one of 43/0 both give no estimate, and the output stays -1.
TEST_F(ExifTest, ZeroOrUndefinedFocalLengthIsNotAnEstimate) {
  for (const auto& [numerator, denominator] :
       std::vector<std::pair<uint32_t, uint32_t>>{{0, 10}, {43, 0}}) {
    ExifTags tags;
    tags.main = {Make("Canon"), Model("Canon DIGITAL IXUS 100 IS")};
    tags.exif = {FocalLength(numerator, denominator)};
    const Bitmap photograph = Photograph(tags);
    double focal_length = -1;
    EXPECT_FALSE(photograph.EstimateFocalLengthFromExif(&focal_length))
        << numerator << "/" << denominator;
    EXPECT_EQ(focal_length, -1);
  }
}

// Where the TIFF structure starts in an EXIF segment: after the marker, the
// length and "Exif\0\0".
constexpr size_t kTiffStart = 10;

// Overwrites four bytes little-endian at an offset counted from the TIFF start, as the structure's
// pointers are.
void Put32(std::vector<uint8_t>* segment, size_t tiff_offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    (*segment)[kTiffStart + tiff_offset + i] = (value >> (8 * i)) & 0xFF;
  }
}

// In the main directory, the Make entry's tag is at 10, its type at 12, its count at 14 and its
// value pointer at 18. The Exif pointer entry's value lies at 30.
TEST_F(ExifTest, DamagedExifBlockIsDroppedAndThePictureRead) {
  // Main directory at TIFF offset 8: Make, then the Exif and GPS pointers.
  const size_t kMake = 8 + 2;
  const size_t kExifPointer = kMake + 12;
  struct Case {
    const char* what;
    size_t tiff_offset;
    uint32_t value;
  };
  // Each case damages a fresh copy of one segment: a long-value pointer, a count, the value type,
  // the Exif directory pointer, or the header's pointer to the main directory.
  const Case kCases[] = {
      {"value far outside the block", kMake + 8, 0xFFFFFF00u},
      {"value count past the block", kMake + 4, 0x40000000u},
      {"unknown value type", kMake + 2, 0x00630000u | 0x010F},
      {"directory pointing back to the main one", kExifPointer + 8, 8},
      {"directory outside the block", kExifPointer + 8, 0x7FFFFFF0u},
      {"main directory outside the block", 4, 0xFFFFFFF0u},
  };
  ExifTags tags;
  tags.main = {Make("Canon Canon Canon")};
  tags.gps = {Degrees(2, 48, 51, 296)};
  for (const Case& c : kCases) {
    std::vector<uint8_t> segment = ExifSegment(tags);
    // The type case writes four bytes from the tag on, so the tag 0x010F is written back unchanged
    // beside the new type 0x63.
    if (c.tiff_offset == kMake + 2) {
      // Tag and type share the first four bytes.
      Put32(&segment, kMake, c.value);
    } else {
      Put32(&segment, c.tiff_offset, c.value);
    }
    const Bitmap photograph = PhotographWithSegment(segment);
    // The picture is still read at full size while every tag of the damaged block is gone.
    EXPECT_EQ(photograph.Width(), 400) << c.what;
    std::string make;
    EXPECT_FALSE(photograph.ReadExifTag(kExifMain, "Make", &make)) << c.what;
    double latitude = 0;
    EXPECT_FALSE(photograph.ReadGpsLatitude(&latitude)) << c.what;
  }

  // The same tags, undamaged, are read, so the failures above come from the damage alone.
  const Bitmap sound = Photograph(tags);
  std::string make;
  EXPECT_TRUE(sound.ReadExifTag(kExifMain, "Make", &make));
  EXPECT_EQ(make, "Canon Canon Canon");
}

TEST_F(ExifTest, HeaderReadsSizeAndTagsAsThePictureDoes) {
  ExifTags tags;
  tags.main = {Make("Canon")};
  tags.exif = {FocalLength(45, 10)};
  Photograph(tags);  // writes photo.jpg
  BitmapHeader header;
  ASSERT_TRUE(header.Read(Path("photo.jpg")));
  EXPECT_EQ(header.Width(), 400);
  EXPECT_EQ(header.Height(), 300);
  std::string text;
  EXPECT_TRUE(header.ReadExifTag(kExifMain, "Make", &text));
  EXPECT_EQ(text, "Canon");
  EXPECT_TRUE(header.ReadExifTag(kExifExif, "FocalLength", &text));
  EXPECT_EQ(text, "4.5 mm");
  EXPECT_FALSE(header.ReadExifTag(kExifMain, "Model", &text));
  EXPECT_TRUE(text.empty());

  // A failed read keeps what was read before.
  Write("text.jpg", "not a picture");
  // The reads fail on a file that is no picture, on a missing file and on an empty path.
  for (const char* name : {"text.jpg", "missing.jpg", ""}) {
    EXPECT_FALSE(header.Read(Path(name))) << name;
    EXPECT_EQ(header.Width(), 400) << name;
    EXPECT_TRUE(header.ReadExifTag(kExifMain, "Make", &text)) << name;
  }
  EXPECT_FALSE(BitmapHeader().HasData());

  // A damaged block is dropped as by Bitmap::Read.
  std::vector<uint8_t> segment = ExifSegment(tags);
  // 8 + 2 + 8 is the Make entry's value pointer, damaged as in the first case of the test above.
  Put32(&segment, 8 + 2 + 8, 0xFFFFFF00u);
  PhotographWithSegment(segment);
  ASSERT_TRUE(header.Read(Path("photo.jpg")));
  EXPECT_EQ(header.Width(), 400);
  EXPECT_FALSE(header.ReadExifTag(kExifMain, "Make", &text));
}

// FocalLength arrives as a SHORT or an SRATIONAL, the 35-mm equivalent as ASCII, the latitude as
// ASCII and the altitude as a SHORT; none of them is read.
TEST_F(ExifTest, TagsOfTheWrongTypeAreNotRead) {
  ExifEntry short_focal_length = Short(0x920A, 43);
  // As a signed 32-bit value this numerator is -43.
  ExifEntry signed_focal_length = Rationals(0x920A, {{0xFFFFFFD5u, 10}});
  signed_focal_length.type = 10;  // SRATIONAL: -4.3
  ExifTags tags;
  tags.main = {Make("Canon"), Model("Canon DIGITAL IXUS 100 IS")};
  tags.gps = {Ascii(2, "48:51:29.6"), Short(6, 100)};
  for (const ExifEntry& focal_length :
       {short_focal_length, signed_focal_length}) {
    tags.exif = {focal_length, Ascii(0xA405, "28 mm")};
    const Bitmap photograph = Photograph(tags);
    std::string text;
    EXPECT_FALSE(photograph.ReadExifTag(kExifExif, "FocalLength", &text));
    EXPECT_FALSE(
        photograph.ReadExifTag(kExifExif, "FocalLengthIn35mmFilm", &text));
    double value = -1;
    EXPECT_FALSE(photograph.EstimateFocalLengthFromExif(&value));
    EXPECT_FALSE(photograph.ReadGpsLatitude(&value));
    EXPECT_FALSE(photograph.ReadGpsAltitude(&value));
    EXPECT_EQ(value, -1);
  }
}

TEST_F(ExifTest, GpsCoordinateWithZeroDenominatorIsNotRead) {
  ExifTags tags;
  tags.gps = {Rationals(2, {{48, 0}, {51, 1}, {296, 10}}),
              Rationals(4, {{2, 1}, {17, 1}, {40, 0}})};
  const Bitmap photograph = Photograph(tags);
  double value = -1;
  EXPECT_FALSE(photograph.ReadGpsLatitude(&value));
  EXPECT_FALSE(photograph.ReadGpsLongitude(&value));
  EXPECT_EQ(value, -1);
}

// Parsers must handle texts of hundreds of characters, and refuse a number hidden among other
// text.
TEST(ExifText, LongAndMisleadingTexts) {
  const std::string digits(200, '1');
  double value = 0;
  double numerator = 0;
  double denominator = 0;
  // Long texts are scanned, never given up on.
  EXPECT_TRUE(ParseExifMillimetres(digits + " mm", &value));
  // Two hundred ones read as a double.
  EXPECT_DOUBLE_EQ(value, 1.1111111111111111e199);
  EXPECT_FALSE(ParseExifMillimetres(digits + digits, &value));
  EXPECT_FALSE(ParseExifDegrees(digits + ":" + digits + ":", &value));
  EXPECT_TRUE(ParseExifDegrees(std::string(500, 'x') + "1:2:3", &value));
  EXPECT_FALSE(
      ParseExifFraction(digits + digits + "/", &numerator, &denominator));
  EXPECT_TRUE(ParseExifNumber(std::string(1000, '.') + "5", &value) == false);

  // A sign or another number before the focal length is no focal length.
  for (const char* text : {"-4.3 mm", "f/2.8 4.3 mm", "4.3", "mm 4.3"}) {
    EXPECT_FALSE(ParseExifMillimetres(text, &value)) << text;
  }
  // A leading space is accepted before the number.
  ASSERT_TRUE(ParseExifMillimetres(" 4.3 mm", &value));
  EXPECT_EQ(value, 4.3);
}

// Degrees take the colon form only, fractions need a slash, millimetres need the unit, and a
// number may sit among words.
TEST(ExifText, Parsers) {
  double value = 0;
  ASSERT_TRUE(ParseExifDegrees("48:51:29.6", &value));
  EXPECT_NEAR(value, 48.858222222, 1e-9);
  EXPECT_FALSE(ParseExifDegrees("48/1 51/1 296/10", &value));
  EXPECT_FALSE(ParseExifDegrees("1.2.3:4:5", &value));
  EXPECT_FALSE(ParseExifDegrees(".:4:5", &value));

  double numerator = 0;
  double denominator = 0;
  ASSERT_TRUE(ParseExifFraction("1234/10", &numerator, &denominator));
  EXPECT_EQ(numerator, 1234);
  EXPECT_EQ(denominator, 10);
  EXPECT_FALSE(ParseExifFraction("1234", &numerator, &denominator));

  ASSERT_TRUE(ParseExifMillimetres("28 mm", &value));
  EXPECT_EQ(value, 28);
  ASSERT_TRUE(ParseExifMillimetres("4.3mm", &value));
  EXPECT_EQ(value, 4.3);
  EXPECT_FALSE(ParseExifMillimetres("28", &value));

  ASSERT_TRUE(ParseExifNumber("width 4000 px", &value));
  EXPECT_EQ(value, 4000);
  EXPECT_FALSE(ParseExifNumber("none", &value));
}

}  // namespace
}  // namespace zephal
