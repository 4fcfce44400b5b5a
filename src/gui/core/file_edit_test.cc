#include "gui/core/file_edit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "util/clock_test_helpers.h"
#include "util/entry_description.h"
#include "util/fifo_test_helpers.h"
#include "util/file_replace_lock.h"
#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class FileEditTest : public TempFolderTest {
 protected:
  QString QPath(const std::string& name) const {
    return QString::fromStdString(Path(name));
  }
};

// An edit that appends `tail` to what the file holds (nothing for no file).
EditStepOf Append(const std::string& tail, int* calls = nullptr) {
  return [tail, calls](const QByteArray* bytes) {
    if (calls != nullptr) ++*calls;
    EditStep step;
    step.bytes = (bytes != nullptr ? bytes->toStdString() : "") + tail;
    return step;
  };
}

TEST_F(FileEditTest, TheChangeIsMadeOnWhatTheFileHoldsNow) {
  struct Case {
    const char* what;
    const char* file;  // null: none
    SeenFile seen;
    std::string after;
    bool differed;
  };
  const Case kCases[] = {
      {"as seen", "ab", SeenFile::Read("ab"), "ab+", false},
      {"changed since", "abc", SeenFile::Read("ab"), "abc+", true},
      {"made since", "x", SeenFile::Missing(), "x+", true},
      {"removed since", nullptr, SeenFile::Read("ab"), "+", true},
      {"never read", "ab", SeenFile(), "ab+", false},
      {"readable again", "ab", SeenFile::Unreadable(), "ab+", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    boost::filesystem::remove(Path("f.xml"));
    if (c.file != nullptr) Write("f.xml", c.file);
    const FileEditReport report =
        EditFile(QPath("f.xml"), Append("+"), &c.seen);
    EXPECT_EQ(report.result, FileEditResult::kSaved);
    EXPECT_EQ(Contents(Path("f.xml")), c.after);
    EXPECT_EQ(report.differed, c.differed);
    EXPECT_EQ(report.now, SeenFile::Read(QByteArray::fromStdString(c.after)));
  }
}

TEST_F(FileEditTest, NothingIsWrittenOverWhatCannotBeRead) {
  PlantedFifo fifo(Path("fifo.xml"));
  ASSERT_TRUE(fifo.made());
  FileEditReport report = EditFile(QPath("fifo.xml"), Append("+"), nullptr);
  EXPECT_EQ(report.result, FileEditResult::kNotRead);
  EXPECT_EQ(report.problem.toStdString(),
            "无法读取文件“" + Path("fifo.xml") +
                "”：it is a FIFO (named pipe), not a file");
  EXPECT_FALSE(fifo.guard_opened());

  // Bytes that do not read as the file: the reason, the file named.
  Write("cut.xml", "<Images><Ima");
  report = EditFile(
      QPath("cut.xml"),
      [](const QByteArray*) {
        EditStep step;
        step.result = FileEditResult::kNotRead;
        step.problem = QString::fromUtf8("内容不是完整的XML。");
        return step;
      },
      nullptr);
  EXPECT_EQ(report.result, FileEditResult::kNotRead);
  EXPECT_EQ(report.problem.toStdString(),
            "无法读取文件“" + Path("cut.xml") + "”：内容不是完整的XML");
  EXPECT_EQ(report.now, SeenFile::Unreadable());
  EXPECT_EQ(Contents(Path("cut.xml")), "<Images><Ima");

  // A file its user may write but not read (mode 0200); permission bits
  // stop only an ordinary user.
  const std::string unreadable = Write("unreadable.xml", "eleven photos");
  ASSERT_EQ(chmod(unreadable.c_str(), 0200), 0);
  std::string why;
  ASSERT_TRUE(GiveToOrdinaryUser(unreadable, &why)) << why;
  const OtherUserRun run = RunAsOrdinaryUserIn(folder_.string(), [] {
    const FileEditReport report =
        EditFile("unreadable.xml", Append("+"), nullptr);
    if (report.result != FileEditResult::kNotRead) return std::string("wrote");
    return report.problem.toStdString() ==
                   "无法读取文件“unreadable.xml”：Permission denied"
               ? std::string()
               : report.problem.toStdString();
  });
  if (!run.ran) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
  EXPECT_EQ(Contents(unreadable), "eleven photos");
}

TEST_F(FileEditTest, AChangeThatNoLongerAppliesWritesNothing) {
  Write("f.xml", "held");
  const SeenFile seen = SeenFile::Read("old");
  const FileEditReport report = EditFile(
      QPath("f.xml"),
      [](const QByteArray*) {
        EditStep step;
        step.result = FileEditResult::kNotApplicable;
        step.problem = "gone";
        return step;
      },
      &seen);
  EXPECT_EQ(report.result, FileEditResult::kNotApplicable);
  EXPECT_EQ(report.problem, "gone");
  EXPECT_TRUE(report.differed);
  EXPECT_EQ(report.now, SeenFile::Read("held"));
  EXPECT_EQ(Contents(Path("f.xml")), "held");
}

TEST_F(FileEditTest, AFileSavedBetweenTheReadAndTheReplaceIsReadAgain) {
  Write("f.xml", "a");
  int calls = 0;
  // Another program saves the file while the first change is made.
  const EditStepOf step = [&](const QByteArray* bytes) {
    if (calls++ == 0) Write("f.xml", "theirs");
    EditStep made;
    made.bytes = bytes->toStdString() + "+";
    return made;
  };
  const SeenFile seen = SeenFile::Read("a");
  const FileEditReport report = EditFile(QPath("f.xml"), step, &seen);
  EXPECT_EQ(report.result, FileEditResult::kSaved);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Contents(Path("f.xml")), "theirs+");
  EXPECT_TRUE(report.differed);

  // One that changes under every read is given up, its last state kept.
  calls = 0;
  const EditStepOf racing = [&](const QByteArray*) {
    Write("f.xml", "theirs" + std::to_string(++calls));
    EditStep made;
    made.bytes = "mine";
    return made;
  };
  FileEditOptions options;
  options.attempts = 3;
  const FileEditReport given_up =
      EditFile(QPath("f.xml"), racing, nullptr, options);
  EXPECT_EQ(given_up.result, FileEditResult::kNotSaved);
  EXPECT_FALSE(given_up.save.error.isEmpty());
  EXPECT_FALSE(given_up.save.file_changed);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(Contents(Path("f.xml")), "theirs3");
}

