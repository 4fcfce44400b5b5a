/*
 * Tests the engine input file: group-number parsing, the Camera elements written for runs of
 * groups, and the exact bytes of small files. It also checks a write-and-read round trip with
 * Chinese and XML-escaped paths, loading the written file with the engine's own reader, and
 * reading malformed or unusual documents. Files go to a temporary folder from TempFolderTest.
 */
#include "gui/core/engine_input_file.h"

#include <gtest/gtest.h>

#include "engine/input_file.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// Builds a full row whose name is derived from the path the way the reader rebuilds it, so a row
// read back compares equal to the one written. The width can vary per row so a case can tell which
// row a Camera element came from.
PhotoRow Row(const std::string& path, const std::string& group,
             const std::string& width = "4000") {
  PhotoRow row;
  row[kPhotoPath] = QString::fromStdString(path);
  row[kPhotoName] = FileNameOfPath(row[kPhotoPath]);
  row[kPhotoWidth] = QString::fromStdString(width);
  row[kPhotoHeight] = "3000";
  row[kPhotoPriorFocal] = "3600.00";
  row[kPhotoUserFocal] = "0.00";
  row[kPhotoGroup] = QString::fromStdString(group);
  row[kPhotoCamera] = "Cam X";
  return row;
}

// The "Camera%d" element names of the file and the width they carry.
std::vector<std::string> CameraElements(const std::string& text) {
  std::vector<std::string> names;
  const std::string kOpen = "<Camera";
  // Each "<Camera" hit other than the Cameras container's opening or self-closing tag is one
  // Camera element. Its name runs to the first space and its width follows width=", so every
  // element must carry attributes.
  for (size_t at = text.find(kOpen); at != std::string::npos;
       at = text.find(kOpen, at + 1)) {
    if (text.compare(at, 9, "<Cameras>") == 0 ||
        text.compare(at, 9, "<Cameras/") == 0) {
      continue;
    }
    const size_t width = text.find("width=\"", at) + 7;
    names.push_back(text.substr(at + 1, text.find(' ', at) - at - 1) + ":" +
                    text.substr(width, text.find('"', width) - width));
  }
  return names;
}

class EngineInputFileTest : public TempFolderTest {};

TEST(GroupNumberOfText, FollowsTheGroupTexts) {
  struct Case {
    const char* text;
    long long number;
  };
  // "12" reads -1 because all-digit texts have no group, and "x7" reads 0 because no digits
  // precede the first non-digit. Leading zeros drop, so "007组" is 7.
  const Case kCases[] = {{"3组", 3},   {"未分组", -1},
                         {"12", -1},   {"", -1},
                         {"x7", 0},    {"12组", 12},
                         {"007组", 7}, {"99999999999999999999组", LLONG_MAX}};
  for (const Case& c : kCases) {
    EXPECT_EQ(GroupNumberOfText(QString::fromUtf8(c.text)), c.number) << c.text;
  }
}

TEST(EngineInputFileText, CameraElementsFollowRunsOfGroupNumbers) {
  struct Case {
    std::vector<std::string> groups;
    std::vector<std::string> cameras;
  };
  // In the first case rows 0 and 1 share group 3 and write Camera3 with row 0's width 1000, rows 2
  // to 4 read -1, and row 5 reads 0 and writes Camera0 with width 1005. In the third case group 1
  // after an ungrouped row opens a new run, so Camera1 is written from rows 0 and 2.
  const Case kCases[] = {
      // Ungrouped rows (group number -1) write no element, also after a
      // grouped one, but they end its run.
      {{"3组", "3组", "未分组", "12", "", "x7"},
       {"Camera3:1000", "Camera0:1005"}},
      {{"未分组", "1组"}, {"Camera1:1001"}},
      {{"1组", "未分组", "1组", "未分组"}, {"Camera1:1000", "Camera1:1002"}},
      {{"1组", "2组", "1组"}, {"Camera1:1000", "Camera2:1001", "Camera1:1002"}},
      {{}, {}},
  };
  for (const Case& c : kCases) {
    std::vector<PhotoRow> rows;
    for (size_t r = 0; r < c.groups.size(); ++r) {
      rows.push_back(Row("/p/" + std::to_string(r) + ".jpg", c.groups[r],
                         std::to_string(1000 + r)));
    }
    EXPECT_EQ(CameraElements(EngineInputFileText(rows)), c.cameras)
        << c.groups.size() << " rows";
  }
}

TEST(EngineInputFileText, SmallFileByteForByte) {
  // Empty containers self-close, and lines are indented four spaces per level and end in CR LF.
  EXPECT_EQ(EngineInputFileText({}),
            "<ProjectChild version=\"1\">\r\n"
            "    <Images/>\r\n"
            "    <Cameras/>\r\n"
            "</ProjectChild>\r\n");
  // The ungrouped second row gets an Image element but no Camera element.
  EXPECT_EQ(
      EngineInputFileText({Row("/d/a.jpg", "1组"), Row("/d/b.jpg", "未分组")}),
      "<ProjectChild version=\"1\">\r\n"
      "    <Images>\r\n"
      "        <Image0 path=\"/d/a.jpg\" width=\"4000\" height=\"3000\" "
      "prior_focal=\"3600.00\" user_focal=\"0.00\" group=\"1组\" "
      "camera=\"Cam X\"/>\r\n"
      "        <Image1 path=\"/d/b.jpg\" width=\"4000\" height=\"3000\" "
      "prior_focal=\"3600.00\" user_focal=\"0.00\" group=\"未分组\" "
      "camera=\"Cam X\"/>\r\n"
      "    </Images>\r\n"
      "    <Cameras>\r\n"
      "        <Camera1 width=\"4000\" height=\"3000\" "
      "prior_focal=\"3600.00\" user_focal=\"0.00\"/>\r\n"
      "    </Cameras>\r\n"
      "</ProjectChild>\r\n");
}

