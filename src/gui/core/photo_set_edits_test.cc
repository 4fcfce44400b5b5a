/*
 * Tests that each photo-set edit works on the rows the file holds now. Rows built with Row stand
 * for a file that other windows changed after this window read it. Each case checks either the
 * resulting group column, or that the edit failed, left the rows as they were and named kFile in
 * its message.
 */
#include "gui/core/photo_set_edits.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/core/file_edit.h"

namespace zephal {
namespace {

// A photograph of 4000 x 3000 in group `group`, its path /p/<name>.
PhotoRow Row(const char* name, const char* group, const char* focal = "3200.00",
             const char* user_focal = "0.00") {
  // Column order as the table holds it: name, width, height, prior focal, user focal, group,
  // camera, path.
  return PhotoRow{name,       "4000",
                  "3000",     focal,
                  user_focal, QString::fromUtf8(group),
                  "Cam",      QString("/p/") + name};
}

std::vector<std::string> Column(const std::vector<PhotoRow>& rows,
                                PhotoColumn column) {
  std::vector<std::string> texts;
  for (const PhotoRow& row : rows) texts.push_back(row[column].toStdString());
  return texts;
}

// The file that every failure message must name.
const QString kFile = "/p/工程.xml";

TEST(PhotoSetEdits, AnImportKeepsWhatTheFileHoldsAndSortsByName) {
  // The file holds a photograph another window imported since (a3, group 2).
  std::vector<PhotoRow> rows = {Row("p0", "1组"), Row("p2", "未分组"),
                                Row("a3", "2组", "5000.00")};
  // Every path is accepted; only b5 gets a focal length that no group of the rows shares.
  const PhotoFactsReader read = [](const QString& path, PhotoFacts* facts,
                                   QString*) {
    *facts = {4000, 3000, path.endsWith("b5") ? 6000.0 : 3200.0, "Cam"};
    return true;
  };
  const PhotoImport import =
      ImportIntoRows({"/p/b5", "/p/p1", "/p/p0"}, read, &rows);
  EXPECT_EQ(import.added, 2);
  EXPECT_EQ(import.new_groups, std::vector<int>{3});
  EXPECT_EQ(Column(rows, kPhotoName),
            (std::vector<std::string>{"a3", "b5", "p0", "p1", "p2"}));
  EXPECT_EQ(Column(rows, kPhotoGroup),
            (std::vector<std::string>{"2组", "3组", "1组", "1组", "未分组"}));
}

TEST(PhotoSetEdits, GroupChangesFollowTheGroupsTheFileHolds) {
  struct Case {
    const char* what;
    std::function<bool(std::vector<PhotoRow>*, QString*)> change;
    // An empty list means the change must fail.
    std::vector<std::string> groups;  // empty: the change does not apply
  };
  const Case kCases[] = {
      {"new group after the highest of the file",
       [](std::vector<PhotoRow>* rows, QString* why) {
         // The chosen number 2 is ignored for a new group; the file's highest is 3, so p3 goes to
         // 4.
         return JoinGroup({"/p/p3"}, GroupChoice{true, 2, {}}, kFile, rows,
                          why);
       },
       {"1组", "1组", "4组", "3组"}},
      {"a group of the file",
       [](std::vector<PhotoRow>* rows, QString* why) {
         // The window shows group 3 holding p4, as the file does, so p3 joins it.
         return JoinGroup({"/p/p3"}, GroupChoice{false, 3, {"/p/p4"}}, kFile,
                          rows, why);
       },
       {"1组", "1组", "3组", "3组"}},
      {"a group whose name was given to a new group",
       [](std::vector<PhotoRow>* rows, QString* why) {
         // The file's group 3 holds p4, not p5 and p6, so a number reused for another group fails.
         return JoinGroup({"/p/p3"}, GroupChoice{false, 3, {"/p/p5", "/p/p6"}},
                          kFile, rows, why);
       },
       {}},
      {"a group the file no longer holds",
       [](std::vector<PhotoRow>* rows, QString* why) {
         // Group 2 was dissolved since, so the file has no camera for it.
         return JoinGroup({"/p/p3"}, GroupChoice{false, 2, {}}, kFile, rows,
                          why);
       },
       {}},
      {"photographs gone from the file",
       [](std::vector<PhotoRow>* rows, QString* why) {
         // x9 is in no row, so even a new group does not apply.
         return JoinGroup({"/p/x9"}, GroupChoice{true, 2, {}}, kFile, rows,
                          why);
       },
       {}},
      {"ungrouping a group of the file",
       [](std::vector<PhotoRow>* rows, QString* why) {
         // Members given in another order still match the file's p0, p1.
         return Ungroup(QString::fromUtf8("1组"), {"/p/p1", "/p/p0"}, kFile,
                        rows, why);
       },
       {"未分组", "未分组", "未分组", "3组"}},
      {"ungrouping a group shown with other photographs",
       [](std::vector<PhotoRow>* rows, QString* why) {
         // One member too many makes it a different group.
         return Ungroup(QString::fromUtf8("1组"), {"/p/p0", "/p/p1", "/p/p7"},
                        kFile, rows, why);
       },
       {}},
      {"ungrouping a group whose name was given to a new group",
       [](std::vector<PhotoRow>* rows, QString* why) {
         return Ungroup(QString::fromUtf8("3组"), {"/p/p5", "/p/p6"}, kFile,
                        rows, why);
       },
       {}},
      {"ungrouping a group it no longer holds",
       [](std::vector<PhotoRow>* rows, QString* why) {
         // No row carries the text of group 2 any more.
         return Ungroup(QString::fromUtf8("2组"), {"/p/p9"}, kFile, rows, why);
       },
       {}},
      {"ungrouping all, those others grouped too",
       [](std::vector<PhotoRow>* rows, QString*) {
         UngroupAll(rows);
         return true;
       },
       {"未分组", "未分组", "未分组", "未分组"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Group 2 was ungrouped and group 3 made since the window read the file.
    std::vector<PhotoRow> rows = {Row("p0", "1组"), Row("p1", "1组"),
                                  Row("p3", "未分组"), Row("p4", "3组")};
    // Kept to show that a failed change leaves every row as it was.
    const std::vector<PhotoRow> before = rows;
    QString why;
    EXPECT_EQ(c.change(&rows, &why), !c.groups.empty());
    if (c.groups.empty()) {
      EXPECT_EQ(rows, before);
      EXPECT_TRUE(why.contains(QString::fromUtf8("/p/工程.xml")))
          << why.toStdString();
    } else {
      EXPECT_EQ(Column(rows, kPhotoGroup), c.groups);
    }
  }
}

TEST(PhotoSetEdits, AReconstructionsPhotoSetWithoutItsFileIsNotEmpty) {
  const QByteArray text =
      QByteArray::fromStdString(EngineInputFileText({Row("p0", "1组")}));
  struct Case {
    const char* what;
    const QByteArray* bytes;
    bool reconstruction;
    bool read;
    size_t rows;
  };
  const Case kCases[] = {
      {"the project's, without a file", nullptr, false, true, 0},
      {"a reconstruction's, without a file", nullptr, true, false, 0},
      {"a reconstruction's", &text, true, true, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Non-empty at the start, so a read that succeeds is seen to replace the rows rather than add
    // to them.
    std::vector<PhotoRow> rows = {Row("x9", "未分组"), Row("x8", "未分组")};
    QString reason;
    EXPECT_EQ(ParsePhotoSet(c.bytes, c.reconstruction, &rows, &reason), c.read);
    if (c.read) {
      EXPECT_EQ(rows.size(), c.rows);
    } else {
      // The failed read reports the shared no-file reason.
      EXPECT_EQ(reason, NoFileThereReason());
    }
  }
}

TEST(PhotoSetEdits, ChangesOfPhotographsGoneFromTheFileDoNotApply) {
  // p0 was deleted and p2 put into group 1 since the window read the file.
  std::vector<PhotoRow> rows = {Row("p1", "1组"), Row("p2", "1组"),
                                Row("p3", "未分组")};
  QString why;
  // p0 was deleted; the message names its file name and kFile.
  EXPECT_FALSE(SetUserFocal("/p/p0", "2900", kFile, &rows, &why));
  EXPECT_EQ(why.toStdString(),
            "照片“p0”已不在文件“/p/工程.xml”中：它已被其他窗口或程序删除");
  // Fails because none of the paths is there, and the rows keep all three.
  EXPECT_FALSE(RemovePhotoRows({"/p/p0"}, kFile, &rows, &why));
  EXPECT_EQ(rows.size(), 3u);

  // The focal length goes to the group the photograph is in now.
  EXPECT_TRUE(SetUserFocal("/p/p1", "2900", kFile, &rows, &why));
  // p2 joined group 1 since, so it takes p1's focal length too; the ungrouped p3 does not.
  EXPECT_EQ(Column(rows, kPhotoUserFocal),
            (std::vector<std::string>{"2900", "2900", "0.00"}));
  EXPECT_TRUE(SetUserFocal("/p/p3", "3100", kFile, &rows, &why));
  // An ungrouped photograph changes alone.
  EXPECT_EQ(Column(rows, kPhotoUserFocal),
            (std::vector<std::string>{"2900", "2900", "3100"}));
  // Of several, those still there go.
  EXPECT_TRUE(RemovePhotoRows({"/p/p0", "/p/p2"}, kFile, &rows, &why));
  // p0 is gone already and p2 is removed; the call succeeds because one of the paths was there.
  EXPECT_EQ(Column(rows, kPhotoName), (std::vector<std::string>{"p1", "p3"}));
}

}  // namespace
}  // namespace zephal
