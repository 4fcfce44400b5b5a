#include "engine/child_process.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "util/file_opening.h"

extern char** environ;

namespace zephal {
namespace {

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) {
    *error = text;
  }
}

// posix_spawn's attribute and file-action records, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  posix_spawnattr_t* attributes() { return &attributes_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// The lowest number that is not a standard stream's.
constexpr int kFirstFreeDescriptor = STDERR_FILENO + 1;

// A copy of `descriptor` above the standard streams, closed on exec;
// -1 with errno when none can be made.
int CopyAboveStandardStreams(int descriptor) {
  return fcntl(descriptor, F_DUPFD_CLOEXEC, kFirstFreeDescriptor);
}

// The files that take the child's standard output and error, open in the
// parent until the child has them. Their descriptors lie above the standard
// streams, so that putting one in its place takes nothing another needs.
class OutputFiles {
 public:
  OutputFiles() = default;
  ~OutputFiles() {
    for (const int descriptor : {out_, err_}) {
      if (descriptor >= 0) close(descriptor);
    }
  }
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // False with "could not write <path>: <reason>" in `error`.
  bool Open(const SpawnOptions& options, std::string* error) {
    // One open file for both when they are one: two opens would each write
    // from their own offset and overwrite each other's lines.
    const bool one_file = !options.stdout_path.empty() &&
                          options.stderr_path == options.stdout_path;
    if (!Open(options.stdout_path, options.append_output, &out_, error)) {
      return false;
    }
    if (one_file) {
      err_ = CopyAboveStandardStreams(out_);
      if (err_ < 0) {
        *error = "could not write " + options.stderr_path + ": " +
                 std::strerror(errno);
      }
      return err_ >= 0;
    }
    return Open(options.stderr_path, options.append_output, &err_, error);
  }

  int out() const { return out_; }
  int err() const { return err_; }

 private:
  static bool Open(const std::string& path, bool append, int* descriptor,
                   std::string* error) {
    if (path.empty()) return true;
    std::string reason;
    *descriptor = append ? OpenFileToAppend(path, &reason)
                         : OpenFileToWrite(path, &reason);
    if (*descriptor < 0) {
      *error = "could not write " + path + ": " + reason;
      return false;
    }
    // A parent started with a standard stream closed gets the file under
    // that stream's number.
    if (*descriptor < kFirstFreeDescriptor) {
      const int moved = CopyAboveStandardStreams(*descriptor);
      const int copy_error = errno;
      close(*descriptor);
      *descriptor = moved;
      if (moved < 0) {
        *error = "could not write " + path + ": " + std::strerror(copy_error);
        return false;
      }
    }
    return true;
  }

  int out_ = -1;
  int err_ = -1;
};

// The descriptors that the child inherits, each above the standard streams:
// a parent started with a standard stream closed may have one of them under
// that stream's number, where the child's output would take its place. A
// copy made for one is closed in the parent once the child has it.
class InheritedDescriptors {
 public:
  InheritedDescriptors() = default;
  ~InheritedDescriptors() {
    for (const int descriptor : copies_) close(descriptor);
  }
  InheritedDescriptors(const InheritedDescriptors&) = delete;
  InheritedDescriptors& operator=(const InheritedDescriptors&) = delete;

  // False with the system's reason in `error`.
  bool Take(const std::vector<int>& descriptors, std::string* error) {
    for (const int descriptor : descriptors) {
      if (descriptor >= kFirstFreeDescriptor) {
        numbers_.push_back(descriptor);
        continue;
      }
      const int copy = CopyAboveStandardStreams(descriptor);
      if (copy < 0) {
        *error = "could not pass on descriptor " + std::to_string(descriptor) +
                 ": " + std::strerror(errno);
        return false;
      }
      copies_.push_back(copy);
      numbers_.push_back(copy);
    }
    return true;
  }

  // The numbers under which the child gets them.
  const std::vector<int>& numbers() const { return numbers_; }

 private:
  std::vector<int> numbers_;
  std::vector<int> copies_;
};

