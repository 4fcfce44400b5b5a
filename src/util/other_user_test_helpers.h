#ifndef ZEPHAL_UTIL_OTHER_USER_TEST_HELPERS_H_
#define ZEPHAL_UTIL_OTHER_USER_TEST_HELPERS_H_

// Acting as an ordinary user in a test. Header only: for tests.
//
// Permission bits stop everyone but root, and the tests often run as root:
// a test of what a folder of mode 0555 or a file of mode 0444 does to a
// user, or of what one user's file does to another, runs that part in a
// forked child as the user "nobody" (RunAsUserIn). The child reports
// through its exit status and its standard error, and ends with _exit, so
// that the test's own tear-down runs once, in the parent.

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

namespace zephal {

// "nobody" and "nogroup" on Debian: owners of nothing a test touches.
constexpr uid_t kOtherUserId = 65534;
constexpr gid_t kOtherGroupId = 65534;
// A user without a name, for a third party: in a sticky folder the kernel
// treats the folder owner's files apart, so another user's file there is
// this user's, not the tests' own.
constexpr uid_t kThirdUserId = 4321;

// The user the tests of permissions act as: nobody when they run as root,
// else the tests' own user.
inline uid_t OrdinaryUserId() {
  return geteuid() == 0 ? kOtherUserId : geteuid();
}
inline gid_t OrdinaryGroupId() {
  return geteuid() == 0 ? kOtherGroupId : getegid();
}

// How messages name the user `uid`: "user nobody (uid 65534)", or
// "uid 4321" for a user without a name.
inline std::string UserAsNamed(uid_t uid) {
  const struct passwd* entry = getpwuid(uid);
  const std::string number = "uid " + std::to_string(uid);
  return entry != nullptr
             ? "user " + std::string(entry->pw_name) + " (" + number + ")"
             : number;
}

// How the system names this program (its first 15 bytes), as messages
// that name a process give it.
inline std::string OwnProgramName() {
  std::ifstream file("/proc/self/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

// Gives `path` to OrdinaryUserId(), as if that user had made it (nothing to
// do when the tests run as that user). False with the system's reason.
inline bool GiveToOrdinaryUser(const std::string& path, std::string* reason) {
  if (geteuid() != 0) return true;
  if (chown(path.c_str(), kOtherUserId, kOtherGroupId) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

// Makes the file at `path` the private file of OrdinaryUserId() (mode
// 0600), for the tests of what another user's link may lead to. False with
// the system's reason.
inline bool MakePrivateFileOfOrdinaryUser(const std::string& path,
                                          std::string* reason) {
  if (!GiveToOrdinaryUser(path, reason)) return false;
  if (chmod(path.c_str(), 0600) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

// Plants a symbolic link at `link` to `target` as kThirdUserId would (root
// only). False with the system's reason.
inline bool PlantLinkOfThirdUser(const std::string& target,
                                 const std::string& link, std::string* reason) {
  if (symlink(target.c_str(), link.c_str()) != 0 ||
      lchown(link.c_str(), kThirdUserId, kThirdUserId) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

// How a file's opener refuses `link` (as the path names it), another user's
// link in a folder everyone may write.
inline std::string PlantedLinkRefusal(const std::string& link) {
  return "Permission denied (" + link +
         " is another user's link in a folder everyone may write, which is "
         "not followed)";
}

// How an action in a child process as another user went.
struct OtherUserRun {
  // False when the child could not become the user (or enter the folder);
  // `output` then says why, and the test should be skipped.
  bool ran = false;
  // The action returned an empty text.
  bool passed = false;
  // The child's standard error, ending with the text the action returned.
  std::string output;
};

namespace other_user_internal {

constexpr int kCannotSwitch = 77;

[[noreturn]] inline void EndChild(int code, const std::string& message) {
  if (!message.empty()) {
    const std::string line = message + "\n";
    const ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }
  _exit(code);
}

// In the child: enters `folder` while the test's own user may still reach
// it (a temporary folder of mode 0700 above it stops only the later path
// look-ups), then becomes `uid`/`gid` with no further groups.
inline void EnterAndSwitch(const std::string& folder, uid_t uid, gid_t gid) {
  if (chdir(folder.c_str()) != 0) {
    EndChild(kCannotSwitch,
             "cannot enter " + folder + ": " + std::strerror(errno));
  }
  if (geteuid() == uid) return;
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
    EndChild(kCannotSwitch, "cannot become user " + std::to_string(uid) + ": " +
                                std::strerror(errno));
  }
}

}  // namespace other_user_internal

// Runs `action` in a forked child as user `uid` and group `gid` (the
// current ones when the test runs as that user), with `folder` as its
// working folder: the action names its files relative to it. The action
// returns an empty text when it found what the test expects, else what it
// found; an exception it throws counts as what it found. `as_root_first`,
// where given, prepares the child before it becomes the user (a mount of
// its own, say): a text it returns says why it could not, and the child
// ends as one that could not become the user.
inline OtherUserRun RunAsUserIn(
    const std::string& folder, uid_t uid, gid_t gid,
    const std::function<std::string()>& action,
    const std::function<std::string()>& as_root_first = nullptr) {
  OtherUserRun run;
  int channel[2];
  if (pipe(channel) != 0) {
    run.output = std::string("cannot make a pipe: ") + std::strerror(errno);
    return run;
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    run.output = std::string("cannot fork: ") + std::strerror(errno);
    close(channel[0]);
    close(channel[1]);
    return run;
  }
  if (child == 0) {
    close(channel[0]);
    dup2(channel[1], STDERR_FILENO);
    close(channel[1]);
    if (as_root_first) {
      const std::string refused = as_root_first();
      if (!refused.empty()) {
        other_user_internal::EndChild(other_user_internal::kCannotSwitch,
                                      refused);
      }
    }
    other_user_internal::EnterAndSwitch(folder, uid, gid);
    std::string found;
    try {
      found = action();
    } catch (const std::exception& e) {
      found = std::string("threw: ") + e.what();
    } catch (...) {
      found = "threw an exception that is not a std::exception";
    }
    std::fflush(nullptr);
    other_user_internal::EndChild(found.empty() ? 0 : 1, found);
  }
  close(channel[1]);
  char buffer[4096];
  ssize_t count;
  while ((count = read(channel[0], buffer, sizeof(buffer))) != 0) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    run.output.append(buffer, static_cast<size_t>(count));
  }
  close(channel[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const bool exited = WIFEXITED(status);
  run.ran =
      !exited || WEXITSTATUS(status) != other_user_internal::kCannotSwitch;
  run.passed = exited && WEXITSTATUS(status) == 0;
  if (!exited) {
    run.output += "ended by signal " + std::to_string(WTERMSIG(status));
  }
  return run;
}

// For RunAsUserIn's `as_root_first`: a /proc of the child's own, mounted
// with hidepid in a mount namespace of its own (no other process sees it),
// so that the user it becomes is shown no other user's processes, as on a
// machine whose /proc is mounted so. Only root may.
inline std::string MountProcHidingOtherUsers() {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
            "hidepid=2") != 0) {
    return std::string("cannot mount /proc with hidepid: ") +
           std::strerror(errno);
  }
  return "";
}

// RunAsUserIn as OrdinaryUserId().
inline OtherUserRun RunAsOrdinaryUserIn(
    const std::string& folder, const std::function<std::string()>& action) {
  return RunAsUserIn(folder, OrdinaryUserId(), OrdinaryGroupId(), action);
}

}  // namespace zephal

#endif  // ZEPHAL_UTIL_OTHER_USER_TEST_HELPERS_H_
