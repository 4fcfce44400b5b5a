/*
 * Tests the new-project rules against a temporary folder: the text BrowsedProjectRoot proposes,
 * and the messages, created folders and reported path of CreateNewProjectFolder. Create clears
 * folder_made_ before every call, so each failing case can check that the output stayed empty. The
 * read-only case runs in its own mount namespace, mounts a folder read-only, and unmounts it
 * before the checks.
 */
#include "gui/core/new_project.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "util/temp_folder_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

namespace fs = boost::filesystem;

class NewProjectTest : public TempFolderTest {
 protected:
  QString Create(const std::string& name, const std::string& root) {
    // Cleared first because CreateNewProjectFolder writes its output only on success.
    folder_made_.clear();
    return CreateNewProjectFolder(QString::fromStdString(name),
                                  QString::fromStdString(root), &folder_made_);
  }
  QString folder_made_;
};

TEST(BrowsedProjectRoot, AddsTheSeparatorAndTheFolderName) {
  // The root folder name is added only when the text does not already contain it, compared
  // case-sensitively. A path holding it anywhere gets just the separator, while a different-case
  // variant gets the name appended.
  EXPECT_EQ(BrowsedProjectRoot("/work"), QString::fromUtf8("/work/Lumeth工程"));
  EXPECT_EQ(BrowsedProjectRoot("/work/"),
            QString::fromUtf8("/work/Lumeth工程"));
  // A trailing backslash already counts as a separator, so no '/' is added.
  EXPECT_EQ(BrowsedProjectRoot("D:\\data\\"),
            QString::fromUtf8("D:\\data\\Lumeth工程"));
  EXPECT_EQ(BrowsedProjectRoot(QString::fromUtf8("/x/Lumeth工程/a")),
            QString::fromUtf8("/x/Lumeth工程/a/"));
  EXPECT_EQ(BrowsedProjectRoot(QString::fromUtf8("/x/lumeth工程")),
            QString::fromUtf8("/x/lumeth工程/Lumeth工程"));
}

TEST_F(NewProjectTest, CreatesTheFolderInsideTheRootWithoutItsSeparator) {
  // The trailing '/' of the root does not appear in the reported path.
  const std::string root = Path("data") + "/";
  EXPECT_TRUE(Create("p1", root).isEmpty());
  EXPECT_EQ(folder_made_, QString::fromStdString(Path("data/p1")));
  EXPECT_TRUE(fs::is_directory(folder_ / "data" / "p1"));

  // A name with non-ASCII characters and a space is used as it stands.
  EXPECT_TRUE(Create("桥 二", Path("data")).isEmpty());
  EXPECT_TRUE(fs::is_directory(folder_ / "data" / "桥 二"));
}

TEST_F(NewProjectTest, MessagesKeepTheDialogOpen) {
  // root/taken already exists as a project. blocked holds a file, which serves both as a root that
  // is not a folder and as a taken project name.
  fs::create_directories(folder_ / "root" / "taken");
  fs::create_directories(folder_ / "blocked");
  Write("blocked/file", "x");
  struct Case {
    std::string name;
    std::string root;
    std::string message;
  };
  // The root is made only one level deep, so no/such/root fails with ENOENT's text and no/ is
  // never created. blocked/file exists but is not a folder, so it reports ENOTDIR.
  const Case kCases[] = {
      {"", Path("root"), kEmptyProjectNameMessage},
      {"a/b", Path("root"), kBadProjectNameMessage},
      {"a\\b", Path("root"), kBadProjectNameMessage},
      {".", Path("root"), kBadProjectNameMessage},
      {"..", Path("root"), kBadProjectNameMessage},
      {"p", "", kEmptyProjectRootMessage},
      {"p", Path("no/such/root") + "/",
       "无法创建工程文件夹“" + Path("no/such/root") +
           "”：No such file or directory。"},
      {"p", Path("blocked/file"),
       "无法创建工程文件夹“" + Path("blocked/file") + "”：Not a directory。"},
      {"taken", Path("root"), kProjectExistsMessage},
      {"file", Path("blocked"), kProjectExistsMessage},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Create(c.name, c.root).toStdString(), c.message)
        << c.name << " in " << c.root;
    EXPECT_TRUE(folder_made_.isEmpty());
  }
  EXPECT_FALSE(fs::exists(folder_ / "no"));
}

TEST_F(NewProjectTest, MissingRootIsCreatedOneLevelDeep) {
  // fresh does not exist yet; it is made first, then p inside it.
  EXPECT_TRUE(Create("p", Path("fresh")).isEmpty());
  EXPECT_TRUE(fs::is_directory(folder_ / "fresh" / "p"));
}

TEST_F(NewProjectTest, AFolderThatCannotBeCreatedIsReported) {
  // A name longer than the file system takes.
  const std::string name(300, 'a');
  // The root already exists, so the failure belongs to the project folder, with the system's text
  // for ENAMETOOLONG.
  EXPECT_EQ(Create(name, Path("")).toStdString(),
            "无法创建工程文件夹“" + Path(name) + "”：File name too long。");
  EXPECT_TRUE(folder_made_.isEmpty());
}

TEST_F(NewProjectTest, AFolderThatTakesNoNewFoldersIsNamedWithTheReason) {
  ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE(
      "no way to make a folder read-only for root");
  fs::create_directories(folder_ / "shared");
  std::string reason;
  ASSERT_TRUE(MountReadOnly(Path("shared"), &reason)) << reason;
  // Typed with a trailing '/': the root exists, so the failure names the project folder shared/p.
  const QString typed = Create("p", Path("shared") + "/");
  // Browsing to it proposes a folder inside, which cannot be made either.
  const QString browsed = Create(
      "p",
      BrowsedProjectRoot(QString::fromStdString(Path("shared"))).toStdString());
  UnmountReadOnly(Path("shared"));
  EXPECT_EQ(typed.toStdString(), "无法创建工程文件夹“" + Path("shared/p") +
                                     "”：Read-only file system。");
  EXPECT_EQ(browsed.toStdString(), "无法创建工程文件夹“" +
                                       Path("shared/Lumeth工程") +
                                       "”：Read-only file system。");
  EXPECT_TRUE(folder_made_.isEmpty());
  // Neither call left anything in the read-only folder.
  EXPECT_TRUE(fs::is_empty(folder_ / "shared"));
}

}  // namespace
}  // namespace zephal
