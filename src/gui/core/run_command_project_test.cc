/*
 * Tests RunCommandPhotoRows in two ways. First with a fake reader keyed by path. Then with real
 * PNG and JPEG files in a temporary folder, written to an engine input file and read back, to
 * check that the shared group becomes one engine camera carrying the given focal length as its
 * prior.
 */
#include "gui/core/run_command_project.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/input_file.h"
#include "testing/synthetic_photos.h"
#include "util/bitmap.h"
#include "util/damaged_picture_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// The map is copied into the reader; a path not in it fails with the reason "damaged", as an
// unreadable file would.
RunPhotoFactsReader FakeReader(std::map<QString, RunPhotoFacts> photos) {
  return [photos](const QString& path, RunPhotoFacts* facts, QString* reason) {
    const auto found = photos.find(path);
    if (found == photos.end()) {
      *reason = "damaged";
      return false;
    }
    *facts = found->second;
    return true;
  };
}

// A focal length of 0 stands for no EXIF focal length; the braces fill width, height, focal length
// and model, then the make.
RunPhotoFacts Facts(double focal_length, const char* make, const char* model,
                    int width = 640, int height = 480) {
  return {{width, height, focal_length, model}, make};
}

// One column's text per row, in row order, so a whole column compares at once.
std::vector<std::string> Column(const std::vector<PhotoRow>& rows,
                                PhotoColumn column) {
  std::vector<std::string> texts;
  for (const PhotoRow& row : rows) texts.push_back(row[column].toStdString());
  return texts;
}

TEST(RunCommandProject,
     PhotographsWithoutExifFocalShareACameraPerSizeAndMaker) {
  // Traced: exif 1 and exif 2 (800) form group 1 and exif other (900) group 2. The seven without
  // focal get 3 (both no focal), 4 (480 by 640), 5 (make Other), 6 (both same maker), 7 (model Cam
  // Y): five shared groups.
  const RunPhotoFactsReader read = FakeReader({
      {"exif 1", Facts(800, "Maker", "Cam X")},
      {"no focal 1", Facts(0, "", "")},
      {"exif 2", Facts(800, "Maker", "Cam X")},
      {"no focal 2", Facts(0, "", "")},
      {"other size", Facts(0, "", "", 480, 640)},
      {"other maker", Facts(0, "Other", "")},
      {"same maker", Facts(0, "Maker", "Cam X")},
      {"exif other", Facts(900, "Maker", "Cam X")},
      {"same maker 2", Facts(0, "Maker", "Cam X")},
      {"other model", Facts(0, "Maker", "Cam Y")},
  });
  const QStringList paths = {"exif 1",       "no focal 1", "exif 2",
                             "no focal 2",   "unreadable", "other size",
                             "other maker",  "same maker", "exif other",
                             "same maker 2", "other model"};
  // With a focal length of 0 no row gets a user focal length, so every row keeps the import's
  // 0.00.
  const RunProjectRows project = RunCommandPhotoRows(paths, read, 0);
  // The import's groups first (1 and 2), then one per shared camera in the
  // order of their first photographs.
  EXPECT_EQ(Column(project.rows, kPhotoGroup),
            (std::vector<std::string>{"1组", "3组", "1组", "3组", "4组", "5组",
                                      "6组", "2组", "6组", "7组"}));
  EXPECT_EQ(project.exif_groups, 2);
  EXPECT_EQ(project.shared_groups, 5);
  EXPECT_EQ(project.without_exif_focal, 7);
  EXPECT_EQ(project.left_out,
            (std::vector<LeftOutPhoto>{{"unreadable", "damaged"}}));
  for (const PhotoRow& row : project.rows) {
    EXPECT_EQ(row[kPhotoUserFocal], "0.00");
  }

  // With a focal length: the photographs without one take it as theirs.
  const RunProjectRows with_focal = RunCommandPhotoRows(paths, read, 1520.25);
  // Only the seven rows without an EXIF focal length take 1520.25, printed with two decimals.
  EXPECT_EQ(Column(with_focal.rows, kPhotoUserFocal),
            (std::vector<std::string>{"0.00", "1520.25", "0.00", "1520.25",
                                      "1520.25", "1520.25", "1520.25", "0.00",
                                      "1520.25", "1520.25"}));
}

class RunCommandProjectFiles : public TempFolderTest {};

TEST_F(RunCommandProjectFiles, PngFilesWithoutExifBecomeOneCameraOfTheEngine) {
  Bitmap photo;
  // A 64 by 48 RGB picture of one colour, written as three PNGs that carry no EXIF.
  ASSERT_TRUE(photo.Allocate(64, 48, /*as_rgb=*/true));
  photo.Fill(PixelColour<uint8_t>());
  QStringList paths;
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    ASSERT_TRUE(photo.Write(Path(name)));
    paths.append(QString::fromStdString(Path(name)));
  }
  testing::SyntheticExifTags tags;
  tags.make = "Maker";
  tags.model = "Cam X";
  ASSERT_TRUE(testing::WriteJpegWithExif(photo, Path("d.jpg"), tags));
  paths.append(QString::fromStdString(Path("d.jpg")));

  // The JPEG's make comes from its EXIF tag and its model through the import's facts.
  RunPhotoFacts facts;
  ASSERT_TRUE(ReadRunPhotoFacts(paths.back(), &facts));
  EXPECT_EQ(facts.make, "Maker");
  EXPECT_EQ(facts.facts.model, "Cam X");
  // A missing file fails with a reason.
  QString reason;
  EXPECT_FALSE(ReadRunPhotoFacts(QString::fromStdString(Path("e.png")), &facts,
                                 &reason));
  EXPECT_EQ(reason, "the file does not exist");
  // A damaged one among them is left out with its reason.
  paths.insert(1, QString::fromStdString(
                      Write("broken.png", PnmWithOverflowingWidth('4'))));

  // ReadRunPhotoFacts itself is the reader, and 75 becomes the user focal length of the rows
  // without an EXIF focal length.
  const RunProjectRows project =
      RunCommandPhotoRows(paths, ReadRunPhotoFacts, 75);
  // The damaged PNG at index 1 is left out with the reason its reader gave.
  EXPECT_EQ(
      project.left_out,
      (std::vector<LeftOutPhoto>{
          {paths[1], "its PNM header is damaged (its width is too large)"}}));
  const std::string input = Path("工程1.xml");
  ASSERT_TRUE(
      WriteEngineInputFile(QString::fromStdString(input), project.rows));
  EngineInput engine_input;
  std::string error;
  ASSERT_TRUE(ReadEngineInputFile(input, RadialCameraModel::kModelId,
                                  &engine_input, &error))
      << error;
  // Two cameras: one shared by the three PNGs of equal size and no make, another for the JPEG,
  // whose make and model differ.
  ASSERT_EQ(engine_input.cameras.size(), 2u);
  ASSERT_EQ(engine_input.photo_records.size(), 4u);
  const int64_t shared = engine_input.photo_records[0].camera_id;
  EXPECT_EQ(engine_input.photo_records[1].camera_id, shared);
  EXPECT_EQ(engine_input.photo_records[2].camera_id, shared);
  EXPECT_NE(engine_input.photo_records[3].camera_id, shared);
  const Camera& camera = engine_input.cameras.at(shared);
  // The user focal length of 75 reaches the engine as the shared camera's prior.
  EXPECT_TRUE(camera.HasPriorFocalLength());
  EXPECT_EQ(camera.FocalLength(), 75);
}

}  // namespace
}  // namespace zephal
