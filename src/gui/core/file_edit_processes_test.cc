// Edits of one file by several processes at once: none that an editor was
// told was saved is lost, and none it was told was refused lands.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "util/random_seed.h"
#include "util/temp_folder_test_fixture.h"

extern char** environ;

namespace zephal {
namespace {

// What the probes told (file_edit_probe_main.cc).
struct Told {
  // The lines each file was told to hold, or not to, by file.
  std::map<std::string, std::multiset<std::string>> saved, refused;
  // The edits' lines that a saver beside them overwrote, and its saves it
  // found undone.
  std::multiset<std::string> overwritten;
  // The first lines of its saves it found undone ("p <k>").
  std::vector<std::string> undone;
};

// Waits until `done`, polling, as a bound against a hang only: false past
// a minute.
bool Await(const std::function<bool()>& done) {
  for (int k = 0; k < 60000; ++k) {
    if (done()) return true;
    usleep(1000);
  }
  return done();
}

// The clock that probes started with clock=<file> count their waits on:
// the test moves it, and sees what time each has read.
class ProbesClock {
 public:
  ProbesClock(const std::string& file, int editors) {
    std::vector<int64_t> times(1 + editors, -1);
    times[0] = 0;
    const int descriptor =
        open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const size_t size = times.size() * sizeof(int64_t);
    if (descriptor >= 0 &&
        write(descriptor, times.data(), size) == static_cast<ssize_t>(size)) {
      void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED,
                          descriptor, 0);
      if (mapped != MAP_FAILED) {
        times_ = static_cast<int64_t*>(mapped);
        size_ = size;
      }
    }
    if (descriptor >= 0) close(descriptor);
  }
  ~ProbesClock() {
    if (times_ != nullptr) munmap(times_, size_);
  }
  ProbesClock(const ProbesClock&) = delete;
  ProbesClock& operator=(const ProbesClock&) = delete;

  bool made() const { return times_ != nullptr; }
  int64_t ms() const { return __atomic_load_n(&times_[0], __ATOMIC_SEQ_CST); }
  void Set(int64_t ms) { __atomic_store_n(&times_[0], ms, __ATOMIC_SEQ_CST); }
  // The time `editor` read last; -1 before its first.
  int64_t SeenBy(int editor) const {
    return __atomic_load_n(&times_[1 + editor], __ATOMIC_SEQ_CST);
  }

