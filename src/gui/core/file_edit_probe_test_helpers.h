#ifndef ZEPHAL_GUI_CORE_FILE_EDIT_PROBE_TEST_HELPERS_H_
#define ZEPHAL_GUI_CORE_FILE_EDIT_PROBE_TEST_HELPERS_H_

// Starting the edit probe (file_edit_probe_main.cc), an editor process of
// its own, for tests of editors in several processes. Header only: for
// tests built with ZEPHAL_FILE_EDIT_PROBE.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace zephal {

// Starts the probe with `words` after its own name, its output into
// `output` and its errors into `errors`; its pid, or -1 with errno's
// number in `*error`.
inline pid_t StartEditProbe(const std::vector<std::string>& words,
                            const std::string& output,
                            const std::string& errors, int* error) {
  std::vector<std::string> all = {ZEPHAL_FILE_EDIT_PROBE};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : all) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t started = -1;
  *error = posix_spawn(&started, ZEPHAL_FILE_EDIT_PROBE, &actions, nullptr,
                       argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return *error == 0 ? started : -1;
}

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_FILE_EDIT_PROBE_TEST_HELPERS_H_