TEST_F(EngineInputFileTest, ChineseAndEscapedPathsComeBackUnchanged) {
  const std::vector<PhotoRow> rows = {
      Row("/数据/桥 梁/照片01.JPG", "1组"),
      Row("/d/a&b \"q\" <x>.jpg", "1组"),
      Row("C:\\d\\win.jpg", "未分组"),
  };
  // Reconstruction 7 names the file 工程7.xml.
  const QString path = EngineInputFilePath(QString::fromStdString(Path("")), 7);
  EXPECT_TRUE(path.endsWith(QString::fromUtf8("/工程7.xml")));
  ASSERT_TRUE(WriteEngineInputFile(path, rows));
  const std::string bytes = Contents(path.toStdString());
  EXPECT_NE(bytes.find("/数据/桥 梁/照片01.JPG"), std::string::npos);
  // Characters special to XML are written as entities and read back as the original text.
  EXPECT_NE(bytes.find("a&amp;b &quot;q&quot; &lt;x&gt;.jpg"),
            std::string::npos);

  std::vector<PhotoRow> read;
  ASSERT_TRUE(ReadEngineInputFile(path, &read));
  EXPECT_EQ(read, rows);
  // The name column is rebuilt from the path, and backslashes count as separators, so the Windows
  // path yields win.jpg.
  EXPECT_EQ(read[0][kPhotoName], QString::fromUtf8("照片01.JPG"));
  EXPECT_EQ(read[2][kPhotoName], QString("win.jpg"));
}

TEST_F(EngineInputFileTest, TheEngineLoadsTheWrittenFile) {
  const std::vector<PhotoRow> rows = {Row("/数据/a&1.jpg", "2组"),
                                      Row("/数据/b.jpg", "2组"),
                                      Row("/数据/c.jpg", "未分组", "5000"),
                                      Row("/数据/d.jpg", "未分组", "6000")};
  const std::string path = Path("工程.xml");
  ASSERT_TRUE(WriteEngineInputFile(QString::fromStdString(path), rows));
  EngineInput input;
  std::string error;
  // This is the engine's reader from engine/input_file.h, not the one above, so the case checks
  // that the engine accepts what this code writes.
  ASSERT_TRUE(ReadEngineInputFile(path, 0, &input, &error)) << error;
  EXPECT_EQ(input.photo_paths,
            (std::vector<std::string>{"/数据/a&1.jpg", "/数据/b.jpg",
                                      "/数据/c.jpg", "/数据/d.jpg"}));
  // The group's camera from Camera2; each ungrouped photograph gets one of
  // its own, and there is no other camera.
  std::vector<camera_t> ids;
  for (const auto& [id, camera] : input.cameras) ids.push_back(id);
  // Rows a and b share group 2 and give camera 2; c and d are ungrouped and get kOwnCameraIdBase
  // and the id after it.
  EXPECT_EQ(ids,
            (std::vector<camera_t>{2, kOwnCameraIdBase, kOwnCameraIdBase + 1}));
  EXPECT_EQ(input.cameras.at(2).Width(), 4000u);
  // The second own camera carries d's width 6000, so own cameras are expected in row order.
  EXPECT_EQ(input.cameras.at(kOwnCameraIdBase + 1).Width(), 6000u);
}

TEST_F(EngineInputFileTest, ReadingTolerantlyAndFailingWithoutChange) {
  struct Case {
    std::string contents;
    bool read;
    size_t rows;
  };
  // The first case counts Other as a row, since every child of the container is one. The last two
  // cases are not well-formed, so the false return leaves the one preset row.
  const Case kCases[] = {
      {"<ProjectChild><Images><Image0 path=\"/x/y.jpg\"/><Other/></Images>"
       "</ProjectChild>",
       true, 2},
      {"<ProjectChild/>", true, 0},
      {"<ProjectChild><Images>", false, 1},
      {"", false, 1},
  };
  for (const Case& c : kCases) {
    std::vector<PhotoRow> rows = {Row("/keep.jpg", "1组")};
    EXPECT_EQ(ReadEngineInputFile(
                  QString::fromStdString(Write("f.xml", c.contents)), &rows),
              c.read)
        << c.contents;
    EXPECT_EQ(rows.size(), c.rows) << c.contents;
  }
  std::vector<PhotoRow> rows;
  ASSERT_TRUE(ReadEngineInputFile(
      QString::fromStdString(Write(
          "f.xml", "<P><I><Image0 path=\"/x/y.jpg\" width=\"9\"/></I></P>")),
      &rows));
  EXPECT_EQ(rows[0][kPhotoName], QString("y.jpg"));
  EXPECT_EQ(rows[0][kPhotoWidth], QString("9"));
  EXPECT_TRUE(rows[0][kPhotoGroup].isEmpty());
}

}  // namespace
}  // namespace zephal