 private:
  int64_t* times_ = nullptr;
  size_t size_ = 0;
};

class FileEditProcessesTest : public TempFolderTest {
 protected:
  // Starts the probe in `mode` as process `index` of `processes`; -1 when
  // it cannot start.
  // `options`: the probe's options after its five words.
  pid_t Start(const std::string& mode, int index, int count, int processes,
              const std::vector<std::string>& options = {}) {
    std::vector<std::string> words = {
        ZEPHAL_FILE_EDIT_PROBE, mode,
        folder_.string(),       std::to_string(index),
        std::to_string(count),  std::to_string(processes)};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                     OutputOf(index).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(
        &actions, STDERR_FILENO,
        Path("errors-" + std::to_string(index)).c_str(),
        O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t started = -1;
    const int spawned = posix_spawn(&started, ZEPHAL_FILE_EDIT_PROBE, &actions,
                                    nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start the probe: " << std::strerror(spawned);
      return -1;
    }
    return started;
  }

  // Whether each started process ended well.
  static bool Wait(const std::vector<pid_t>& started) {
    bool all_ended_well = true;
    for (const pid_t process : started) {
      int status = 0;
      all_ended_well &= process > 0 &&
                        waitpid(process, &status, 0) == process &&
                        WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return all_ended_well;
  }

  // Runs `editors` probes in `mode` at once and waits for them, the first
  // `no_ofd` of them without locks of open file descriptions, beside a
  // reader that keeps a lock of the whole file where `reader`, waiting for
  // no lock a reader may hold where `impatient`, their exchanges held up
  // where `slow`, beside a program that saves the file, taking no lock,
  // every `saver_pause_us` on average where that is not 0 (process
  // `editors` + 1); false when one could not start or failed.
  bool RunEditors(const std::string& mode, int count, int editors,
                  int no_ofd = 0, bool reader = false, bool impatient = false,
                  bool slow = false, int saver_pause_us = 0) {
    const pid_t reading =
        reader ? Start("whole-file-reader", editors, 0, editors) : 0;
    // Its pauses drawn from the run's seed (ZEPHAL_RANDOM_SEED repeats
    // them).
    const pid_t saving =
        saver_pause_us > 0
            ? Start("reading-saver", editors + 1, saver_pause_us, editors,
                    {"seed=" + std::to_string(FixedRandomSeed().value_or(0))})
            : 0;
    std::vector<pid_t> started;
    for (int editor = 0; editor < editors; ++editor) {
      std::vector<std::string> options;
      if (editor < no_ofd) options.push_back("no-ofd");
      if (impatient) options.push_back("no-reader-wait");
      if (slow) options.push_back("slow-exchanges");
      started.push_back(Start(mode, editor, count, editors, options));
    }
    const bool edited = Wait(started);
    Write("stop", "");
    return (!reader || Wait({reading})) &&
           (saver_pause_us == 0 || Wait({saving})) && edited;
  }

  std::string OutputOf(int index) const {
    return Path("told-" + std::to_string(index));
  }

  Told ToldBy(int processes) const {
    Told told;
    for (int index = 0; index < processes; ++index) {
      std::ifstream output(OutputOf(index));
      for (std::string line; std::getline(output, line);) {
        std::istringstream words(line);
        std::string kind, file, added;
        long long time = 0;
        words >> kind >> time;
        if (kind == "saved" || kind == "refused") {
          words >> file >> added;
          (kind == "saved" ? told.saved : told.refused)[file].insert(added);
        } else if (kind == "overwrote") {
          words >> added;
          told.overwritten.insert(added);
        } else if (kind == "undone") {
          std::string save;
          words >> save;
          told.undone.push_back("p " + save);
        }
      }
    }
    return told;
  }

  // Writes the file edited, of `lines` lines of 50 bytes; returns them.
  std::multiset<std::string> WriteEdited(int lines) {
    std::string bytes;
    std::multiset<std::string> written;
    for (int k = 0; k < lines; ++k) {
      char line[64];
      std::snprintf(line, sizeof(line), "%-49s",
                    ("base " + std::to_string(k)).c_str());
      bytes += std::string(line) + "\n";
      written.insert(line);
    }
    Write("edited.txt", bytes);
    return written;
  }

  static std::multiset<std::string> Lines(const std::string& path) {
    std::istringstream text(Contents(path));
    std::multiset<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.insert(line);
    return lines;
  }

  // The lines of `expected` that `found` lacks, and those it has besides;
  // empty where they are the same.
  static std::string Differences(const std::multiset<std::string>& expected,
                                 const std::multiset<std::string>& found) {
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), found.begin(),
                        found.end(), std::back_inserter(missing));
    std::set_difference(found.begin(), found.end(), expected.begin(),
                        expected.end(), std::back_inserter(extra));
    if (missing.empty() && extra.empty()) return "";
    std::string text = std::to_string(missing.size()) + " missing:";
    for (const std::string& line : missing) text += " " + line;
    text += "; " + std::to_string(extra.size()) + " besides:";
    for (const std::string& line : extra) text += " " + line;
    return text;
  }
};

TEST_F(FileEditProcessesTest, NoEditToldSavedIsLost) {
  struct Case {
    const char* mode;
    int count;    // edits of one file, or rounds of first saves
    int editors;  // processes at once
    int files;    // files edited
    int lines;    // lines of the file edited before the edits
    // Editors whose locks of open file descriptions fail (the first ones).
    int no_ofd;
    // Beside a reader that keeps a lock of the whole file.
    bool reader;
    // The edits wait for no lock that a reader may hold.
    bool impatient;
  };
  const Case kCases[] = {
      // Each round makes a file that is not there yet, by two at once that
      // have no lock.
      {"first-saves", 150, 2, 150, 0, 0, false, false},
      {"one-file", 250, 4, 1, 0, 0, false, false},
      // Editors whose edits take time, of a file of 2 MB.
      {"one-file", 80, 4, 1, 40000, 0, false, false},
      {"one-file", 80, 8, 1, 40000, 0, false, false},
      // Readers' flock -s of the file and of its folder stop no edit.
      {"one-file-past-readers", 6, 4, 1, 40000, 0, false, false},
      // Past a reader's lock of the whole file (a reader's flock over NFS)
      // held by each editor itself, with its flock, no edit gets the
      // editors' lock: they go on in turn by the folder's lock.
      {"one-file-past-a-whole-file-lock", 6, 4, 1, 4000, 0, false, false},
      // A reader that keeps a lock of the whole file, taken again on each
      // file that replaces it (so that some edits get the editors' lock
      // and others not), beside editors that have locks of open file
      // descriptions, that have none, and half and half; and half and half
      // with no reader. Editors never rely on a wait for readers to keep
      // apart: those that wait for none keep apart alike.
      {"one-file", 40, 6, 1, 4000, 0, true, true},
      {"one-file", 40, 6, 1, 4000, 6, true, true},
      {"one-file", 40, 6, 1, 4000, 3, true, true},
      {"one-file", 40, 6, 1, 4000, 3, false, true},
      {"one-file", 40, 6, 1, 40000, 3, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.editors) + " x " +
                 std::to_string(c.count) + ", " + std::to_string(c.lines) +
                 " lines, " + std::to_string(c.no_ofd) + " without OFD locks" +
                 (c.reader ? ", beside a reader" : "") +
                 (c.impatient ? ", no wait for readers" : ""));
    TearDown();
    SetUp();
    const std::multiset<std::string> before =
        c.lines > 0 ? WriteEdited(c.lines) : std::multiset<std::string>();
    ASSERT_TRUE(RunEditors(c.mode, c.count, c.editors, c.no_ofd, c.reader,
                           c.impatient));
    const Told told = ToldBy(c.editors);
    ASSERT_EQ(told.saved.size(), static_cast<size_t>(c.files));
    size_t saved = 0;
    for (const auto& file : told.saved) {
      // Each edit adds one line: the file holds what it held, every line
      // told saved, and no other.
      std::multiset<std::string> expected = before;
      expected.insert(file.second.begin(), file.second.end());
      EXPECT_EQ(Differences(expected, Lines(file.first)), "") << file.first;
      saved += file.second.size();
    }
    // Not one edit was refused: they take turns, or read again.
    EXPECT_EQ(saved, static_cast<size_t>(c.count * c.editors));
    EXPECT_TRUE(told.refused.empty());
    for (int editor = 0; editor < c.editors; ++editor) {
      EXPECT_EQ(Contents(Path("errors-" + std::to_string(editor))), "");
    }
  }
}

