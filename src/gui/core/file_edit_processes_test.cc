// Edits of one file by several processes at once: none that an editor was
// told was saved is lost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "util/temp_folder_test_fixture.h"

extern char** environ;

namespace zephal {
namespace {

class FileEditProcessesTest : public TempFolderTest {
 protected:
  // Runs `editors` probes (file_edit_probe_main.cc) at once in the folder
  // and waits for them; false when one could not start or failed.
  bool RunEditors(const std::string& mode, int count, int editors) {
    std::vector<pid_t> started;
    for (int editor = 0; editor < editors; ++editor) {
      std::vector<std::string> words = {
          ZEPHAL_FILE_EDIT_PROBE, mode,
          folder_.string(),       std::to_string(editor),
          std::to_string(count),  std::to_string(editors)};
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(&word[0]);
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                       SavedList(editor).c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_addopen(
          &actions, STDERR_FILENO,
          Path("errors-" + std::to_string(editor)).c_str(),
          O_WRONLY | O_CREAT | O_TRUNC, 0644);
      pid_t editor_pid = -1;
      const int spawned = posix_spawn(&editor_pid, ZEPHAL_FILE_EDIT_PROBE,
                                      &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (spawned != 0) {
        ADD_FAILURE() << "cannot start the editor: " << std::strerror(spawned);
        break;
      }
      started.push_back(editor_pid);
    }
    bool all_ended_well = started.size() == static_cast<size_t>(editors);
    for (const pid_t editor_pid : started) {
      int status = 0;
      all_ended_well &= waitpid(editor_pid, &status, 0) == editor_pid &&
                        WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return all_ended_well;
  }

  std::string SavedList(int editor) const {
    return Path("saved-" + std::to_string(editor));
  }

  // The lines each file was told to hold, by file: from the editors' lists
  // of edits told saved.
  std::map<std::string, std::multiset<std::string>> ToldSaved(int editors) {
    std::map<std::string, std::multiset<std::string>> told;
    for (int editor = 0; editor < editors; ++editor) {
      std::ifstream list(SavedList(editor));
      std::string file, line;
      while (list >> file >> line) told[file].insert(line);
    }
    return told;
  }

  static std::multiset<std::string> Lines(const std::string& path) {
    std::istringstream text(Contents(path));
    std::multiset<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.insert(line);
    return lines;
  }
};

TEST_F(FileEditProcessesTest, NoEditToldSavedIsLost) {
  struct Case {
    const char* mode;
    int count;    // edits of one file, or rounds of first saves
    int editors;  // processes at once
    int files;    // files edited
  };
  const Case kCases[] = {
      // Each round makes a file that is not there yet, by two at once that
      // have no lock.
      {"first-saves", 150, 2, 150},
      {"one-file", 250, 4, 1},
      // Each edit waits for the reader's lock in vain.
      {"one-file-past-a-reader", 6, 4, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    TearDown();
    SetUp();
    ASSERT_TRUE(RunEditors(c.mode, c.count, c.editors));
    const auto told = ToldSaved(c.editors);
    ASSERT_EQ(told.size(), static_cast<size_t>(c.files));
    size_t saved = 0;
    for (const auto& file : told) {
      // Each edit adds one line: the file holds every line told saved,
      // and no other.
      EXPECT_EQ(Lines(file.first), file.second) << file.first;
      saved += file.second.size();
    }
    // Not one edit was refused: they take turns, or read again.
    EXPECT_EQ(saved, static_cast<size_t>(c.count * c.editors));
    for (int editor = 0; editor < c.editors; ++editor) {
      EXPECT_EQ(Contents(Path("errors-" + std::to_string(editor))), "");
    }
  }
}

}  // namespace
}  // namespace zephal
