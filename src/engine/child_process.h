#ifndef ZEPHAL_ENGINE_CHILD_PROCESS_H_
#define ZEPHAL_ENGINE_CHILD_PROCESS_H_

// A program started by another: the engine started by tavrin-run or by the
// desktop application, the dense program started by the application. The
// child gets its argument vector as it is (no shell parses it), so paths
// with blanks, quotes or any other bytes arrive unchanged.

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zephal {

struct SpawnOptions {
  // Files that take the child's standard output and error (created, and
  // truncated unless `append_output`); empty leaves the parent's. They are
  // opened by Spawn as util/file_opening.h opens files: a link that
  // another user planted in a shared folder is not followed, and only a
  // regular file is written (a FIFO or a device is refused).
  std::string stdout_path;
  std::string stderr_path;
  // The output goes after what the files hold already.
  bool append_output = false;
  // A process group of its own keeps a terminal's Ctrl+C from reaching the
  // child, so the parent can turn it into a stop request.
  bool own_process_group = false;
  // Descriptors of the parent that the child keeps open, although they
  // close on exec: under the same numbers, but for one of a standard
  // stream's (a parent started with that stream closed), which the child
  // gets under a number above them instead. A lock taken with flock belongs
  // to the open file, so a child given the locked descriptor holds the
  // lock for as long as it runs, whatever becomes of the parent.
  std::vector<int> inherited_descriptors;
  // Variables ("NAME=value") that the child's environment gets besides
  // the parent's, each in place of the parent's of its name.
  std::vector<std::string> environment;
};

// How a child ended.
struct ExitStatus {
  bool exited = false;  // By returning from main or calling exit.
  int code = 0;         // The exit code when `exited`.
  int signal = 0;       // The ending signal otherwise.

  // `code`, or 128 + `signal` as a shell reports it.
  int ShellCode() const { return exited ? code : 128 + signal; }
};

class ChildProcess {
 public:
  // Starts the program at `program` (a path; the PATH is not searched) with
  // `arguments` as its whole argument vector, argv[0] included. Null with a
  // message when the program cannot be started, or its output files cannot
  // be opened ("cannot start \"<program>\": could not write <file>:
  // <reason>").
  static std::unique_ptr<ChildProcess> Spawn(
      const std::string& program, const std::vector<std::string>& arguments,
      const SpawnOptions& options = SpawnOptions(),
      std::string* error = nullptr);

  // A child still running is killed and reaped, so none outlives its owner.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Id() const { return pid_; }

  // Whether the child has ended; reaps it without waiting.
  bool Poll();

  // Waits until the child ends or `timeout_ms` passed (a negative timeout
  // waits for ever); whether it has ended.
  bool Wait(int64_t timeout_ms);

  // Sends the signal (SIGKILL unless told otherwise); false when the child
  // has ended already.
  bool Kill(int signal_number = SIGKILL);

  bool HasEnded() const { return ended_; }
  // Valid once the child has ended.
  const ExitStatus& exit_status() const;

 private:
  explicit ChildProcess(pid_t pid);
  bool Reap(bool block);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool ended_ = false;
  ExitStatus exit_status_;
};

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_CHILD_PROCESS_H_