TEST_F(FileEditTest, AnEditIsNeverMadeBesideAnotherEdit) {
  Write("f.xml", "a");
  // A second window's edit while the first holds the file between its read
  // and its replace, for longer than the second waits for it: refused,
  // its file as it was.
  FileEditOptions short_waits;
  short_waits.lock_wait_ms = 0;
  short_waits.editor_wait_ms = 100;
  FileEditReport inner;
  int calls = 0;
  const EditStepOf outer = [&](const QByteArray* bytes) {
    if (calls++ == 0) {
      inner = EditFile(QPath("f.xml"), Append("2"), nullptr, short_waits);
    }
    EditStep made;
    made.bytes = bytes->toStdString() + "1";
    return made;
  };
  const FileEditReport report = EditFile(QPath("f.xml"), outer, nullptr);
  EXPECT_EQ(inner.result, FileEditResult::kNotSaved);
  EXPECT_EQ(inner.save.error.toStdString(),
            "另一个窗口正在修改它，0.1秒后仍未改完（那个窗口可能已停止响应）；"
            "请待它保存完毕后再试一次");
  EXPECT_FALSE(inner.save.file_changed);
  EXPECT_TRUE(inner.was_there);
  EXPECT_EQ(inner.now, SeenFile());
  EXPECT_EQ(report.result, FileEditResult::kSaved);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Contents(Path("f.xml")), "a1");
}

TEST_F(FileEditTest, AnEditIsSavedUnderTheLockOfTheFileItReplaces) {
  const std::string path = Write("f.xml", "a");
  // Whether another editor could take the editors' lock of the file at the
  // path now.
  const auto lock_free = [&] {
    const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kEditorsLockOffset;
    lock.l_len = 1;
    const bool free = fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
    close(descriptor);
    return free;
  };
  // A program that takes no lock renames a copy of the file over it while
  // the edit holds the lock of the file it read: the copy's lock is free
  // for the next editor, and this edit reads again under it.
  std::vector<bool> held_at_change;
  const EditStepOf step = [&](const QByteArray* bytes) {
    if (held_at_change.empty()) {
      Write(".copy", bytes->toStdString());
      EXPECT_EQ(std::rename(Path(".copy").c_str(), path.c_str()), 0);
    }
    held_at_change.push_back(!lock_free());
    EditStep made;
    made.bytes = bytes->toStdString() + "1";
    return made;
  };
  const FileEditReport report = EditFile(QPath("f.xml"), step, nullptr);
  EXPECT_EQ(report.result, FileEditResult::kSaved);
  EXPECT_EQ(held_at_change, std::vector<bool>({false, true}));
  EXPECT_EQ(Contents(path), "a1");
}