TEST_F(FileEditProcessesTest, BesideAProgramThatSavesNoSaveIsLost) {
  // Editors whose exchanges are held up (as a busy machine may set a
  // process aside between an exchange and the look at what it took out),
  // beside a program that takes no lock and saves the file every 20 ms or
  // so, keeping what it read: whatever an editor's save takes out of the
  // file is removed only as what it read, and kept and named otherwise; no
  // edit told saved is lost but by that program's own save, and no save of
  // that program is undone. In each way the editors lock.
  struct Case {
    const char* what;
    int no_ofd;   // editors without locks of open file descriptions
    bool reader;  // beside a reader that keeps a lock of the whole file
  };
  const Case kCases[] = {
      {"the editors' lock", 0, false},
      {"no locks of open file descriptions", 4, false},
      {"past a reader's lock of the whole file", 0, true},
      {"half and half, past a reader's lock", 2, true},
  };
  constexpr int kEditors = 4;
  constexpr int kEdits = 12;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    WriteEdited(4000);
    ASSERT_TRUE(RunEditors("one-file", kEdits, kEditors, c.no_ofd, c.reader,
                           false, true, 20000));
    const Told told = ToldBy(kEditors + 2);
    // Each refusal says what happened, and names what it kept.
    std::string refusals;
    for (int editor = 0; editor < kEditors; ++editor) {
      refusals += Contents(Path("errors-" + std::to_string(editor)));
    }
    EXPECT_EQ(refusals.find("Success"), std::string::npos) << refusals;
    std::multiset<std::string> kept;
    for (const std::string& name : FileNamesIn(folder_)) {
      if (name.rfind(".edited.txt.saving-", 0) != 0) continue;
      EXPECT_NE(refusals.find(Path(name)), std::string::npos)
          << name << " kept without a word";
      const std::multiset<std::string> lines = Lines(Path(name));
      kept.insert(lines.begin(), lines.end());
    }
    // A save of the program's that an edit's save took out and could not
    // put back, for the program saved again meanwhile, is kept.
    for (const std::string& save : told.undone) {
      EXPECT_GE(kept.count(save), 1u) << save << " undone";
    }
    // An edit told saved is in the file once, or where the program saved
    // over it, or it was taken out with a save kept as above.
    const std::multiset<std::string> lines = Lines(Path("edited.txt"));
    for (const auto& file : told.saved) {
      for (const std::string& line : file.second) {
        EXPECT_TRUE(lines.count(line) == 1 ||
                    (lines.count(line) == 0 &&
                     (told.overwritten.count(line) || kept.count(line))))
            << line << " told saved, found " << lines.count(line);
      }
    }
  }
}