// The parent's environment with `changes` ("NAME=value") in place of the
// variables of their names.
std::vector<std::string> ChangedEnvironment(
    const std::vector<std::string>& changes) {
  std::vector<std::string> variables;
  const auto changed = [&changes](const std::string& variable) {
    const std::string name = variable.substr(0, variable.find('=') + 1);
    for (const std::string& change : changes) {
      if (change.compare(0, name.size(), name) == 0) return true;
    }
    return false;
  };
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!changed(*variable)) variables.push_back(*variable);
  }
  variables.insert(variables.end(), changes.begin(), changes.end());
  return variables;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Spawn(
    const std::string& program, const std::vector<std::string>& arguments,
    const SpawnOptions& options, std::string* error) {
  SpawnSetup setup;
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  // The child starts with the default handling of the signals a front end
  // catches or ignores (the desktop application ignores SIGXFSZ for its own
  // saves), and nothing blocked, whatever the parent does with them.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(setup.attributes(), &defaults);
  sigset_t nothing_blocked;
  sigemptyset(&nothing_blocked);
  posix_spawnattr_setsigmask(setup.attributes(), &nothing_blocked);
  if (options.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(setup.attributes(), 0);
  }
  posix_spawnattr_setflags(setup.attributes(), flags);
  // The output files are opened here, not in the child, under the rule of
  // util/file_opening.h: a link another user planted at a log's name in a
  // shared project folder is not followed, and a FIFO there is refused
  // instead of holding the start (posix_spawn waits for the child's opens)
  // for good.
  OutputFiles outputs;
  InheritedDescriptors inherited;
  std::string setup_error;
  if (!outputs.Open(options, &setup_error) ||
      !inherited.Take(options.inherited_descriptors, &setup_error)) {
    SetError(error, "cannot start \"" + program + "\": " + setup_error);
    return nullptr;
  }
  // Every descriptor named below lies above the standard streams, so no
  // step takes the place of a descriptor that a later step passes on.
  if (outputs.out() >= 0) {
    posix_spawn_file_actions_adddup2(setup.actions(), outputs.out(),
                                     STDOUT_FILENO);
  }
  if (outputs.err() >= 0) {
    posix_spawn_file_actions_adddup2(setup.actions(), outputs.err(),
                                     STDERR_FILENO);
  }

  // dup2 onto the same number clears only the close-on-exec flag.
  for (const int descriptor : inherited.numbers()) {
    posix_spawn_file_actions_adddup2(setup.actions(), descriptor, descriptor);
  }

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  char** environment = environ;
  std::vector<std::string> variables;
  std::vector<char*> changed_environment;
  if (!options.environment.empty()) {
    variables = ChangedEnvironment(options.environment);
    for (std::string& variable : variables) {
      changed_environment.push_back(&variable[0]);
    }
    changed_environment.push_back(nullptr);
    environment = changed_environment.data();
  }

  pid_t pid = -1;
  const int result = posix_spawn(&pid, program.c_str(), setup.actions(),
                                 setup.attributes(), argv.data(), environment);
  if (result != 0) {
    SetError(error,
             "cannot start \"" + program + "\": " + std::strerror(result));
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::ChildProcess(pid_t pid) : pid_(pid) {
  // Without a process descriptor Wait falls back to polling.
  // (Called through syscall: glibc's own declaration lacks C linkage.)
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess() {
  if (!Poll()) {
    Kill();
    Wait(-1);
  }
  if (pidfd_ >= 0) {
    close(pidfd_);
  }
}

bool ChildProcess::Reap(bool block) {
  if (ended_) {
    return true;
  }
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) {
    return false;
  }
  ended_ = true;
  if (reaped < 0) {
    // Reaped elsewhere (or not ours); nothing more will be learnt.
    exit_status_.exited = false;
    exit_status_.signal = 0;
    return true;
  }
  if (WIFEXITED(status)) {
    exit_status_.exited = true;
    exit_status_.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit_status_.signal = WTERMSIG(status);
  }
  return true;
}

bool ChildProcess::Poll() { return Reap(/*block=*/false); }

bool ChildProcess::Wait(int64_t timeout_ms) {
  if (Poll()) {
    return true;
  }
  if (timeout_ms < 0) {
    return Reap(/*block=*/true);
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (pidfd_ >= 0) {
      // The descriptor becomes readable when the child ends.
      pollfd descriptor = {pidfd_, POLLIN, 0};
      const int ready = poll(
          &descriptor, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
      if (ready < 0 && errno != EINTR) {
        close(pidfd_);
        pidfd_ = -1;
        continue;
      }
    } else if (left.count() > 0) {
      std::this_thread::sleep_for(
          std::min(left, std::chrono::milliseconds(10)));
    }
    if (Poll()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
  }
}

bool ChildProcess::Kill(int signal_number) {
  if (Poll()) {
    return false;
  }
  return kill(pid_, signal_number) == 0;
}

const ExitStatus& ChildProcess::exit_status() const {
  CHECK(ended_) << "the child is still running";
  return exit_status_;
}

}  // namespace zephal
