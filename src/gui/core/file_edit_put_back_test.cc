// An edit whose exchange took out a save of a program that takes no lock,
// held (as in a debugger) at each step of its put back while that program
// saves, other edits are made, or it is killed: no edit told saved is lost
// or made twice, every refusal that may have landed says so, and every
// file kept aside or left behind is named.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gui/core/file_edit.h"
#include "util/temp_folder_test_fixture.h"

extern char** environ;

namespace zephal {
namespace {

// Words of a refusal that says the change may be in the file.
const char kMayBeInTheFile[] = "可能已在文件中";

class FileEditPutBackTest : public TempFolderTest {
 protected:
  void TearDown() override {
    if (editor_ > 0) {
      kill(editor_, SIGKILL);
      waitpid(editor_, nullptr, 0);
      editor_ = -1;
    }
    TempFolderTest::TearDown();
  }

  std::string Edited() const { return Path("edited.txt"); }

  // Starts the probe as editor 0 making one edit of edited.txt (adding the
  // line "0-0"), with `options`.
  void StartEditor(const std::vector<std::string>& options) {
    std::vector<std::string> words = {
        ZEPHAL_FILE_EDIT_PROBE, "one-file", folder_.string(), "0", "1", "1"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                     Path("told").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                     Path("errors").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int spawned = posix_spawn(&editor_, ZEPHAL_FILE_EDIT_PROBE, &actions,
                                    nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);
  }

  // Waits until the editor is held at `what` (a bound against a hang only).
  void AwaitHeld(const std::string& what) {
    for (int k = 0;
         k < 60000 && !boost::filesystem::exists(Path("held-" + what)); ++k) {
      usleep(1000);
    }
    ASSERT_TRUE(boost::filesystem::exists(Path("held-" + what))) << what;
  }

  void Release(const std::string& what) { Write("release-" + what, ""); }

  // Whether the editor ended well.
  bool AwaitEditor() {
    int status = 0;
    const bool ended = waitpid(editor_, &status, 0) == editor_ &&
                       WIFEXITED(status) && WEXITSTATUS(status) == 0;
    editor_ = -1;
    return ended;
  }

  void KillEditor() {
    ASSERT_EQ(kill(editor_, SIGKILL), 0);
    waitpid(editor_, nullptr, 0);
    editor_ = -1;
  }

  // Renames what edited.txt holds with `line` added over it, as a program
  // that takes no lock saves; `on` instead of what it holds, where given.
  void SaveWithoutLock(const std::string& line,
                       const std::string* on = nullptr) {
    Write(".theirs", (on != nullptr ? *on : Contents(Edited())) + line + "\n");
    ASSERT_EQ(std::rename(Path(".theirs").c_str(), Edited().c_str()), 0);
  }

  // An edit of this process adding `line`, made at once, whose editors'
  // wait is `wait_ms`; its outcome told as the probe tells it.
  FileEditReport EditHere(const std::string& line, int wait_ms) {
    FileEditOptions options;
    options.editor_wait_ms = wait_ms;
    const FileEditReport report = EditFile(
        QString::fromStdString(Edited()),
        [line](const QByteArray* bytes) {
          EditStep step;
          step.bytes =
              (bytes != nullptr ? bytes->toStdString() : "") + line + "\n";
          return step;
        },
        nullptr, options);
    if (report.result == FileEditResult::kSaved) {
      saved_.push_back(line);
    } else {
      refused_[line] = report.save.error.toStdString();
    }
    for (const LeftBeside& left : report.left_beside) {
      words_ += left.path.toStdString() + "\n";
    }
    words_ += report.save.error.toStdString() + "\n";
    return report;
  }

  // What the probe told of its edit.
  void ReadWhatTheEditorTold() {
    std::ifstream told(Path("told"));
    for (std::string line; std::getline(told, line);) {
      std::istringstream words(line);
      std::string kind, time, file, added;
      words >> kind >> time >> file >> added;
      if (kind == "saved") saved_.push_back(added);
      if (kind == "left") words_ += file + "\n";
    }
    const std::string errors = Contents(Path("errors"));
    words_ += errors;
    if (errors.find("not saved: " + Edited() + " 0-0: ") != std::string::npos) {
      refused_["0-0"] = errors;
    }
  }

  static int Count(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    int count = 0;
    for (std::string found; std::getline(lines, found);) count += found == line;
    return count;
  }

  // That every edit told saved is in the file once, no edit's line twice,
  // every refused edit found in the file said it may be there, and every
  // hidden file left beside the file is named in some words.
  void ExpectNothingLostTwiceOrUnnamed() {
    const std::string bytes = Contents(Edited());
    for (const std::string& line : saved_) {
      EXPECT_EQ(Count(bytes, line), 1) << line << " told saved\n" << bytes;
    }
    for (const auto& refused : refused_) {
      const int found = Count(bytes, refused.first);
      EXPECT_LE(found, 1) << refused.first;
      if (found > 0) {
        EXPECT_NE(refused.second.find(kMayBeInTheFile), std::string::npos)
            << refused.first
            << " refused, found in the file: " << refused.second;
      }
    }
    for (const std::string& name : FileNamesIn(folder_)) {
      if (name.rfind(".edited.txt.saving-", 0) != 0) continue;
      EXPECT_NE(words_.find(Path(name)), std::string::npos)
          << name << " left without a word";
    }
  }

  pid_t editor_ = -1;
  std::vector<std::string> saved_;
  std::map<std::string, std::string> refused_;
  // Every word the edits gave, refusals and files named.
  std::string words_;
};

TEST_F(FileEditPutBackTest, WhatThePutBackPutsAtTheNameKeepsOtherEditsOut) {
  // The editor (the probe, "0-0") is held before its exchange, after it,
  // and after its put back's first exchange; a program that takes no lock
  // (W) saves at the exchange ("theirs-1", which the exchange takes out)
  // and over the new file before the put back ("theirs-2", on what it read
  // there, the change with it); another edit B ("B") is made before the
  // put back, and C ("C") between its rounds, each refused at once where
  // it must wait. Before, B's edit was put aside by the rounds and only
  // kept in a hidden file, C's was made on W's earlier save.
  struct Case {
    const char* what;
    // W saves again between the rounds, on what it reads there.
    bool saves_between_rounds;
  };
  const Case kCases[] = {
      {"B before the put back, C between its rounds", false},
      {"B before the put back, W again between its rounds", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    saved_.clear();
    refused_.clear();
    words_.clear();
    Write("edited.txt", "base\n");
    ASSERT_NO_FATAL_FAILURE(
        StartEditor({"hold-before=1", "hold-after=1", "hold-after=2"}));
    ASSERT_NO_FATAL_FAILURE(AwaitHeld("before-1"));
    SaveWithoutLock("theirs-1");
    Release("before-1");
    ASSERT_NO_FATAL_FAILURE(AwaitHeld("after-1"));
    EXPECT_EQ(Contents(Edited()), "base\n0-0\n");
    SaveWithoutLock("theirs-2");
    EditHere("B", 0);
    Release("after-1");
    ASSERT_NO_FATAL_FAILURE(AwaitHeld("after-2"));
    // The put back's first exchange put W's first save back.
    EXPECT_EQ(Count(Contents(Edited()), "theirs-1"), 1);
    if (c.saves_between_rounds) {
      SaveWithoutLock("theirs-3");
    } else {
      EditHere("C", 0);
    }
    Release("after-2");
    EXPECT_TRUE(AwaitEditor());
    ReadWhatTheEditorTold();
    ExpectNothingLostTwiceOrUnnamed();
    // The held edit is refused, saying its change may be in the file (W
    // read it there), and naming what it kept.
    ASSERT_EQ(refused_.count("0-0"), 1u);
    EXPECT_NE(refused_["0-0"].find(kMayBeInTheFile), std::string::npos)
        << refused_["0-0"];
    // The other edits waited (here: were refused at once) while the held
    // edit's save went on.
    EXPECT_EQ(refused_.count("B"), 1u);
    EXPECT_EQ(refused_.count("C"), c.saves_between_rounds ? 0u : 1u);
    // Once it is decided, the next edit is made on what the file holds.
    const FileEditReport next = EditHere("D", 0);
    EXPECT_EQ(next.result, FileEditResult::kSaved)
        << next.save.error.toStdString();
    ExpectNothingLostTwiceOrUnnamed();
  }
}

TEST_F(FileEditPutBackTest, AnEditWhoseNewFileWasInPlaceIsNotMadeAgain) {
  // W saves at the editor's exchange, which takes W's save out and puts it
  // back, taking the new file out again: the edit's change was in the file
  // for a moment. Where W read it then and saves it later (just after the
  // put back's exchange), the change is in the file; an edit that read the
  // file again and made its change again would be in it twice. Before, the
  // edit was read again, and told saved.
  struct Case {
    const char* what;
    bool w_saves_what_it_read;  // W read the new file and saves it later
  };
  const Case kCases[] = {
      {"the retry after a show", false},
      {"W's later save of what it read", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    saved_.clear();
    refused_.clear();
    words_.clear();
    Write("edited.txt", "base\n");
    ASSERT_NO_FATAL_FAILURE(
        StartEditor({"hold-before=1", "hold-after=1", "hold-after=2"}));
    ASSERT_NO_FATAL_FAILURE(AwaitHeld("before-1"));
    SaveWithoutLock("theirs-1");
    Release("before-1");
    ASSERT_NO_FATAL_FAILURE(AwaitHeld("after-1"));
    const std::string on_show = Contents(Edited());
    EXPECT_EQ(on_show, "base\n0-0\n");
    Release("after-1");
    ASSERT_NO_FATAL_FAILURE(AwaitHeld("after-2"));
    if (c.w_saves_what_it_read) SaveWithoutLock("theirs-2", &on_show);
    Release("after-2");
    EXPECT_TRUE(AwaitEditor());
    ReadWhatTheEditorTold();
    ExpectNothingLostTwiceOrUnnamed();
    EXPECT_EQ(refused_.count("0-0"), 1u) << Contents(Edited());
    EXPECT_NE(refused_["0-0"].find(kMayBeInTheFile), std::string::npos)
        << refused_["0-0"];
    // W's save is back in the file's place, or its later one is there.
    EXPECT_EQ(Contents(Edited()), c.w_saves_what_it_read
                                      ? "base\n0-0\ntheirs-2\n"
                                      : "base\ntheirs-1\n");
    EXPECT_EQ(FileNamesIn(folder_),
              std::vector<std::string>({"edited.txt", "errors", "held-after-1",
                                        "held-after-2", "held-before-1",
                                        "release-after-1", "release-after-2",
                                        "release-before-1", "told"}));
  }
}

TEST_F(FileEditPutBackTest, AKilledSavesLeftoversAreNamedAndKept) {
  // The editor is killed between its exchange and its put back (W's save,
  // which its exchange took out, is left under its hidden name), or while
  // it flushes its new file: the next edit names what it left, keeps what
  // is nowhere else, and is saved.
  struct Case {
    const char* what;
    std::vector<std::string> holds;
    const char* killed_at;
    const char* left;   // what the file left holds
    const char* after;  // what edited.txt holds after the next edit
  };
  const Case kCases[] = {
      {"between its exchange and its put back",
       {"hold-before=1", "hold-after=1"},
       "after-1",
       "base\ntheirs\n",
       "base\n0-0\nnext\n"},
      {"at its flush", {"hold-at-sync"}, "sync", "base\n0-0\n", "base\nnext\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    saved_.clear();
    refused_.clear();
    words_.clear();
    Write("edited.txt", "base\n");
    ASSERT_NO_FATAL_FAILURE(StartEditor(c.holds));
    if (c.holds.size() > 1) {
      ASSERT_NO_FATAL_FAILURE(AwaitHeld("before-1"));
      SaveWithoutLock("theirs");
      Release("before-1");
    }
    ASSERT_NO_FATAL_FAILURE(AwaitHeld(c.killed_at));
    ASSERT_NO_FATAL_FAILURE(KillEditor());
    const FileEditReport next = EditHere("next", 0);
    EXPECT_EQ(next.result, FileEditResult::kSaved)
        << next.save.error.toStdString();
    EXPECT_EQ(Contents(Edited()), c.after);
    ASSERT_EQ(next.left_beside.size(), 1u);
    EXPECT_FALSE(next.left_beside[0].removed);
    const std::string left = next.left_beside[0].path.toStdString();
    EXPECT_EQ(left.rfind(Path(".edited.txt.saving-"), 0), 0u) << left;
    EXPECT_EQ(Contents(left), c.left);
    const QString line =
        LeftBesideText(QString::fromStdString(Edited()), next.left_beside);
    EXPECT_TRUE(line.contains(QString::fromStdString(left)))
        << line.toStdString();
    ExpectNothingLostTwiceOrUnnamed();
  }
}

}  // namespace
}  // namespace zephal
