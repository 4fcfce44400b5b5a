// The rename that ends an edit's save takes the name only while it holds
// what the edit read, however late another program's save came.

#include "util/conditional_rename.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdio>
#include <functional>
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
// it: the error, empty where it saved; `touched` as the error tells it,
// and `kept` the file it kept beside, with its error.
std::string SaveMine(const std::string& path, bool* touched = nullptr,
                     std::string* kept = nullptr, int* kept_error = nullptr) {
  FileReplaceCondition condition;
  condition.taken_out_as_read = [](const std::string& bytes) {
    return bytes == "old";
  };
  condition.on_kept_aside = [&](const std::string& path, int error) {
    if (kept != nullptr) *kept = path;
    if (kept_error != nullptr) *kept_error = error;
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
    // Other saves renamed over the name before each rename after the
    // exchange (the put back's exchanges).
    std::vector<const char*> later_saves;
    bool put_back_fails;  // the renames after the exchange fail
    const char* at_name;  // what the name holds after
    const char* kept;     // what is kept beside it; null: nothing
  };
  const std::string changed =
      "it no longer holds what was read before the change";
  const Case kCases[] = {
      {"put back", {}, false, "theirs", nullptr},
      // Its program's later save stays; what the exchange took out of the
      // name is not removed by this save, but kept.
      {"a later save stays", {"later"}, false, "later", "theirs"},
      // Saves on end as the put back goes on: the last stays, and the one
      // that came out last is kept.
      {"two later saves", {"later", "latest"}, false, "latest", "later"},
      {"kept where it cannot go back", {}, true, "mine", "theirs"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::string path = Write("工程.xml", "old");
    ScopedSystemCallSeam seam;
    // Renames `bytes` over the name, as a program that takes no lock saves.
    const auto save = [&](const std::string& bytes) {
      Write(".theirs", bytes);
      EXPECT_EQ(std::rename(Path(".theirs").c_str(), path.c_str()), 0);
    };
    size_t next_later = 0;
    std::function<void()> later = [&] {
      save(c.later_saves[next_later++]);
      if (next_later < c.later_saves.size()) seam.BeforeNextRename(later);
    };
    // Another program's save just before the exchange, which takes it out.
    seam.BeforeNextRename([&] {
      save("theirs");
      if (c.put_back_fails) seam.FailRenamesAfter(1, EIO);
      if (!c.later_saves.empty()) seam.BeforeNextRename(later);
    });
    bool touched = false;
    std::string kept;
    int kept_error = -1;
    const std::string error = SaveMine(path, &touched, &kept, &kept_error);
    EXPECT_EQ(Contents(path), c.at_name);
    const std::vector<std::string> names = FileNamesIn(folder_);
    ASSERT_EQ(names.size(), c.kept != nullptr ? 2u : 1u);
    if (c.kept == nullptr) {
      EXPECT_EQ(error, changed);
      EXPECT_FALSE(touched);
      EXPECT_EQ(kept, "");
      continue;
    }
    // Under the new file's hidden name, named in the words.
    EXPECT_EQ(names[0].rfind(".工程.xml.saving-", 0), 0u) << names[0];
    EXPECT_EQ(Contents(Path(names[0])), c.kept);
    EXPECT_EQ(kept, Path(names[0]));
    EXPECT_TRUE(touched);
    EXPECT_EQ(kept_error, c.put_back_fails ? EIO : 0);
    EXPECT_EQ(error,
              c.put_back_fails
                  ? "what this save took out of it, not what was read before "
                    "the change, could not be put back (Input/output "
                    "error): it may hold this save, and what was taken out "
                    "is kept as " +
                        kept
                  : changed +
                        ": another program saved it as this save decided, "
                        "and what this save took out of it is kept as " +
                        kept +
                        "; this save's new file was in its place for a "
                        "moment, where that program may have read it and "
                        "saved what it read");
  }
}

TEST_F(ConditionalRenameTest, ASaveGivenTheNewFilesInodeNumberIsNotTakenForIt) {
  // Between the exchange and the put back, another program removes the new
  // file from the name and saves its own there, in a file that the file
  // system may give the new file's inode number once that is freed (ext4
  // gives the lowest free one in the folder's group). The put back tells
  // the new file by its inode: held open meanwhile, it keeps its number,
  // and that program's save is neither taken for it nor removed.
  const std::string path = Write("工程.xml", "old");
  ScopedSystemCallSeam seam;
  bool number_reused = false;
  const auto save_on_a_freed_number = [&] {
    struct stat ours;
    ASSERT_EQ(stat(path.c_str(), &ours), 0);
    ASSERT_EQ(Contents(path), "mine");
    ASSERT_EQ(unlink(path.c_str()), 0);
    // Files made one after another, each kept until the last is made, so
    // that none takes the number of one before it.
    std::vector<std::string> made;
    for (int k = 0; k < 1000 && !number_reused; ++k) {
      made.push_back(Write(".later-" + std::to_string(k), "later"));
      struct stat status;
      ASSERT_EQ(stat(made.back().c_str(), &status), 0);
      number_reused = status.st_ino == ours.st_ino;
    }
    ASSERT_EQ(std::rename(made.back().c_str(), path.c_str()), 0);
    made.pop_back();
    for (const std::string& other : made) {
      ASSERT_EQ(unlink(other.c_str()), 0);
    }
  };
  // Another program's save just before the exchange, which takes it out.
  seam.BeforeNextRename([&] {
    Write(".theirs", "theirs");
    ASSERT_EQ(std::rename(Path(".theirs").c_str(), path.c_str()), 0);
    seam.BeforeNextRename(save_on_a_freed_number);
  });
  std::string kept;
  SaveMine(path, nullptr, &kept);
  EXPECT_FALSE(number_reused);
  EXPECT_EQ(Contents(path), "later");
  EXPECT_EQ(Contents(kept), "theirs");
  EXPECT_EQ(FileNamesIn(folder_).size(), 2u);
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
