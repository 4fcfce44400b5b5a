// What an edit of a file relies on: its lock, held from its read to its
// replace, and the check that the file still holds what it read.

#include "util/file_replace_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "util/clock_test_helpers.h"
#include "util/fifo_test_helpers.h"
#include "util/file_lock_test_helpers.h"
#include "util/file_writing.h"
#include "util/system_call_seam.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using Result = FileReplaceLock::Result;

// Waits of `reader_ms` for others and `editor_ms` for editors.
FileReplaceLock::Waits Waits(int reader_ms, int editor_ms = 0) {
  FileReplaceLock::Waits waits;
  waits.reader_ms = reader_ms;
  waits.editor_ms = editor_ms;
  return waits;
}

class FileReplaceLockTest : public TempFolderTest {
 protected:
  // Whether another open of the file at `path` could take its flock now.
  static bool LockFree(const std::string& path) {
    std::string reason;
    const int descriptor = OpenFileToRead(path, &reason);
    if (descriptor < 0) return false;
    const bool free = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    close(descriptor);
    return free;
  }

  // Whether another editor could take the editors' lock of the file at
  // `path` now.
  static bool EditorsLockFree(const std::string& path) {
    const int descriptor = RangeLock(path, F_WRLCK, kEditorsLockOffset, 1);
    if (descriptor >= 0) close(descriptor);
    return descriptor >= 0;
  }

  // That a second editor is refused while `first` holds the file at `path`
  // and goes on once `first` lets go.
  static void ExpectTheNextEditorFollows(
      const std::string& path, std::unique_ptr<FileReplaceLock> first) {
    std::string reason;
    std::unique_ptr<FileReplaceLock> second;
    EXPECT_EQ(FileReplaceLock::Take(path, Waits(0), &second, &reason),
              FileReplaceLock::Result::kHeldByEditor);
    EXPECT_EQ(reason, "another editor keeps it locked");
    EXPECT_EQ(second, nullptr);
    first.reset();
    EXPECT_EQ(FileReplaceLock::Take(path, Waits(0), &second, &reason),
              FileReplaceLock::Result::kLocked);
  }

  std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (boost::filesystem::directory_iterator it(folder_), end; it != end;
         ++it) {
      names.push_back(it->path().filename().string());
    }
    return names;
  }
};

TEST_F(FileReplaceLockTest, TwoEditsOfOneFileFollowEachOther) {
  const std::string path = Write("工程.prj", "old");
  std::unique_ptr<FileReplaceLock> first;
  std::string reason;
  ASSERT_EQ(FileReplaceLock::Take(path, Waits(0), &first, &reason),
            Result::kLocked);
  EXPECT_TRUE(first->holds_editors_lock());
  EXPECT_FALSE(EditorsLockFree(path));
  EXPECT_FALSE(LockFree(path));
  // Another editor does not go on beside it.
  ExpectTheNextEditorFollows(path, std::move(first));
  EXPECT_TRUE(EditorsLockFree(path));
  EXPECT_TRUE(LockFree(path));

  // Nothing to lock: no file, and what is no file is not opened.
  std::unique_ptr<FileReplaceLock> second;
  EXPECT_EQ(FileReplaceLock::Take(Path("none"), Waits(0), &second, &reason),
            Result::kNoFile);
  PlantedFifo fifo(Path("fifo"));
  ASSERT_TRUE(fifo.made());
  EXPECT_EQ(FileReplaceLock::Take(Path("fifo"), Waits(0), &second, &reason),
            Result::kNotLocked);
  EXPECT_EQ(reason, "it is a FIFO (named pipe), not a file");
  EXPECT_FALSE(fifo.guard_opened());
}

