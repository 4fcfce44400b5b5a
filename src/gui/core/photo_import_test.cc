/*
 * Tests the import from files to rows: row texts, grouping by size, model and focal length,
 * skipping of repeated and unreadable paths, the folder walk over a temporary tree, and
 * ReadPhotoFacts on JPEGs written with synthetic EXIF tags. Imports run with FakeReader, so
 * grouping is tested without real photographs; only the last test reads real picture files.
 */
#include "gui/core/photo_import.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <map>

#include "testing/synthetic_photos.h"
#include "util/bitmap.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

namespace fs = boost::filesystem;

// Answers for the photographs that a test imports, by path; the others
// are refused as "damaged <path>".
PhotoFactsReader FakeReader(std::map<QString, PhotoFacts> photos) {
  // The map is captured by value, so the reader outlives its argument. It writes `reason` without
  // a null check, which ImportPhotoRows permits.
  return [photos](const QString& path, PhotoFacts* facts, QString* reason) {
    const auto found = photos.find(path);
    if (found == photos.end()) {
      *reason = "damaged " + path;
      return false;
    }
    *facts = found->second;
    return true;
  };
}

PhotoFacts Facts(double focal_length, const char* model = "Cam X",
                 int width = 4000, int height = 3000) {
  // Aggregate order is width, height, focal length, model.
  return {width, height, focal_length, model};
}

std::vector<std::string> Column(const std::vector<PhotoRow>& rows,
                                PhotoColumn column) {
  std::vector<std::string> texts;
  for (const PhotoRow& row : rows) texts.push_back(row[column].toStdString());
  return texts;
}

// The expected row spells out the column order: name, width, height, prior focal, user focal, the
// empty group cell, camera, path.
TEST(PhotoImport, NewRowsTexts) {
  const PhotoRow row =
      NewPhotoRow("/data/桥/IMG_1.JPG", Facts(3149.6062992, "Cam X"));
  const PhotoRow expected = {
      "IMG_1.JPG", "4000", "3000",  "3149.61",
      "0.00",      "",     "Cam X", "/data/桥/IMG_1.JPG"};
  EXPECT_EQ(row, expected);
  // A zero focal length still prints with two decimals.
  EXPECT_EQ(NewPhotoRow("a.png", Facts(0, ""))[kPhotoPriorFocal], "0.00");
}

TEST(PhotoImport, GroupsBySizeModelAndFocalLength) {
  std::vector<PhotoRow> rows;
  std::map<int, GroupCamera> groups;
  // Traced with printed cameras: "first" makes group 1 at 3200.00. "close" is 0.024 away and joins
  // it, while "far" is 0.054 away and makes group 2 at 3200.05. The two without a model make
  // groups 3 and 4, "no focal" stays ungrouped, and "other size" makes group 5. "close to far" is
  // 0.02 from group 2's 3200.05 and joins that group.
  const PhotoImport import =
      ImportPhotoRows({"first", "close", "far", "no model 1", "no model 2",
                       "no focal", "other size", "close to far"},
                      FakeReader({
                          {"first", Facts(3200.004)},
                          {"close", Facts(3200.024)},
                          {"far", Facts(3200.054)},
                          {"no model 1", Facts(3200.004, "")},
                          {"no model 2", Facts(3200.004, "")},
                          {"no focal", Facts(0)},
                          {"other size", Facts(3200.004, "Cam X", 3000, 4000)},
                          {"close to far", Facts(3200.07)},
                      }),
                      &rows, &groups);
  EXPECT_EQ(Column(rows, kPhotoGroup),
            (std::vector<std::string>{"1组", "1组", "2组", "3组", "4组",
                                      "未分组", "5组", "2组"}));
  EXPECT_EQ(import.added, 8);
  EXPECT_EQ(import.new_groups, (std::vector<int>{1, 2, 3, 4, 5}));
  // A group's camera is its first row as printed.
  EXPECT_EQ(groups.at(2).focal_length, 3200.05);
  // Group 5 keeps the width of its first row, the 3000 x 4000 photograph.
  EXPECT_EQ(groups.at(5).width, 3000);
}