TEST_F(FileEditProcessesTest, AnEditIsWaitedForUntilItsSaveIsDecided) {
  // An editor is held between its exchange and its put back (as in a
  // debugger), a program that takes no lock having saved just before the
  // exchange, so that what it took out, that program's save, goes back.
  // Another edit meanwhile waits: it does not read the held editor's new
  // file, which is put aside. The held edit is refused, since its new file
  // was in the file's place, where that program may have read it: its words
  // say its change may be in the file. The file ends with that program's
  // save and the other edit.
  struct Case {
    const char* what;
    bool held_without_ofd;  // the held editor has no locks of open file
                            // descriptions (it holds flocks alone)
    bool reader;            // beside a reader's lock of the whole file
  };
  const Case kCases[] = {
      {"the editors' lock", false, false},
      {"the held editor's flocks", true, false},
      {"past a reader's lock of the whole file", false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::multiset<std::string> expected = WriteEdited(10);
    const pid_t reading = c.reader ? Start("whole-file-reader", 2, 0, 2) : 0;
    std::vector<std::string> held_options = {"held-exchange"};
    if (c.held_without_ofd) held_options.push_back("no-ofd");
    const pid_t held = Start("one-file", 0, 1, 2, held_options);
    // A bound against a hang only.
    for (int k = 0; k < 60000 && !boost::filesystem::exists(Path("held"));
         ++k) {
      usleep(1000);
    }
    ASSERT_TRUE(boost::filesystem::exists(Path("held")));
    const pid_t other = Start("one-file", 1, 1, 2);
    // Time for the other edit to read and save, were it let.
    usleep(500000);
    EXPECT_EQ(Contents(OutputOf(1)), "");
    Write("release", "");
    EXPECT_TRUE(Wait({held, other}));
    Write("stop", "");
    if (c.reader) {
      EXPECT_TRUE(Wait({reading}));
    }
    const Told told = ToldBy(2);
    ASSERT_EQ(told.saved.size(), 1u);
    EXPECT_EQ(told.saved.begin()->second, std::multiset<std::string>({"1-0"}));
    ASSERT_EQ(told.refused.size(), 1u);
    EXPECT_EQ(told.refused.begin()->second,
              std::multiset<std::string>({"0-0"}));
    const std::string refusal = Contents(Path("errors-0"));
    EXPECT_NE(refusal.find("可能已在文件中"), std::string::npos) << refusal;
    expected.insert({"theirs", "1-0"});
    EXPECT_EQ(Differences(expected, Lines(Path("edited.txt"))), "");
    for (const std::string& name : FileNamesIn(folder_)) {
      EXPECT_NE(name[0], '.') << name << " left";
    }
  }
}

TEST_F(FileEditProcessesTest, EditorsThatSaveInTurnAreWaitedForNotAStoppedOne) {
  // Five editors of one file, each edit held once it holds the file's
  // locks and has read it (an edit that takes long) until the test lets it
  // save. Their waits count on a clock the test moves while an edit is
  // held, and the test goes on only once every editor that waits has read
  // the new time: the order is arranged, not raced. Edits of 2.5 s each:
  // the last waits 10 s for four that each saved in turn, and all save. An
  // edit that holds the file 10 s without a save: the others are refused,
  // with words that say it did not end.
  struct Case {
    const char* what;
    int64_t hold_ms;  // of each held edit before it saves
    int saved;        // edits held (and saved) in turn
  };
  const Case kCases[] = {
      {"five edits of 2.5 s", 2500, 5},
      {"an edit that holds the file 10 s", 10000, 1},
  };
  constexpr int kEditors = 5;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::multiset<std::string> expected = WriteEdited(10);
    ProbesClock clock(Path("clock"), kEditors);
    ASSERT_TRUE(clock.made());
    std::vector<pid_t> started;
    for (int editor = 0; editor < kEditors; ++editor) {
      started.push_back(Start("one-file", editor, 1, kEditors,
                              {"held-edit", "clock=" + Path("clock")}));
    }
    // Every edit is let go in the end, whatever the test found.
    struct AtEnd {
      std::function<void()> act;
      ~AtEnd() { act(); }
    } release_all{[&] {
      for (int editor = 0; editor < kEditors; ++editor) {
        Write("release-" + std::to_string(editor), "");
      }
      EXPECT_TRUE(Wait(started));
    }};
    const auto released = [&](int editor) {
      return boost::filesystem::exists(
          Path("release-" + std::to_string(editor)));
    };
    const auto refusals = [&] {
      std::string told;
      for (int editor = 0; editor < kEditors; ++editor) {
        told += Contents(Path("errors-" + std::to_string(editor)));
      }
      return told;
    };
    ASSERT_TRUE(Await([&] {
      for (int editor = 0; editor < kEditors; ++editor) {
        if (clock.SeenBy(editor) < 0) return false;
      }
      return true;
    }));
    for (int round = 0; round < c.saved; ++round) {
      int holder = -1;
      ASSERT_TRUE(Await([&] {
        for (int editor = 0; editor < kEditors; ++editor) {
          if (!released(editor) && boost::filesystem::exists(Path(
                                       "holding-" + std::to_string(editor)))) {
            holder = editor;
          }
        }
        return holder >= 0 || !refusals().empty();
      }));
      ASSERT_EQ(refusals(), "") << "in round " << round;
      const int64_t now = clock.ms() + c.hold_ms;
      clock.Set(now);
      ASSERT_TRUE(Await([&] {
        for (int editor = 0; editor < kEditors; ++editor) {
          if (editor != holder && !released(editor) &&
              clock.SeenBy(editor) < now) {
            return false;
          }
        }
        return true;
      }));
      Write("release-" + std::to_string(holder), "");
    }
    ASSERT_TRUE(Await([&] {
      for (int editor = 0; editor < kEditors; ++editor) {
        if (Contents(OutputOf(editor)).empty()) return false;
      }
      return true;
    }));
    const Told told = ToldBy(kEditors);
    size_t saved = 0;
    for (const auto& file : told.saved) {
      saved += file.second.size();
      expected.insert(file.second.begin(), file.second.end());
    }
    EXPECT_EQ(saved, static_cast<size_t>(c.saved)) << refusals();
    EXPECT_EQ(Differences(expected, Lines(Path("edited.txt"))), "");
    // Each refused edit says why.
    std::istringstream lines(refusals());
    int refused = 0;
    for (std::string line; std::getline(lines, line); ++refused) {
      EXPECT_NE(line.find(": 另一个窗口正在修改它，10秒后仍未改完"
                          "（那个窗口可能已停止响应）；"
                          "请待它保存完毕后再试一次"),
                std::string::npos)
          << line;
    }
    EXPECT_EQ(refused, kEditors - c.saved);
  }
}

}  // namespace
}  // namespace zephal