TEST_F(FileReplaceLockTest, AnEditorIsWaitedForAndAnyOtherHolderIsNot) {
  struct Case {
    const char* what;
    // Takes the holder's lock of the file; its descriptor, or -1.
    std::function<int(const std::string& path)> hold;
    Result result;
    bool editors_lock;  // the editors' lock is held
    bool file_lock;     // the file's flock is held
  };
  const auto flocked = [](int operation) {
    return [operation](const std::string& path) {
      const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (descriptor >= 0 && flock(descriptor, operation | LOCK_NB) != 0) {
        close(descriptor);
        return -1;
      }
      return descriptor;
    };
  };
  const Case kCases[] = {
      {"an editor",
       [](const std::string& path) {
         return RangeLock(path, F_WRLCK, kEditorsLockOffset, 1);
       },
       Result::kHeldByEditor, false, false},
      // Its flock is held shared beside the reader's.
      {"a reader's flock -s", flocked(LOCK_SH), Result::kLocked, true, true},
      // Only editors (older ones, and those without the editors' lock) and
      // saves hold it exclusive.
      {"an editor that takes only the file's flock", flocked(LOCK_EX),
       Result::kHeldByEditor, false, false},
      // Past the end of what a reader may lock of what it reads.
      {"a reader's lock of the bytes it read",
       [](const std::string& path) { return RangeLock(path, F_RDLCK, 0, 3); },
       Result::kLocked, true, true},
      {"a reader's flock -s of the folder",
       [&](const std::string&) { return flocked(LOCK_SH)(folder_.string()); },
       Result::kLocked, true, true},
      // A reader's flock over NFS, and a reader's fcntl lock.
      {"a shared lock of the whole file",
       [](const std::string& path) { return RangeLock(path, F_RDLCK, 0, 0); },
       Result::kHeldElsewhere, false, true},
      {"an exclusive lock of the whole file",
       [](const std::string& path) { return RangeLock(path, F_WRLCK, 0, 0); },
       Result::kHeldElsewhere, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("工程.xml", "old");
    const int holder = c.hold(path);
    ASSERT_GE(holder, 0);
    std::unique_ptr<FileReplaceLock> lock;
    std::string reason;
    EXPECT_EQ(FileReplaceLock::Take(path, Waits(0), &lock, &reason), c.result);
    EXPECT_EQ(lock != nullptr && lock->holds_editors_lock(), c.editors_lock);
    EXPECT_EQ(lock != nullptr && lock->holds_file(), c.file_lock);
    lock.reset();
    close(holder);
  }
}

TEST_F(FileReplaceLockTest, AnEditorIsWaitedForInTurnAcrossItsSave) {
  const std::string path = Write("工程.prj", "old");
  std::unique_ptr<FileReplaceLock> first;
  std::string reason;
  ASSERT_EQ(FileReplaceLock::Take(path, Waits(0), &first, &reason),
            Result::kLocked);
  // The first editor saves and lets go, whenever it comes to it; the
  // second, which waits for no reader, waits for it, and then holds the
  // file that it saved.
  std::thread saver([&] {
    usleep(50000);
    ReplaceFileContents(path, "new");
    first.reset();
  });
  std::unique_ptr<FileReplaceLock> second;
  EXPECT_EQ(FileReplaceLock::Take(path, Waits(0, 600000), &second, &reason),
            Result::kLocked);
  saver.join();
  EXPECT_EQ(Contents(path), "new");
  EXPECT_FALSE(EditorsLockFree(path));
}

TEST_F(FileReplaceLockTest, EditorsPastAReadersLockStillFollowEachOther) {
  for (const bool whole_file : {false, true}) {
    SCOPED_TRACE(whole_file ? "a shared flock and a shared lock of the file"
                            : "a shared flock");
    const std::string path = Write("工程.xml", "old");
    std::string reason;
    const int reader = OpenFileToRead(path, &reason);
    ASSERT_GE(reader, 0) << reason;
    ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
    // Over NFS, a reader's flock is a lock of the whole file; no editor
    // gets the editors' lock past it, and the folder's keeps them in turn.
    const int range = whole_file ? RangeLock(path, F_RDLCK, 0, 0) : -1;
    const Result alone = whole_file ? Result::kHeldElsewhere : Result::kLocked;
    std::unique_ptr<FileReplaceLock> first;
    EXPECT_EQ(FileReplaceLock::Take(path, Waits(0), &first, &reason), alone);
    ASSERT_NE(first, nullptr);
    // Shared, beside the reader's.
    EXPECT_TRUE(first->holds_file());
    std::unique_ptr<FileReplaceLock> second;
    FileReplaceLock::Take(path, Waits(0), &second, &reason);
    EXPECT_EQ(second, nullptr);
    first.reset();
    EXPECT_EQ(FileReplaceLock::Take(path, Waits(0), &second, &reason), alone);
    EXPECT_NE(second, nullptr);
    second.reset();
    if (range >= 0) close(range);
    close(reader);
  }
}

TEST_F(FileReplaceLockTest, AnEditorPastAReadersLockKeepsOthersFromTheFile) {
  const std::string path = Write("工程.xml", "old");
  // A reader's lock of the whole file keeps the editors' lock from every
  // editor; the first goes on without it.
  const int reader = RangeLock(path, F_RDLCK, 0, 0);
  ASSERT_GE(reader, 0);
  std::unique_ptr<FileReplaceLock> first;
  std::string reason;
  ASSERT_EQ(FileReplaceLock::Take(path, Waits(0), &first, &reason),
            Result::kHeldElsewhere);
  EXPECT_FALSE(first->holds_editors_lock());
  // The reader lets go: the next editor still waits for the first.
  close(reader);
  EXPECT_FALSE(EditorsLockFree(path));
  ExpectTheNextEditorFollows(path, std::move(first));
}

TEST_F(FileReplaceLockTest, AFileMadeMeanwhileHasItsEditorsLockTaken) {
  const std::string path = Path("工程.prj");
  ScopedSystemCallSeam seam;
  // Another program's first save lands as the folder's lock is taken, for
  // want of a file to lock.
  seam.BeforeNextLock([&] { Write("工程.prj", "theirs"); });
  std::unique_ptr<FileReplaceLock> lock;
  std::string reason;
  ASSERT_EQ(FileReplaceLock::Take(path, Waits(0), &lock, &reason),
            Result::kLocked);
  EXPECT_TRUE(lock->holds_editors_lock());
  EXPECT_FALSE(EditorsLockFree(path));
}

TEST_F(FileReplaceLockTest, AWaiterLocksTheFileThatReplacedTheOneItWaitedFor) {
  const std::string path = Write("工程.prj", "old");
  ScopedSystemCallSeam seam;
  // The holder before renames its new file over the path as the waiter
  // takes the lock of the file it opened.
  seam.BeforeNextLock([&] { ReplaceFileContents(path, "new"); });
  std::unique_ptr<FileReplaceLock> lock;
  std::string reason;
  ASSERT_EQ(FileReplaceLock::Take(path, Waits(0), &lock, &reason),
            Result::kLocked);
  // Another edit of the file now at the path waits.
  EXPECT_FALSE(EditorsLockFree(path));
  EXPECT_FALSE(LockFree(path));
  EXPECT_EQ(Contents(path), "new");
}

TEST_F(FileReplaceLockTest, AWaiterFollowsEveryReplacementButNotWithoutEnd) {
  struct Case {
    const char* what;
    int replacements;  // -1: without end
    Result result;
  };
  // Following a replacement is no wait: with none allowed for others, a
  // dozen are followed, an endless stream is not.
  const Case kCases[] = {
      {"replaced a dozen times", 12, Result::kLocked},
      {"replaced without end", -1, Result::kKeptBeingReplaced},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("工程.prj", "0");
    ScopedSystemCallSeam seam;
    // Another program renames its new file over the path each time the
    // waiter takes the flock of the file whose editors' lock it took.
    int made = 0;
    std::function<void()> replace = [&] {
      ReplaceFileContents(path, std::to_string(++made));
      if (c.replacements < 0 || made < c.replacements) {
        seam.BeforeNextLock(replace);
      }
    };
    seam.BeforeNextLock(replace);
    std::unique_ptr<FileReplaceLock> lock;
    std::string reason;
    EXPECT_EQ(FileReplaceLock::Take(path, Waits(0), &lock, &reason), c.result);
    if (c.result == Result::kLocked) {
      EXPECT_EQ(Contents(path), std::to_string(c.replacements));
      EXPECT_FALSE(LockFree(path));
      EXPECT_FALSE(EditorsLockFree(path));
    } else {
      // Never beside an editor that may hold the file there now.
      EXPECT_EQ(lock, nullptr);
      EXPECT_EQ(reason, "it kept being replaced while its lock was taken");
    }
  }
}

TEST_F(FileReplaceLockTest, AWaitFollowsTheFileAtTheName) {
  const std::string path = Write("工程.prj", "old");
  // An editor that stopped holds the file it read; a program that takes no
  // lock saves a new file over it a moment later, which no one holds.
  const int stopped = RangeLock(path, F_WRLCK, kEditorsLockOffset, 1);
  ASSERT_GE(stopped, 0);
  std::thread saver([&] {
    usleep(100000);
    Write(".new", "new");
    EXPECT_EQ(std::rename(Path(".new").c_str(), path.c_str()), 0);
  });
  std::unique_ptr<FileReplaceLock> lock;
  std::string reason;
  // The wait is a bound against a hang: the free file is locked well
  // within it, not refused at its end.
  EXPECT_EQ(FileReplaceLock::Take(path, Waits(0, 60000), &lock, &reason),
            Result::kLocked)
      << reason;
  saver.join();
  EXPECT_EQ(Contents(path), "new");
  EXPECT_FALSE(EditorsLockFree(path));
  close(stopped);
}

TEST_F(FileReplaceLockTest, AHoldIsWaitedForWhileItsSavesGoOnUpToTheWhole) {
  // Holds of the file, each ended by a save 2.5 s after the last (on the
  // wait's own clock, which stands still at each save until it is made):
  // files that replace one another, each held from before it takes the
  // name by the next editor, or one file written in place by its holder;
  // or, beside a reader's lock of the whole file, a folder held by an
  // editor that has stopped, while a program that takes no lock saves the
  // file. A hold is waited for 10 s without a save, and all of them 60 s.
  enum class Holder { kEditorsInTurn, kInPlace, kFolder };
  struct Case {
    const char* what;
    Holder holder;
    int saves;     // -1: without end
    bool lets_go;  // the last holder lets go after them, or stops
    Result result;
    FileReplaceLock::WaitEnded ended;
    int64_t refused_at_ms;  // on the clock, where refused
  };
  using Ended = FileReplaceLock::WaitEnded;
  const Case kCases[] = {
      {"five editors that save in turn", Holder::kEditorsInTurn, 5, true,
       Result::kLocked, Ended::kNoProgress, 0},
      {"five saves in place", Holder::kInPlace, 5, true, Result::kLocked,
       Ended::kNoProgress, 0},
      {"an editor that stopped", Holder::kEditorsInTurn, 0, false,
       Result::kHeldByEditor, Ended::kNoProgress, 10000},
      {"one that stopped after two saves in place", Holder::kInPlace, 2, false,
       Result::kHeldByEditor, Ended::kNoProgress, 15000},
      {"editors that save in turn without end", Holder::kEditorsInTurn, -1,
       false, Result::kHeldByEditor, Ended::kTurnsInAll, 60000},
      {"a stopped editor's folder, saves beside it", Holder::kFolder, -1, false,
       Result::kHeldByEditor, Ended::kTurnsInAll, 60000},
      {"a stopped editor's folder", Holder::kFolder, 0, false,
       Result::kHeldByEditor, Ended::kNoProgress, 10000},
  };
  constexpr int64_t kStepMs = 100;
  constexpr int64_t kSaveEveryMs = 2500;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::string path = Write("工程.prj", "0");
    int folder = -1;
    if (c.holder == Holder::kFolder) {
      folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
    }
    const auto hold = [&](const std::string& file) {
      return c.holder == Holder::kFolder
                 ? RangeLock(file, F_RDLCK, 0, 0)
                 : RangeLock(file, F_WRLCK, kEditorsLockOffset, 1);
    };
    int held = hold(path);
    ASSERT_GE(held, 0);
    SteppingClock clock(kStepMs);
    clock.SetLimit(c.saves != 0 ? kSaveEveryMs : INT64_MAX);
    std::atomic<bool> stop{false};
    int saves = 0;
    std::thread holders([&] {
      while (!stop && (c.saves < 0 || saves < c.saves)) {
        if (clock.ms() < (saves + 1) * kSaveEveryMs) {
          usleep(100);
          continue;
        }
        ++saves;
        const bool let_go = c.lets_go && saves == c.saves;
        if (c.holder == Holder::kInPlace) {
          std::ofstream(path, std::ios::binary | std::ios::in)
              << std::to_string(saves);
        } else {
          Write(".next", std::to_string(saves));
          const int next = let_go ? -1 : hold(Path(".next"));
          EXPECT_EQ(std::rename(Path(".next").c_str(), path.c_str()), 0);
          close(held);
          held = next;
        }
        if (let_go && held >= 0) {
          close(held);
          held = -1;
        }
        clock.SetLimit(saves == c.saves ? INT64_MAX
                                        : (saves + 1) * kSaveEveryMs);
      }
    });
    FileReplaceLock::Waits waits = Waits(0, 10000);
    waits.editors_in_turn_ms = 60000;
    waits.now = clock.Reads();
    std::unique_ptr<FileReplaceLock> lock;
    std::string reason;
    FileReplaceLock::KeptOut kept_out;
    EXPECT_EQ(FileReplaceLock::Take(path, waits, &lock, &reason, &kept_out),
              c.result)
        << reason;
    const int64_t at_ms = clock.ms();
    stop = true;
    holders.join();
    if (c.result == Result::kLocked) {
      EXPECT_EQ(saves, c.saves);
      EXPECT_EQ(Contents(path), std::to_string(c.saves));
    } else {
      EXPECT_EQ(kept_out.ended, c.ended);
      EXPECT_EQ(kept_out.by, c.holder == Holder::kFolder
                                 ? FileReplaceLock::KeptBy::kFolderFlock
                                 : FileReplaceLock::KeptBy::kEditorsLock);
      // Where the wait began (the clock's first step) and a save was seen
      // (within a step or two of its being made), or the last was.
      EXPECT_GE(at_ms, c.refused_at_ms);
      EXPECT_LE(at_ms, c.refused_at_ms + 3 * kStepMs);
    }
    lock.reset();
    if (held >= 0) close(held);
    if (folder >= 0) close(folder);
  }
}

