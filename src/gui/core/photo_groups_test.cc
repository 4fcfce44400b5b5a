/*
 * Checks the photo-group helpers on rows built by Row, which fills only the columns those helpers
 * read. It covers the round trip between group texts and numbers, each group's camera coming from
 * its first row, the add and delete box items, the add box's target, and which selected rows may
 * join a new or existing group.
 */
#include "gui/core/photo_groups.h"

#include <gtest/gtest.h>

#include <climits>

namespace zephal {
namespace {

PhotoRow Row(int width, int height, const char* focal, const char* group,
             const char* model = "Cam X") {
  PhotoRow row;
  row[kPhotoWidth] = QString::number(width);
  row[kPhotoHeight] = QString::number(height);
  row[kPhotoPriorFocal] = focal;
  // The user focal is set to show it plays no part; the camera takes the prior focal column.
  row[kPhotoUserFocal] = "0.00";
  row[kPhotoGroup] = QString::fromUtf8(group);
  row[kPhotoCamera] = model;
  return row;
}

QStringList Items(std::initializer_list<const char*> texts) {
  QStringList items;
  for (const char* text : texts) items << QString::fromUtf8(text);
  return items;
}

TEST(PhotoGroups, GroupTextsAndNumbers) {
  // Texts without the group suffix, a bare number included, give -1. The suffix alone gives 0, and
  // a number too large for int is clamped to INT_MAX - 1.
  const std::pair<const char*, int> numbers[] = {
      {"未分组", -1},
      {"", -1},
      {"12", -1},
      {"1组", 1},
      {"12组", 12},
      {"组", 0},
      {"99999999999组", INT_MAX - 1},
  };
  for (const auto& [text, number] : numbers) {
    EXPECT_EQ(GroupNumberOf(QString::fromUtf8(text)), number) << text;
  }
  EXPECT_EQ(GroupText(-1), QString::fromUtf8("未分组"));
  EXPECT_EQ(GroupText(3), QString::fromUtf8("3组"));
}

TEST(PhotoGroups, CamerasComeFromEachGroupsFirstRow) {
  // Group 3's first row supplies its camera, so the later row's model is ignored. The rows with an
  // empty cell or a bare number have no group.
  const std::vector<PhotoRow> rows = {
      Row(6000, 4000, "5000.00", "未分组"),
      Row(4000, 3000, "3200.00", "3组", "Cam A"),
      Row(6000, 4000, "4800.50", "1组", "Cam B"),
      Row(4000, 3000, "3300.00", "3组", "Cam C"),
      Row(4000, 3000, "3300.00", ""),
      Row(4000, 3000, "3300.00", "7"),
  };
  const std::map<int, GroupCamera> groups = GroupCamerasOfRows(rows);
  ASSERT_EQ(groups.size(), 2u);
  const GroupCamera& one = groups.at(1);
  EXPECT_EQ(one.width, 6000);
  EXPECT_EQ(one.height, 4000);
  EXPECT_EQ(one.focal_length, 4800.5);
  EXPECT_EQ(one.model, "Cam B");
  EXPECT_EQ(groups.at(3).model, "Cam A");
  EXPECT_EQ(AddBoxItems(groups), Items({"1组", "3组", "新建分组"}));
  EXPECT_EQ(DeleteBoxItems(groups), Items({"1组", "3组"}));
  // With no groups, the add box holds only the new-group item and the delete box holds nothing.
  EXPECT_EQ(AddBoxItems({}), Items({"新建分组"}));
  EXPECT_TRUE(DeleteBoxItems({}).isEmpty());
}

TEST(PhotoGroups, AddBoxChoosesItsTargetGroup) {
  struct Case {
    QStringList items;
    int current;
    int group;
    bool new_group;
  } const cases[] = {
      {Items({"新建分组"}), 0, 1, true},
      // One more than the highest, not the first free number.
      {Items({"1组", "3组", "新建分组"}), 2, 4, true},
      {Items({"1组", "3组", "新建分组"}), 1, 3, false},
      {Items({"1组", "3组", "新建分组"}), 0, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddBoxTargetGroup(c.items, c.current), c.group) << c.current;
    EXPECT_EQ(AddBoxChoosesNewGroup(c.items, c.current), c.new_group)
        << c.current;
  }
}

TEST(PhotoGroups, NewGroupTakesTheSizeOfTheFirstSelectedUngroupedRow) {
  // Three 6000 x 4000 photographs and one of 4000 x 3000.
  const std::vector<PhotoRow> rows = {
      Row(6000, 4000, "5000.00", "未分组"),
      Row(6000, 4000, "5100.00", "未分组"),
      Row(4000, 3000, "3200.00", "未分组"),
      Row(6000, 4000, "0.00", "未分组", ""),
      Row(6000, 4000, "5000.00", "2组"),
  };
  // Row 1 comes first in the selection and fixes 6000 x 4000. Rows 0 and 3 match it whatever their
  // focal length or model; row 2 differs in size and row 4 is already grouped.
  EXPECT_EQ(RowsJoiningGroup(rows, {1, 2, 0, 3, 4}, true, nullptr),
            (std::vector<int>{1, 0, 3}));
  // Row 2 comes first and fixes 4000 x 3000, so it alone joins.
  EXPECT_EQ(RowsJoiningGroup(rows, {2, 1, 0, 3}, true, nullptr),
            (std::vector<int>{2}));
  // A grouped row first does not fix the size.
  EXPECT_EQ(RowsJoiningGroup(rows, {4, 2, 0}, true, nullptr),
            (std::vector<int>{2}));
  // An empty selection takes nobody.
  EXPECT_TRUE(RowsJoiningGroup(rows, {}, true, nullptr).empty());
}

TEST(PhotoGroups, ExistingGroupTakesRowsOfItsSizeAndFocalLength) {
  GroupCamera group;
  group.width = 4000;
  group.height = 3000;
  group.focal_length = 100.00;
  group.model = "Cam X";
  const std::vector<PhotoRow> rows = {
      Row(4000, 3000, "100.02", "未分组", "Other camera"),  // joins
      Row(4000, 3000, "100.03", "未分组"),                  // 0.03 off: stays
      Row(4000, 3000, "99.98", "未分组"),                   // joins
      Row(3000, 4000, "100.00", "未分组"),                  // other size: stays
      Row(4000, 3000, "100.00", "1组"),                     // keeps its group
  };
  // Worked: 100.02 and 99.98 each differ from 100.00 by 0.02, below 0.03, so rows 0 and 2 join.
  // Row 0's different model plays no part.
  EXPECT_EQ(RowsJoiningGroup(rows, {0, 1, 2, 3, 4}, false, &group),
            (std::vector<int>{0, 2}));
  // A focal length of 0 is no obstacle when the group's is 0 too.
  group.focal_length = 0;
  EXPECT_EQ(RowsJoiningGroup({Row(4000, 3000, "0.00", "未分组", "")}, {0},
                             false, &group),
            (std::vector<int>{0}));
  // A group the table does not know takes nobody.
  EXPECT_TRUE(RowsJoiningGroup(rows, {0, 2}, false, nullptr).empty());
}

}  // namespace
}  // namespace zephal
