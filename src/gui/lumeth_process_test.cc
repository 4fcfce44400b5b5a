#include "gui/lumeth_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/user_dialogs.h"
#include "util/temp_folder_test_fixture.h"

extern char** environ;

namespace zephal {
namespace {

// Whether the mask of a "SigIgn:"-style line of /proc/<pid>/status (in
// `status`) holds `signal`; false when the line is missing.
bool SignalInMask(const std::string& status, const std::string& field,
                  int signal) {
  std::istringstream lines(status);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(field + ":", 0) != 0) continue;
    const std::uint64_t mask =
        std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return (mask >> (signal - 1)) & 1u;
  }
  ADD_FAILURE() << "no " << field << " in " << status;
  return false;
}

class LumethProcessTest : public TempFolderTest {
 protected:
  void TearDown() override {
    std::signal(SIGXFSZ, SIG_DFL);
    TempFolderTest::TearDown();
  }

  // Starts the built Lumeth as from a user's shell, with its settings in
  // this folder, its output in output.txt and no display of its own; its
  // process id, or -1.
  pid_t StartLumeth() {
    const std::string home = Path("home");
    const std::string runtime = home + "/runtime";
    boost::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    const std::vector<std::string> own = {
        "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
        "XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=offscreen"};
    std::vector<std::string> environment = own;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text = *variable;
      const std::string name = text.substr(0, text.find('=') + 1);
      const bool replaced = std::any_of(
          own.begin(), own.end(),
          [&](const std::string& mine) { return mine.rfind(name, 0) == 0; });
      if (!replaced) environment.push_back(text);
    }
    std::vector<char*> envp;
    for (std::string& text : environment) envp.push_back(&text[0]);
    envp.push_back(nullptr);
    char name[] = "Lumeth";
    char* argv[] = {name, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                     Path("output.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t program = -1;
    const int spawned = posix_spawn(&program, ZEPHAL_LUMETH, &actions, nullptr,
                                    argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start Lumeth: " << std::strerror(spawned);
      return -1;
    }
    return program;
  }

  // Waits up to a minute for the file at `path`; its contents.
  std::string AwaitFile(const std::string& path) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!boost::filesystem::exists(path) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Contents(path);
  }
};

TEST_F(LumethProcessTest, TheProgramCatchesTheFileSizeSignal) {
  std::signal(SIGXFSZ, SIG_DFL);
  PrepareLumethProcess();
  const std::string status = Contents("/proc/self/status");
  EXPECT_TRUE(SignalInMask(status, "SigCgt", SIGXFSZ)) << status;
  EXPECT_FALSE(SignalInMask(status, "SigIgn", SIGXFSZ)) << status;
}

TEST_F(LumethProcessTest, TheBuiltProgramPreparesItsProcess) {
  std::signal(SIGXFSZ, SIG_DFL);
  const pid_t program = StartLumeth();
  ASSERT_GT(program, 0);
  // Until the program has caught the signal (the first thing it does), or
  // ended, or a minute passed (a bound against a hang).
  const std::string status_path =
      "/proc/" + std::to_string(program) + "/status";
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool caught = false;
  int exit_status = 0;
  bool ended = false;
  while (!caught && !ended && std::chrono::steady_clock::now() < deadline) {
    ended = waitpid(program, &exit_status, WNOHANG) == program;
    caught = !ended && SignalInMask(Contents(status_path), "SigCgt", SIGXFSZ);
    if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    kill(program, SIGKILL);
    waitpid(program, &exit_status, 0);
  }
  EXPECT_TRUE(caught) << (ended ? "the program ended: " : "")
                      << Contents(Path("output.txt"));
}

TEST_F(LumethProcessTest, WhatTheDesktopOpensGetsTheDefaultFileSizeSignal) {
  // Qt opens a local file with the first xdg-open of the search path (and
  // keeps using it): this one reports the signals its shell was given.
  boost::filesystem::create_directories(Path("bin"));
  const std::string report = Path("report");
  const std::string opener =
      Write("bin/xdg-open", "#!/bin/sh\ngrep '^Sig' /proc/$$/status > '" +
                                report + ".part'\nmv '" + report + ".part' '" +
                                report + "'\n");
  ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
  const QByteArray old_path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(Path("bin")) + ":" + old_path);

  std::signal(SIGXFSZ, SIG_DFL);
  PrepareLumethProcess();
  QtUserDialogs dialogs;
  const bool opened =
      dialogs.OpenWithDesktop(QString::fromStdString(Write("manual.pdf", "")));
  qputenv("PATH", old_path);
  ASSERT_TRUE(opened);
  const std::string signals = AwaitFile(report);
  ASSERT_FALSE(signals.empty()) << "the opener never ran";
  EXPECT_FALSE(SignalInMask(signals, "SigIgn", SIGXFSZ)) << signals;
}

}  // namespace
}  // namespace zephal
