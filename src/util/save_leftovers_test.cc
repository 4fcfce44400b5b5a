// The files saves left beside a file are named, and removed only where that
// loses nothing; a save that goes on is waited for, never taken for one
// that left its files.

#include "util/save_leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "util/file_opening.h"
#include "util/file_replace_lock.h"
#include "util/path_walk.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// A hidden name of a save of 工程.xml, its twelve letters from `letter`.
std::string SaveFileName(char letter) {
  return ".工程.xml.saving-" + std::string(12, letter);
}

class SaveLeftoversTest : public TempFolderTest {
 protected:
  // What FindSaveLeftovers finds beside 工程.xml, which holds `now` and
  // holds it still unless `still` is false.
  SaveLeftovers Find(const std::string& now, bool still = true) {
    return FindSaveLeftovers(Path("工程.xml"), &now, [still] { return still; });
  }

  // The names the look left in the folder, sorted.
  std::vector<std::string> Names() const { return FileNamesIn(folder_); }
};

TEST_F(SaveLeftoversTest, WhatNoSaveHoldsIsNamedAndRemovedOnlyWhereNotLost) {
  const std::string path = Write("工程.xml", "now");
  Write(SaveFileName('a'), "now");    // a copy of what the file holds
  Write(SaveFileName('b'), "other");  // a save taken out of the name
  ASSERT_EQ(link(path.c_str(), Path(SaveFileName('c')).c_str()), 0);
  ASSERT_EQ(
      link(Path(SaveFileName('b')).c_str(), Path(SaveFileName('d')).c_str()),
      0);
  Write(SaveFileName('e'), "");  // cut short by the kill of its save
  // Not a save's: another file's, a name of another length, a link, a
  // FIFO, a folder.
  Write(".其他.xml.saving-" + std::string(12, 'f'), "now");
  Write(".工程.xml.saving-short", "now");
  ASSERT_EQ(symlink("工程.xml", Path(SaveFileName('g')).c_str()), 0);
  ASSERT_EQ(mkfifo(Path(SaveFileName('h')).c_str(), 0600), 0);
  ASSERT_EQ(mkdir(Path(SaveFileName('i')).c_str(), 0700), 0);

  const SaveLeftovers found = Find("now");
  EXPECT_FALSE(found.save_going_on);
  std::vector<std::string> removed, kept;
  for (const SaveLeftover& left : found.left) {
    (left.removed ? removed : kept).push_back(left.path);
  }
  std::sort(removed.begin(), removed.end());
  std::sort(kept.begin(), kept.end());
  // The second name of one kept is removed, whichever of the two is met
  // first.
  ASSERT_EQ(removed.size(), 3u);
  EXPECT_EQ(removed[0], Path(SaveFileName('a')));
  EXPECT_EQ(removed[1], Path(SaveFileName('c')));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1], Path(SaveFileName('e')));
  const std::string other_kept = kept[0];
  EXPECT_TRUE(other_kept == Path(SaveFileName('b')) ||
              other_kept == Path(SaveFileName('d')))
      << other_kept;
  EXPECT_EQ(Contents(other_kept), "other");
  for (const std::string& name : Names()) {
    EXPECT_NE(Path(name), Path(SaveFileName('a')));
    EXPECT_NE(Path(name), Path(SaveFileName('c')));
  }
  EXPECT_EQ(Contents(path), "now");
  EXPECT_EQ(Contents(Path(SaveFileName('e'))), "");
}

TEST_F(SaveLeftoversTest, ACopyIsKeptWhereTheFileNoLongerHoldsIt) {
  Write("工程.xml", "now");
  Write(SaveFileName('a'), "now");
  const SaveLeftovers found = Find("now", false);
  ASSERT_EQ(found.left.size(), 1u);
  EXPECT_FALSE(found.left[0].removed);
  EXPECT_EQ(Contents(Path(SaveFileName('a'))), "now");
}

TEST_F(SaveLeftoversTest, ASaveGoingOnIsWaitedForAndReadersLocksAreNot) {
  // Each holder of a lock: whether its save goes on.
  enum class Holder {
    kMark,
    kEditorsByte,
    kExclusiveFlock,
    kSharedFlock,
    kReadersRange
  };
  struct Case {
    const char* what;
    Holder holder;
    bool goes_on;
  };
  const Case kCases[] = {
      {"the mark of a save", Holder::kMark, true},
      {"an editor's lock of a hidden file", Holder::kEditorsByte, true},
      {"an exclusive flock of a hidden file", Holder::kExclusiveFlock, true},
      {"a reader's flock -s of a hidden file", Holder::kSharedFlock, false},
      {"a reader's lock of a whole hidden file", Holder::kReadersRange, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Write("工程.xml", "now");
    const std::string hidden = Write(SaveFileName('a'), "now");
    std::unique_ptr<SaveGoingOn> mark;
    int held = -1;
    if (c.holder == Holder::kMark) {
      WalkedPath walked;
      std::string reason;
      ASSERT_TRUE(WalkToFile(Path("工程.xml"), &walked, &reason));
      mark.reset(new SaveGoingOn(walked.folder(), walked.name()));
    } else {
      held = open(hidden.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(held, 0);
      struct flock range = {};
      range.l_whence = SEEK_SET;
      range.l_type = c.holder == Holder::kEditorsByte ? F_WRLCK : F_RDLCK;
      range.l_start = c.holder == Holder::kEditorsByte ? kEditorsLockOffset : 0;
      range.l_len = c.holder == Holder::kEditorsByte ? 1 : 0;
      if (c.holder == Holder::kEditorsByte ||
          c.holder == Holder::kReadersRange) {
        ASSERT_EQ(fcntl(held, F_OFD_SETLK, &range), 0);
      } else {
        ASSERT_EQ(flock(held, c.holder == Holder::kExclusiveFlock ? LOCK_EX
                                                                  : LOCK_SH),
                  0);
      }
    }
    const SaveLeftovers found = Find("now");
    EXPECT_EQ(found.save_going_on, c.goes_on);
    // A save that goes on keeps its files; another's lock keeps a file
    // unnamed.
    EXPECT_TRUE(found.left.empty());
    EXPECT_EQ(Contents(hidden), "now");
    EXPECT_EQ(WaitWhileASaveGoesOn(Path("工程.xml"), 0), !c.goes_on);
    mark.reset();
    if (held >= 0) close(held);
    EXPECT_TRUE(WaitWhileASaveGoesOn(Path("工程.xml"), 0));
  }
}

}  // namespace
}  // namespace zephal
