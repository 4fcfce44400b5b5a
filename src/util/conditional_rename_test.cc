// The rename that ends an edit's save takes the name only while it holds
// what the edit read, however late another program's save came.

#include "util/conditional_rename.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "util/fifo_test_helpers.h"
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

// The edit's save of "mine" over what was read as "old", as an edit makes
// it: the error, empty where it saved; `touched` as the error tells it.
std::string SaveMine(const std::string& path, bool* touched = nullptr) {
  FileReplaceCondition condition;
  condition.taken_out_as_read = [](const std::string& bytes) {
    return bytes == "old";
  };
  try {
    ReplaceFileContents(path, "mine", nullptr, &condition);
  } catch (const FileWriteError& e) {
    if (touched != nullptr) *touched = e.target_touched();
    return e.reason();
  }
  return "";
}

TEST_F(ConditionalRenameTest, WhatTheExchangeTookOutIsPutBackOrKept) {
  struct Case {
    const char* what;
    bool later_save;      // another save is renamed over the new file
                          // after the exchange
    bool put_back_fails;  // the renames after the exchange fail
    const char* at_name;  // what the name holds after
    const char* kept;     // what is kept beside it; null: nothing
  };
  const Case kCases[] = {
      {"put back", false, false, "theirs", nullptr},
      {"a later save stays", true, false, "later", nullptr},
      {"kept where it cannot go back", false, true, "mine", "theirs"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::string path = Write("工程.xml", "old");
    ScopedSystemCallSeam seam;
    // Another program's save just before the exchange, which takes it out.
    seam.BeforeNextRename([&] {
      Write(".theirs", "theirs");
      EXPECT_EQ(std::rename(Path(".theirs").c_str(), path.c_str()), 0);
      if (c.put_back_fails) seam.FailRenamesAfter(1, EIO);
      if (c.later_save) {
        seam.BeforeNextRename([&] {
          Write(".later", "later");
          EXPECT_EQ(std::rename(Path(".later").c_str(), path.c_str()), 0);
        });
      }
    });
    bool touched = false;
    const std::string error = SaveMine(path, &touched);
    EXPECT_EQ(error,
              c.put_back_fails
                  ? "Input/output error"
                  : "it no longer holds what was read before the change");
    EXPECT_EQ(touched, c.put_back_fails);
    EXPECT_EQ(Contents(path), c.at_name);
    const std::vector<std::string> names = FileNamesIn(folder_);
    ASSERT_EQ(names.size(), c.kept != nullptr ? 2u : 1u);
    if (c.kept != nullptr) {
      // Under the new file's hidden name.
      EXPECT_EQ(names[0].rfind(".工程.xml.saving-", 0), 0u) << names[0];
      EXPECT_EQ(Contents(Path(names[0])), c.kept);
    }
  }
}

TEST_F(ConditionalRenameTest, AFifoSwappedInIsNotWaitedFor) {
  const std::string path = Write("工程.xml", "old");
  // A FIFO put at the name just before the exchange takes it out: an open
  // of it that waits is ended by the FIFO's guard, through a second name.
  PlantedFifo fifo(Path("guarded"));
  ASSERT_TRUE(fifo.made());
  ScopedSystemCallSeam seam;
  seam.BeforeNextRename([&] {
    ASSERT_EQ(link(Path("guarded").c_str(), Path("swapped").c_str()), 0);
    ASSERT_EQ(std::rename(Path("swapped").c_str(), path.c_str()), 0);
  });
  EXPECT_EQ(SaveMine(path),
            "it no longer holds what was read before the change");
  EXPECT_FALSE(fifo.guard_opened()) << "the open of what was taken out waited";
  EXPECT_EQ(boost::filesystem::status(path).type(),
            boost::filesystem::fifo_file);
  EXPECT_EQ(FileNamesIn(folder_),
            std::vector<std::string>({"guarded", "工程.xml"}));
}

}  // namespace
}  // namespace zephal