TEST_F(FileReplaceLockTest, NoEditReadsTheNewFileBeforeItsSaveIsDecided) {
  // The edit's save exchanges its new file with the file at the path; a
  // program that takes no lock saved just before, so the exchange took out
  // that program's save, which goes back. Between the two, another edit
  // finds the new file at the path: it must not read it (a save of its on
  // that file would be put aside by the put back, or the put back undone).
  for (const EditLockPath& c : kEditLockPaths) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::string path = Write("工程.xml", "old");
    const int reader = c.past_a_reader ? RangeLock(path, F_RDLCK, 0, 0) : -1;
    std::unique_ptr<FileReplaceLock> lock;
    std::string reason;
    ASSERT_EQ(FileReplaceLock::Take(path, Waits(0), &lock, &reason),
              c.past_a_reader ? Result::kHeldElsewhere : Result::kLocked);
    FileReplaceCondition condition;
    condition.taken_out_as_read = [](const std::string& bytes) {
      return bytes == "old";
    };
    condition.lock_new_file = [&](int folder, const std::string& name,
                                  std::string* why) {
      return lock->LockNewFile(folder, name, why);
    };
    ScopedSystemCallSeam seam;
    std::string at_put_back;
    Result other = Result::kLocked;
    std::unique_ptr<FileReplaceLock> other_lock;
    seam.BeforeNextRename([&] {
      Write(".theirs", "theirs");
      EXPECT_EQ(std::rename(Path(".theirs").c_str(), path.c_str()), 0);
      seam.BeforeNextRename([&] {
        at_put_back = Contents(path);
        other = FileReplaceLock::Take(path, Waits(0), &other_lock, &reason);
      });
    });
    FileSaveReport report;
    EXPECT_THROW(ReplaceFileContents(path, "mine", &report, &condition),
                 FileWriteError);
    EXPECT_TRUE(report.changed_since_read);
    EXPECT_EQ(at_put_back, "mine");
    EXPECT_EQ(other, Result::kHeldByEditor);
    EXPECT_EQ(other_lock, nullptr);
    EXPECT_EQ(Contents(path), "theirs");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"工程.xml"});
    // Decided: the next edit reads what the path holds.
    other_lock.reset();
    lock.reset();
    if (reader >= 0) close(reader);
    EXPECT_EQ(FileReplaceLock::Take(path, Waits(0), &other_lock, &reason),
              Result::kLocked);
  }
}