TEST(PhotoImport, FocalLengthZeroStaysUngroupedEvenWhenAGroupMatches) {
  std::map<int, GroupCamera> groups;
  // Same size and model as the photograph, with focal 0.0, which a zero focal length would
  // otherwise match.
  groups[3] = GroupCamera{4000, 3000, 0.0, "Cam X"};
  std::vector<PhotoRow> rows;
  ImportPhotoRows({"a"}, FakeReader({{"a", Facts(0)}}), &rows, &groups);
  EXPECT_EQ(Column(rows, kPhotoGroup), (std::vector<std::string>{"未分组"}));
  // A new group follows the highest one.
  ImportPhotoRows({"b"}, FakeReader({{"b", Facts(100)}}), &rows, &groups);
  // b's 100 is far from group 3's 0.0, so the new group follows the highest present, 3, though 1
  // and 2 are free.
  EXPECT_EQ(rows.back()[kPhotoGroup], QString::fromUtf8("4组"));
}

TEST(PhotoImport, SkipsPathsInTheTableAndUnreadablePhotographs) {
  std::vector<PhotoRow> rows = {NewPhotoRow("/a/IMG.JPG", Facts(0))};
  std::map<int, GroupCamera> groups;
  // Trace: "/a/IMG.JPG" is already a row and "/a/img.jpg" is added. The first "/a/broken.jpg" is
  // refused, and "/a/b.jpg" is added, its repeat then found among the rows. "/a/cut.jpg" is
  // refused, and the second "/a/broken.jpg" is found among the refused.
  const PhotoImport import =
      ImportPhotoRows({"/a/IMG.JPG", "/a/img.jpg", "/a/broken.jpg", "/a/b.jpg",
                       "/a/b.jpg", "/a/cut.jpg", "/a/broken.jpg"},
                      FakeReader({{"/a/IMG.JPG", Facts(0)},
                                  {"/a/img.jpg", Facts(0)},
                                  {"/a/b.jpg", Facts(0)}}),
                      &rows, &groups);
  // Paths differing in case are two files here.
  EXPECT_EQ(Column(rows, kPhotoPath),
            (std::vector<std::string>{"/a/IMG.JPG", "/a/img.jpg", "/a/b.jpg"}));
  EXPECT_EQ(import.added, 2);
  // Every focal length here is 0, so no group is made.
  EXPECT_TRUE(import.new_groups.empty());
  // The unreadable ones are left out with the reader's reason, each once.
  EXPECT_EQ(import.left_out, (std::vector<LeftOutPhoto>{
                                 {"/a/broken.jpg", "damaged /a/broken.jpg"},
                                 {"/a/cut.jpg", "damaged /a/cut.jpg"}}));
}

// Builds files under the fixture's temporary folder; each file holds one byte, which is enough
// since the walk goes by name only.
class PhotoFilesTest : public TempFolderTest {
 protected:
  void Touch(const std::string& name) { Write(name, "x"); }
  void Folder(const std::string& name) {
    fs::create_directories(folder_ / name);
  }

  std::vector<std::string> Collect(const std::string& folder, bool recursive) {
    // The list starts non-empty to show that CollectPhotoFiles appends rather than replaces.
    QStringList list = {"kept"};
    CollectPhotoFiles(QString::fromStdString(Path(folder)), &list, recursive);
    const QString prefix = QString::fromStdString(folder_.string() + "/");
    std::vector<std::string> names;
    for (QString path : list) {
      // Paths are made relative to the temporary folder so that expectations read as "p/...".
      if (path.startsWith(prefix)) path.remove(0, prefix.size());
      names.push_back(path.toStdString());
    }
    return names;
  }
};