// The words of an edit refused for the flock of the file (or its folder)
// that this process holds, as they name it: its user in words of the
// sentence's language.
std::string KeptByThisProcess(bool folder) {
  std::ifstream comm("/proc/self/comm");
  std::string program;
  std::getline(comm, program);
  const std::string user = UserName(getuid());
  return "进程" + std::to_string(getpid()) + "（" + program + "，" +
         (user.empty() ? "编号为" + std::to_string(getuid()) + "的用户"
                       : "用户" + user) +
         "）锁住了" + (folder ? "它所在的文件夹" : "它") +
         "（flock），10秒后仍未放开；请待它放开后再试一次";
}

TEST_F(FileEditTest, AReaderStopsNoSaveAndAnExclusiveFlockIsAnEditors) {
  // Anyone who may read the file may lock it, or its folder, shared or
  // not, for good; over NFS a reader's flock is a lock of the whole file.
  struct Case {
    const char* what;
    bool folder;    // the folder is locked, not the file
    int operation;  // flock's, or 0
    // A lock of the whole file of this type, or kNoRange (F_RDLCK is 0).
    short range_type;
    // Only editors and saves hold the file's flock exclusive (and, past a
    // reader's lock of the whole file, the folder's): waited for as an
    // editor, and the edit refused with words that name the holder.
    bool refused;
  };
  constexpr short kNoRange = -1;
  const Case kCases[] = {
      {"flock -s", false, LOCK_SH, kNoRange, false},
      {"flock -x", false, LOCK_EX, kNoRange, true},
      {"flock -s of the folder", true, LOCK_SH, kNoRange, false},
      {"flock -x of the folder", true, LOCK_EX, kNoRange, false},
      {"a shared lock of the whole file", false, 0, F_RDLCK, false},
      {"a shared lock of the whole file and flock -s", false, LOCK_SH, F_RDLCK,
       false},
      {"flock -x of the folder, past a shared lock of the whole file", true,
       LOCK_EX, F_RDLCK, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The waits in steps of the clock, not of the machine's time.
    SteppingClock clock(100);
    FileEditOptions options;
    options.now = clock.Reads();
    const std::string path = Write("f.xml", "ab");
    const int reader =
        open(c.folder ? folder_.c_str() : path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    if (c.operation != 0) {
      ASSERT_EQ(flock(reader, c.operation | LOCK_NB), 0);
    }
    struct flock range = {};
    range.l_type = c.range_type;
    range.l_whence = SEEK_SET;
    const int ranged = c.range_type != kNoRange
                           ? open(path.c_str(), O_RDONLY | O_CLOEXEC)
                           : -1;
    if (c.range_type != kNoRange) {
      ASSERT_EQ(fcntl(ranged, F_OFD_SETLK, &range), 0);
    }
    // The window's edit, while the reader keeps its lock.
    const FileEditReport report =
        EditFile(QPath("f.xml"), Append("+"), nullptr, options);
    close(reader);
    if (ranged >= 0) close(ranged);
    if (c.refused) {
      EXPECT_EQ(report.result, FileEditResult::kNotSaved);
      EXPECT_EQ(report.save.error.toStdString(), KeptByThisProcess(c.folder));
      EXPECT_EQ(Contents(path), "ab");
    } else {
      EXPECT_EQ(report.result, FileEditResult::kSaved)
          << report.save.error.toStdString();
      EXPECT_EQ(Contents(path), "ab+");
    }
  }
}

TEST_F(FileEditTest, AHolderTheSystemDoesNotShowIsNamedSoNotAsEnded) {
  // Under /proc mounted with hidepid, another user's processes are not
  // shown: the flock of the file held by this process (root's, or the
  // tests' own user's) keeps out an edit of the ordinary user, which names
  // it as a process it is not shown, not as one that has ended.
  if (geteuid() != 0) GTEST_SKIP() << "only root mounts a /proc of its own";
  const std::string path = Write("f.xml", "ab");
  std::string why;
  ASSERT_TRUE(GiveToOrdinaryUser(path, &why)) << why;
  const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const std::string self = std::to_string(getpid());
  const OtherUserRun run = RunAsUserIn(
      folder_.string(), OrdinaryUserId(), OrdinaryGroupId(),
      [&self] {
        struct stat shown;
        if (stat(("/proc/" + self).c_str(), &shown) == 0) {
          return std::string("the holder is shown");
        }
        SteppingClock clock(100);
        FileEditOptions options;
        options.now = clock.Reads();
        const FileEditReport report =
            EditFile("f.xml", Append("+"), nullptr, options);
        const std::string expected =
            "进程" + self +
            "（系统没有向本用户显示它的程序和用户）锁住了它（flock），"
            "10秒后仍未放开；请待它放开后再试一次";
        return report.save.error.toStdString() == expected
                   ? std::string()
                   : report.save.error.toStdString();
      },
      MountProcHidingOtherUsers);
  close(holder);
  if (!run.ran) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
  EXPECT_EQ(Contents(path), "ab");
}

TEST_F(FileEditTest, OneWholeWaitForOtherEditsCoversEveryRead) {
  // The first read of an edit comes after it waited 55 s in all for other
  // edits; another program then saves the file, and an edit that stops
  // takes its lock. The read again waits for that edit what is left of the
  // whole minute, not a minute of its own, and says so.
  const std::string path = Write("f.xml", "a");
  SteppingClock clock(100);
  FileEditOptions options;
  options.now = clock.Reads();
  int stopped = -1;
  int calls = 0;
  const EditStepOf step = [&](const QByteArray* bytes) {
    if (calls++ == 0) {
      clock.Move(55000);
      Write(".theirs", "theirs");
      stopped = open(Path(".theirs").c_str(), O_RDWR | O_CLOEXEC);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = kEditorsLockOffset;
      lock.l_len = 1;
      EXPECT_EQ(fcntl(stopped, F_OFD_SETLK, &lock), 0);
      EXPECT_EQ(std::rename(Path(".theirs").c_str(), path.c_str()), 0);
    }
    EditStep made;
    made.bytes = bytes->toStdString() + "+";
    return made;
  };
  const FileEditReport report =
      EditFile(QPath("f.xml"), step, nullptr, options);
  close(stopped);
  EXPECT_EQ(report.result, FileEditResult::kNotSaved);
  EXPECT_EQ(report.save.error.toStdString(),
            "其他窗口接连修改它，这次修改等了60秒仍未轮到；"
            "请待它们保存完毕后再试一次");
  EXPECT_EQ(calls, 1);
  EXPECT_GE(clock.ms(), 60000);
  EXPECT_LE(clock.ms(), 60300);
  EXPECT_EQ(Contents(path), "theirs");
}

TEST_F(FileEditTest,
       ASaveInPlaceWithoutTheLockWaitsForNoReaderAndWritesNothing) {
  // A folder that takes no new file, so the file is saved in place, which
  // the lock keeps whole against another save in place: an edit that did
  // not get the lock in its wait writes nothing, and says why.
  const boost::filesystem::path shut = folder_ / "shut";
  boost::filesystem::create_directories(shut);
  const std::string path = (shut / "f.xml").string();
  std::ofstream(path, std::ios::binary) << "ab";
  std::string why;
  ASSERT_TRUE(GiveToOrdinaryUser(path, &why)) << why;
  ASSERT_EQ(chmod(shut.c_str(), 0555), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
  const OtherUserRun run = RunAsOrdinaryUserIn(shut.string(), [] {
    FileEditOptions no_wait;
    no_wait.lock_wait_ms = 0;
    const FileEditReport report =
        EditFile("f.xml", Append("+"), nullptr, no_wait);
    if (report.result != FileEditResult::kNotSaved) {
      return std::string("saved");
    }
    const std::string expected =
        "another program keeps it locked (flock), and its folder takes no "
        "new file to put in its place: close the program that holds it "
        "open, or let the folder take new files";
    return report.save.error.toStdString() == expected &&
                   !report.save.file_changed
               ? std::string()
               : report.save.error.toStdString();
  });
  close(reader);
  chmod(shut.c_str(), 0755);
  if (!run.ran) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
  EXPECT_EQ(Contents(path), "ab");
}

}  // namespace
}  // namespace zephal
