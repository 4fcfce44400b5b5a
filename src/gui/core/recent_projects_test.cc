/*
 * Tests how recent projects become button labels and how the list is updated. The newest entry
 * goes on button 0, and an entry whose folder is gone shows kInvalidProjectLabel. AddRecentProject
 * moves a repeated path to the newest end and drops the oldest past the limit.
 */
#include "gui/core/recent_projects.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class RecentProjectsTest : public TempFolderTest {
 protected:
  // Creates the project folder and returns the path of its project file.
  std::string Project(const std::string& name) {
    boost::filesystem::create_directories(folder_ / name);
    return Path(name + "/工程.prj");
  }
};

TEST_F(RecentProjectsTest, NewestEntryGoesOnTheFirstButton) {
  // Oldest first: "tower" is newest and lands on button 0. The missing "gone" folder in the middle
  // shows the invalid label on button 1.
  const std::vector<std::string> recent = {Project("桥"), Path("gone/工程.prj"),
                                           Project("tower")};
  const auto labels = RecentButtonLabels(recent);
  EXPECT_EQ(labels[0], QString("tower"));
  EXPECT_EQ(labels[1], QString::fromUtf8(kInvalidProjectLabel));
  EXPECT_EQ(labels[2], QString::fromUtf8("桥"));
  for (int button = 3; button < kMaxRecentProjects; ++button) {
    EXPECT_TRUE(labels[button].isEmpty()) << button;
  }
}

TEST_F(RecentProjectsTest, AnyFileInAnExistingFolderShowsTheFolder) {
  Project("p");
  // Only the folder counts, not the file name in it. An empty entry is invalid rather than
  // standing for the working folder.
  EXPECT_EQ(RecentProjectLabel(Path("p/other.prj")), QString("p"));
  EXPECT_EQ(RecentProjectLabel(""), QString::fromUtf8(kInvalidProjectLabel));
}

TEST(AddRecentProject, MovesAnEqualEntryToTheEndAndKeepsSix) {
  struct Case {
    std::vector<std::string> before;
    std::string added;
    std::vector<std::string> after;
  };
  // An empty list, a repeat moved to the end, a case-only difference kept as a second entry, a
  // full list losing its oldest, and a repeat in a full list that drops nothing.
  const Case kCases[] = {
      {{}, "/a/工程.prj", {"/a/工程.prj"}},
      {{"/a/x.prj", "/b/x.prj", "/c/x.prj"},
       "/a/x.prj",
       {"/b/x.prj", "/c/x.prj", "/a/x.prj"}},
      // Paths differing in letter case are two projects.
      {{"/D/p/x.prj"}, "/d/P/x.prj", {"/D/p/x.prj", "/d/P/x.prj"}},
      {{"/1", "/2", "/3", "/4", "/5", "/6"},
       "/7",
       {"/2", "/3", "/4", "/5", "/6", "/7"}},
      {{"/1", "/2", "/3", "/4", "/5", "/6"},
       "/3",
       {"/1", "/2", "/4", "/5", "/6", "/3"}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> recent = c.before;
    AddRecentProject(c.added, &recent);
    EXPECT_EQ(recent, c.after) << c.added;
  }
}

TEST(RecentEntryOfButton, MapsButtonsToEntriesNewestFirst) {
  // With 6 entries, button 0 maps to the last index, 5. Button 3 of 3 entries, or any button with
  // no entries, gives -1.
  EXPECT_EQ(RecentEntryOfButton(0, 6), 5);
  EXPECT_EQ(RecentEntryOfButton(5, 6), 0);
  EXPECT_EQ(RecentEntryOfButton(0, 3), 2);
  EXPECT_EQ(RecentEntryOfButton(3, 3), -1);
  EXPECT_EQ(RecentEntryOfButton(0, 0), -1);
}

}  // namespace
}  // namespace zephal
