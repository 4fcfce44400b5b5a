/*
 * Tests the focal-length estimate at two levels. FocalLengthFromExifTexts runs over hand-written
 * tag texts, checking both the value and that a failed estimate leaves the output untouched.
 * EstimateFocalLengthFromExif runs over JPEGs written with synthetic EXIF tags in a temporary
 * folder and read back. The last test checks that the texts FreeImage renders have the forms the
 * text tests use.
 */
#include "gui/core/exif_focal.h"

#include <gtest/gtest.h>

#include <QString>
#include <cmath>
#include <string>

#include "testing/synthetic_photos.h"
#include "util/bitmap.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// The focal-plane data of a 4000 pixel wide sensor 0.225 inch (or, with
// "cm", 0.225 cm) wide behind a 4.5 mm lens.
ExifFocalTexts FocalPlane(const std::string& unit) {
  ExifFocalTexts texts;
  texts.focal_length = "4.5 mm";
  texts.pixel_x_dimension = "4000";
  // 225 / 4000000 * 4000 pixels = 0.225 of the unit for the sensor width.
  texts.focal_plane_x_resolution = "4000000/225";
  texts.focal_plane_resolution_unit = unit;
  return texts;
}

ExifFocalTexts With35mm(ExifFocalTexts texts, const std::string& text) {
  texts.focal_length_35mm = text;
  return texts;
}

struct FocalCase {
  const char* name;
  ExifFocalTexts texts;
  int width;
  int height;
  // Negative: no estimate.
  double focal_length;
};

TEST(FocalLengthFromExifTexts, TableOfTagTexts) {
  // 0.225 inch is 0.225 * 25.4 = 5.715 mm of sensor.
  const double kInches = 4.5 / 5.715 * 4000;  // 3149.61
  ExifFocalTexts no_pixels = FocalPlane("inches");
  no_pixels.pixel_x_dimension.reset();
  ExifFocalTexts no_resolution = FocalPlane("inches");
  no_resolution.focal_plane_x_resolution.reset();
  ExifFocalTexts no_unit = FocalPlane("inches");
  no_unit.focal_plane_resolution_unit.reset();
  ExifFocalTexts no_focal = FocalPlane("inches");
  no_focal.focal_length.reset();
  // 225 / 4000000 * 1e-310 * 10 is about 5.6e-314 mm. 4.5 over that is about 8e313, beyond the
  // largest double, so the estimate is infinite and refused.
  ExifFocalTexts tiny_sensor = FocalPlane("cm");
  // 1e-310 pixels: the sensor width underflows to a denormal.
  tiny_sensor.pixel_x_dimension = "0." + std::string(309, '0') + "1";
  // The cases try the 35-mm route, ways it falls back to the focal plane, both units, other units
  // and missing tags. The expected values are 28 / 35 * 4000 = 3200, kInches, or 4.5 / 2.25 * 4000
  // = 8000.
  const FocalCase cases[] = {
      {"35 mm, larger side wide", With35mm({}, "28 mm"), 4000, 3000, 3200},
      {"35 mm, larger side high", With35mm({}, "28 mm"), 3000, 4000, 3200},
      {"35 mm before the focal plane", With35mm(FocalPlane("cm"), "28 mm"),
       4000, 3000, 3200},
      {"35 mm of 0 mm falls back", With35mm(FocalPlane("inches"), "0 mm"), 4000,
       3000, kInches},
      {"35 mm without mm falls back", With35mm(FocalPlane("inches"), "28"),
       4000, 3000, kInches},
      {"35 mm of two points falls back",
       With35mm(FocalPlane("inches"), "2.8.1 mm"), 4000, 3000, kInches},
      {"inches", FocalPlane("inches"), 4000, 3000, kInches},
      {"centimetres", FocalPlane("cm"), 4000, 3000, 8000},
      {"centimetres of a portrait photograph", FocalPlane("cm"), 3000, 4000,
       8000},
      {"another unit", FocalPlane("mm"), 4000, 3000, -1},
      {"unit in capitals", FocalPlane("CM"), 4000, 3000, -1},
      {"no pixel dimension", no_pixels, 4000, 3000, -1},
      {"no resolution", no_resolution, 4000, 3000, -1},
      {"no unit", no_unit, 4000, 3000, -1},
      {"no focal length", no_focal, 4000, 3000, -1},
      {"no tags", {}, 4000, 3000, -1},
      {"35 mm of 0 mm alone", With35mm({}, "0 mm"), 4000, 3000, -1},
      {"overflowing estimate", tiny_sensor, 4000, 3000, -1},
  };
  for (const FocalCase& c : cases) {
    // -7 is a sentinel that a failed estimate must leave unchanged.
    double focal_length = -7;
    const bool found =
        FocalLengthFromExifTexts(c.texts, c.width, c.height, &focal_length);
    if (c.focal_length < 0) {
      EXPECT_FALSE(found) << c.name;
      EXPECT_EQ(focal_length, -7) << c.name;
    } else {
      EXPECT_TRUE(found) << c.name;
      EXPECT_NEAR(focal_length, c.focal_length, 1e-9) << c.name;
    }
  }
}

