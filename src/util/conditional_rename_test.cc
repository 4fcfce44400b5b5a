// The rename that ends an edit's save takes the name only while it holds
// what the edit read, however late another program's save came.

#include "util/conditional_rename.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "util/file_writing.h"
#include "util/system_call_seam.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using ConditionalRenameTest = TempFolderTest;

TEST_F(ConditionalRenameTest, ASaveRenamedOverAfterTheLastLookIsKept) {
  struct Case {
    const char* what;
    const char* read;   // what the edit read; null: no file
    bool theirs;        // another program saves "theirs" at the rename
    int refused_flags;  // the file system refuses renameat2's flags
    const char* after;
  };
  const Case kCases[] = {
      {"first save", nullptr, false, 0, "mine"},
      {"first save, made meanwhile", nullptr, true, 0, "theirs"},
      {"first save by a link", nullptr, false, EINVAL, "mine"},
      {"first save by a link, made meanwhile", nullptr, true, EINVAL, "theirs"},
      {"replace", "old", false, 0, "mine"},
      {"replace, saved meanwhile", "old", true, 0, "theirs"},
      {"replace by a plain rename", "old", false, ENOSYS, "mine"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::string path = Path("工程.xml");
    if (c.read != nullptr) Write("工程.xml", c.read);
    ScopedSystemCallSeam seam;
    seam.RefuseRenameFlags(c.refused_flags);
    if (c.theirs) {
      seam.BeforeNextRename([&] { ReplaceFileContents(path, "theirs"); });
    }
    FileReplaceCondition condition;
    condition.read_no_file = c.read == nullptr;
    condition.taken_out_as_read = [&](const std::string& bytes) {
      return c.read != nullptr && bytes == c.read;
    };
    FileSaveReport report;
    std::string error;
    bool touched = true;
    try {
      ReplaceFileContents(path, "mine", &report, &condition);
    } catch (const FileWriteError& e) {
      error = e.reason();
      touched = e.target_touched();
    }
    EXPECT_EQ(Contents(path), c.after);
    const bool stopped = std::string(c.after) == "theirs";
    EXPECT_EQ(report.changed_since_read, stopped);
    if (stopped) {
      EXPECT_EQ(error, "it no longer holds what was read before the change");
      EXPECT_FALSE(touched);
    } else {
      EXPECT_EQ(error, "");
    }
    // Neither the new file nor the one taken out stays behind.
    EXPECT_EQ(FileNamesIn(folder_), std::vector<std::string>{"工程.xml"});
  }
}

}  // namespace
}  // namespace zephal
