/*
 * Checks RegularFileAt against a plain file, a symlink to it, a folder, a name that does not exist
 * and a symlink to nothing, and checks how OldFileAfterFailedSave maps its two flags to an
 * OldFileAfterSave value.
 */
#include "gui/core/file_state.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using FileStateTest = TempFolderTest;

TEST_F(FileStateTest, OnlyARegularFileOrALinkToOneIsThere) {
  Write("a.txt", "bytes");
  boost::filesystem::create_directories(folder_ / "folder");
  // The link targets are relative, so they resolve inside folder_ beside the links.
  boost::filesystem::create_symlink("a.txt", folder_ / "link.txt");
  boost::filesystem::create_symlink("missing.txt", folder_ / "dangling.txt");
  struct Case {
    const char* name;
    bool there;
  };
  // dangling.txt exists as a link but its target does not, so it must read as absent, like
  // missing.txt.
  const Case kCases[] = {{"a.txt", true},
                         {"link.txt", true},
                         {"folder", false},
                         {"missing.txt", false},
                         {"dangling.txt", false}};
  for (const Case& c : kCases) {
    EXPECT_EQ(RegularFileAt(QString::fromStdString(Path(c.name))), c.there)
        << c.name;
  }
}

TEST(OldFileAfterFailedSave, RestsOnWhatTheSaveReported) {
  EXPECT_EQ(OldFileAfterFailedSave(false, false), OldFileAfterSave::kNone);
  EXPECT_EQ(OldFileAfterFailedSave(true, false), OldFileAfterSave::kKept);
  EXPECT_EQ(OldFileAfterFailedSave(true, true), OldFileAfterSave::kChanged);
}

}  // namespace
}  // namespace zephal