TEST(FocalLengthFromExifTexts, NumbersAreTheFirstRunOfTheText) {
  struct Case {
    const char* focal_length;
    const char* pixels;
    const char* resolution;
    double expected;  // negative: none
  };
  // The number of each text is its first run. So "4.5mm" with "4000 pixels" and "res 4000000 / 225
  // per cm" is expected to give 8000. A missing or leading "mm", a run that is no decimal, a
  // fraction without a denominator, zeros or 0/0 are expected to give none.
  const Case cases[] = {
      // The first run, when "mm" follows it anywhere.
      {"4.5 mm", "4000", "4000000/225", 8000},
      {"lens 4.5, zoom 9 mm", "4000", "4000000/225", 8000},
      {"4.5mm", "4000 pixels", "res 4000000 / 225 per cm", 8000},
      {"4.5", "4000", "4000000/225", -1},
      {"mm 4.5", "4000", "4000000/225", -1},
      {".", "4000", "4000000/225", -1},
      {"4..5 mm", "4000", "4000000/225", -1},
      {"4.5 mm", "none", "4000000/225", -1},
      {"4.5 mm", "40.0.0", "4000000/225", -1},
      {"4.5 mm", "4000", "4000000", -1},
      {"4.5 mm", "4000", "4000000/", -1},
      {"0 mm", "4000", "4000000/225", -1},
      {"4.5 mm", "0", "4000000/225", -1},
      {"4.5 mm", "4000", "0/0", -1},
  };
  for (const Case& c : cases) {
    // Each case starts from the cm focal plane, so a valid set of texts gives 4.5 / 2.25 * 4000 =
    // 8000.
    ExifFocalTexts texts = FocalPlane("cm");
    texts.focal_length = c.focal_length;
    texts.pixel_x_dimension = c.pixels;
    texts.focal_plane_x_resolution = c.resolution;
    double focal_length = -7;
    const bool found =
        FocalLengthFromExifTexts(texts, 4000, 3000, &focal_length);
    // Whether an estimate exists is compared in every case; the value only where one is found.
    EXPECT_EQ(found, c.expected >= 0)
        << c.focal_length << " " << c.pixels << " " << c.resolution;
    if (found) {
      EXPECT_NEAR(focal_length, c.expected, 1e-9) << c.focal_length;
    }
  }
}

// Photographs written with their tags, read back through FreeImage.
class ExifFocalPhotoTest : public TempFolderTest {
 protected:
  // Writes a filled RGB photo of the given size as a JPEG carrying `tags`, then returns its header
  // as read back. Failures are reported with EXPECT, so each case still reaches its own checks.
  BitmapHeader Photograph(const std::string& name, int width, int height,
                          const testing::SyntheticExifTags& tags) {
    Bitmap photo;
    EXPECT_TRUE(photo.Allocate(width, height, /*as_rgb=*/true));
    photo.Fill(PixelColour<uint8_t>());
    EXPECT_TRUE(testing::WriteJpegWithExif(photo, Path(name), tags));
    BitmapHeader header;
    EXPECT_TRUE(header.Read(Path(name)));
    return header;
  }
};