TEST_F(FileReplaceLockTest, ASaveInPlaceOfAnEditWithoutTheLockWaitsForNoOne) {
  const std::string path = Write("工程.xml", "old");
  // A reader's lock, kept for good.
  std::string reason;
  const int reader = OpenFileToRead(path, &reason);
  ASSERT_GE(reader, 0) << reason;
  ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
  ScopedSystemCallSeam seam;
  seam.FailFileCreations(EACCES);
  FileReplaceCondition condition;
  condition.still_as_read = [] { return true; };
  int lock_tries = 0;
  std::function<void()> count = [&] {
    ++lock_tries;
    seam.BeforeNextLock(count);
  };
  seam.BeforeNextLock(count);
  std::string error;
  try {
    ReplaceFileContents(path, "new", nullptr, &condition);
  } catch (const FileWriteError& e) {
    error = e.reason();
    EXPECT_FALSE(e.target_touched());
  }
  close(reader);
  EXPECT_EQ(lock_tries, 1);
  EXPECT_EQ(error,
            "another program keeps it locked (flock), and its folder takes no "
            "new file to put in its place: close the program that holds it "
            "open, or let the folder take new files");
  EXPECT_EQ(Contents(path), "old");
}

TEST_F(FileReplaceLockTest, AReplaceStopsWhereTheFileNoLongerHoldsWhatWasRead) {
  struct Case {
    const char* what;
    bool in_place;
    bool still_as_read;
  };
  const Case kCases[] = {
      {"renamed over, as read", false, true},
      {"renamed over, changed since", false, false},
      {"in place, as read", true, true},
      {"in place, changed since", true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("工程.xml", "old");
    // The edit's own lock: a save in place does not wait for it.
    std::unique_ptr<FileReplaceLock> lock;
    std::string reason;
    ASSERT_EQ(FileReplaceLock::Take(path, Waits(0), &lock, &reason),
              Result::kLocked);
    ScopedSystemCallSeam seam;
    if (c.in_place) seam.FailFileCreations(EACCES);
    std::vector<std::string> entries_at_check;
    FileReplaceCondition condition;
    condition.lock_held = true;
    condition.still_as_read = [&] {
      entries_at_check = FolderEntries();
      return c.still_as_read;
    };
    FileSaveReport report;
    bool touched = true;
    std::string error;
    try {
      ReplaceFileContents(path, "new bytes", &report, &condition);
    } catch (const FileWriteError& e) {
      error = e.reason();
      touched = e.target_touched();
    }
    EXPECT_EQ(report.in_place, c.in_place);
    if (c.still_as_read) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(Contents(path), "new bytes");
    } else {
      EXPECT_EQ(error, "it no longer holds what was read before the change");
      EXPECT_FALSE(touched);
      EXPECT_EQ(Contents(path), "old");
    }
    // Asked last: the new file beside the old one was written by then.
    EXPECT_EQ(entries_at_check.size(), c.in_place ? 1u : 2u);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"工程.xml"});
  }
}

}  // namespace
}  // namespace zephal