TEST_F(PhotoFilesTest, FolderWalkFindsNamesHoldingAPhotoExtension) {
  Folder("p/x.jpg");
  Folder("p/sub/deeper");
  Touch("p/x.jpg/in.png");
  Touch("p/sub/c.JPEG");
  Touch("p/sub/deeper/d.tif");
  Touch("p/B.PNG");
  Touch("p/a.bmp");
  Touch("p/photo.jpg.bak");
  Touch("p/notes.txt");
  Touch("p/.hidden.jpg");
  Touch("p/scan.tiff");
  // Not recursive: folders come first by name, so the folder "x.jpg" is listed and "sub" is not.
  // Files follow in case-sensitive name order; "notes.txt" has no photograph extension and
  // ".hidden.jpg" is hidden.
  EXPECT_EQ(Collect("p", false),
            (std::vector<std::string>{"kept", "p/x.jpg", "p/B.PNG", "p/a.bmp",
                                      "p/photo.jpg.bak", "p/scan.tiff"}));
  // Recursive: depth first with folders first, so "sub/deeper" comes before the files of "sub",
  // and the folder "x.jpg" is entered instead of listed.
  EXPECT_EQ(Collect("p", true),
            (std::vector<std::string>{
                "kept", "p/sub/deeper/d.tif", "p/sub/c.JPEG", "p/x.jpg/in.png",
                "p/B.PNG", "p/a.bmp", "p/photo.jpg.bak", "p/scan.tiff"}));
  EXPECT_EQ(Collect("missing", true), (std::vector<std::string>{"kept"}));
}

TEST_F(PhotoFilesTest, LinksBackUpTheTreeAreWalkedOnce) {
  Folder("p/sub");
  Touch("p/sub/c.jpg");
  fs::create_directory_symlink(folder_ / "p", folder_ / "p/sub/up");
  fs::create_directory_symlink(folder_ / "p/sub", folder_ / "p/again");
  // The walk meets "again" first and walks it as canonical p/sub. Inside it, "up" resolves to p,
  // already walked; back in p, "sub" resolves to p/sub, also walked. So c.jpg is listed once,
  // under the path through the link.
  EXPECT_EQ(Collect("p", true),
            (std::vector<std::string>{"kept", "p/again/c.jpg"}));
}

TEST_F(PhotoFilesTest, ReadsSizeFocalLengthAndModelOfARealPhotograph) {
  Bitmap photo;
  ASSERT_TRUE(photo.Allocate(300, 400, /*as_rgb=*/true));
  photo.Fill(PixelColour<uint8_t>());
  testing::SyntheticExifTags tags;
  tags.model = "Canon EOS 5D";
  tags.focal_length_35mm = 35;
  Folder("相片");
  // The folder name outside ASCII exercises the path encoding; plain.jpg carries no tags.
  ASSERT_TRUE(testing::WriteJpegWithExif(photo, Path("相片/a.jpg"), tags));
  ASSERT_TRUE(testing::WriteJpegWithExif(photo, Path("plain.jpg"), {}));
  // A one-byte file with a photograph's name but no picture content.
  Touch("text.jpg");

  PhotoFacts facts;
  ASSERT_TRUE(
      ReadPhotoFacts(QString::fromStdString(Path("相片/a.jpg")), &facts));
  EXPECT_EQ(facts.width, 300);
  EXPECT_EQ(facts.height, 400);
  // The value the EXIF estimate yields for a 35 mm-equivalent focal length of 35 on this 300 x 400
  // picture.
  EXPECT_EQ(facts.focal_length, 400);
  EXPECT_EQ(facts.model, "Canon EOS 5D");
  ASSERT_TRUE(
      ReadPhotoFacts(QString::fromStdString(Path("plain.jpg")), &facts));
  // The same `facts` is reused, and the plain photograph resets the focal length to 0 and the
  // model to empty.
  EXPECT_EQ(facts.focal_length, 0);
  EXPECT_EQ(facts.model, "");
  // The reasons are the engine's read's.
  const std::pair<const char*, const char*> kBad[] = {
      {"text.jpg", "its content is not a picture format that can be read"},
      {"相片", "it is a folder, not a file"},
      {"missing.jpg", "the file does not exist"},
  };
  // Each failure fills `reason` from the header reader: content that is not a picture, a folder
  // and a missing path all fail.
  for (const auto& [bad, expected] : kBad) {
    QString reason;
    EXPECT_FALSE(
        ReadPhotoFacts(QString::fromStdString(Path(bad)), &facts, &reason))
        << bad;
    EXPECT_EQ(reason.toStdString(), expected);
  }
}

}  // namespace
}  // namespace zephal