// 45/10 is the 4.5 mm focal length, and the resolution is the same 4000000/225 as in the text
// tests. `unit` is the tag's raw code; the last test expects 2 to render as "inches" and 3 as
// "cm".
testing::SyntheticExifTags FocalPlaneTags(uint16_t unit) {
  testing::SyntheticExifTags tags;
  tags.focal_length = testing::ExifRational{45, 10};
  tags.pixel_x_dimension = 4000;
  tags.focal_plane_x_resolution = testing::ExifRational{4000000, 225};
  tags.focal_plane_resolution_unit = unit;
  return tags;
}

TEST_F(ExifFocalPhotoTest, RealPhotographsGiveTheNumbersOfTheirTexts) {
  testing::SyntheticExifTags with_35mm;
  with_35mm.focal_length_35mm = 28;
  // A zero 35-mm value is expected to fall back to the inches focal plane.
  testing::SyntheticExifTags zero_35mm = FocalPlaneTags(2);
  zero_35mm.focal_length_35mm = 0;
  testing::SyntheticExifTags no_resolution = FocalPlaneTags(2);
  no_resolution.focal_plane_x_resolution.reset();
  // Values are compared as "%.2f" text, so 3149.606... need not match exactly; an empty text means
  // no estimate.
  struct Case {
    const char* name;
    int width;
    int height;
    testing::SyntheticExifTags tags;
    const char* focal_text;  // "%.2f", or empty for no estimate
  } const cases[] = {
      {"35.jpg", 4000, 3000, with_35mm, "3200.00"},
      {"35 portrait.jpg", 3000, 4000, with_35mm, "3200.00"},
      {"35 zero.jpg", 4000, 3000, zero_35mm, "3149.61"},
      {"inches.jpg", 4000, 3000, FocalPlaneTags(2), "3149.61"},
      {"cm.jpg", 4000, 3000, FocalPlaneTags(3), "8000.00"},
      {"no unit.jpg", 4000, 3000, FocalPlaneTags(1), ""},
      {"no resolution.jpg", 4000, 3000, no_resolution, ""},
      {"no tags.jpg", 400, 300, {}, ""},
  };
  for (const Case& c : cases) {
    const BitmapHeader header = Photograph(c.name, c.width, c.height, c.tags);
    // The header's size must match, since the estimate scales by its larger side.
    EXPECT_EQ(header.Width(), c.width) << c.name;
    EXPECT_EQ(header.Height(), c.height) << c.name;
    double from_photo = -1;
    const bool found = EstimateFocalLengthFromExif(header, &from_photo);
    EXPECT_EQ(found, *c.focal_text != '\0') << c.name;
    if (found) {
      EXPECT_EQ(QString::asprintf("%.2f", from_photo).toStdString(),
                c.focal_text)
          << c.name;
    }
  }
}

TEST_F(ExifFocalPhotoTest, FreeImageRendersTheTagsAsTheEstimateReadsThem) {
  testing::SyntheticExifTags tags = FocalPlaneTags(2);
  tags.focal_length_35mm = 28;
  const ExifFocalTexts texts =
      ReadExifFocalTexts(Photograph("all.jpg", 400, 300, tags));
  // These are the same forms the text tests feed in, so the two levels agree.
  EXPECT_EQ(texts.focal_length_35mm, "28 mm");
  EXPECT_EQ(texts.focal_length, "4.5 mm");
  EXPECT_EQ(texts.pixel_x_dimension, "4000");
  EXPECT_EQ(texts.focal_plane_x_resolution, "4000000/225");
  EXPECT_EQ(texts.focal_plane_resolution_unit, "inches");
  EXPECT_EQ(
      ReadExifFocalTexts(Photograph("cm.jpg", 400, 300, FocalPlaneTags(3)))
          .focal_plane_resolution_unit,
      "cm");
  const ExifFocalTexts none =
      ReadExifFocalTexts(Photograph("none.jpg", 400, 300, {}));
  // A photo written without tags gives no text for any of the five fields.
  EXPECT_FALSE(none.focal_length_35mm || none.focal_length ||
               none.pixel_x_dimension || none.focal_plane_x_resolution ||
               none.focal_plane_resolution_unit);
}

}  // namespace
}  // namespace zephal
