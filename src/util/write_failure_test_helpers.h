#ifndef ZEPHAL_UTIL_WRITE_FAILURE_TEST_HELPERS_H_
#define ZEPHAL_UTIL_WRITE_FAILURE_TEST_HELPERS_H_

// Making writes fail in a test as a full disk or a read-only folder makes
// them fail for a user. Header only: for tests.
//
// A full disk: a file-size limit makes every write beyond it fail with
// "File too large", as a full disk makes it fail with "No space left on
// device", while the test's own files stay writable below the limit.
//
// A full disk at one file: a small file system mounted and filled in a mount
// namespace of the test's own (MountFullDisk), or of the program the test
// starts (FullDiskMountArguments), and a link from the file's name to a
// file on it. Every write there fails with "No space left on device", as
// /dev/full would make it fail, but on a regular file.
//
// A read-only folder: permission bits stop everyone but root; for root the
// folder needs a read-only bind mount, which a test may make only in a
// mount namespace of its own, or it would change the machine's mounts. Such
// a test runs itself again in a child process inside a new mount namespace
// (RunThisTestInOwnMountNamespace), where InOwnMountNamespace() is true and
// MountReadOnly may be used. A test that cannot run twice at once (one that
// holds a lock for its whole run) starts only the program it tests in a new
// mount namespace, behind the mount (ReadOnlyMountArguments).

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zephal {

// Runs `action` with the process's file-size limit at `limit` bytes, then
// restores it. SIGXFSZ keeps its handling, so that a program `action`
// starts inherits the limit with the signal's default action, as from a
// user's shell, and has to ignore the signal itself.
template <typename Action>
void WithFileSizeLimitForPrograms(rlim_t limit, Action action) {
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit new_limit = old_limit;
  new_limit.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &new_limit), 0);
  action();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
}

// Runs `action` with the process's file-size limit at `limit` bytes and
// SIGXFSZ ignored (as the programs ignore it), then restores both: for the
// test's own writes.
template <typename Action>
void WithFileSizeLimit(rlim_t limit, Action action) {
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  WithFileSizeLimitForPrograms(limit, action);
  std::signal(SIGXFSZ, old_handler);
}

constexpr char kOwnMountNamespaceVariable[] = "ZEPHAL_OWN_MOUNT_NAMESPACE";

// Whether this process is the child of RunThisTestInOwnMountNamespace.
inline bool InOwnMountNamespace() {
  const char* value = std::getenv(kOwnMountNamespaceVariable);
  return value != nullptr && std::string(value) == "1";
}

// Whether unshare can give a child a mount namespace of its own here (root
// with the right to make one).
inline bool CanMakeMountNamespaces() {
  return std::system(
             "unshare --mount --propagation private true >/dev/null 2>&1") == 0;
}

// unshare for programs started without a shell's search of PATH.
constexpr char kUnshareProgram[] = "/usr/bin/unshare";

// The arguments of kUnshareProgram that run `program` with `arguments` (its
// argv from argv[1] on) in a mount namespace of its own, after `mount_script`
// has run there with `folder` as its $1.
inline std::vector<std::string> OwnMountNamespaceArguments(
    const std::string& mount_script, const std::string& folder,
    const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> unshare_arguments = {
      "unshare",
      "--mount",
      "--propagation",
      "private",
      "sh",
      "-c",
      mount_script + " && shift && exec \"$@\"",
      "sh",
      folder,
      program};
  unshare_arguments.insert(unshare_arguments.end(), arguments.begin(),
                           arguments.end());
  return unshare_arguments;
}

// The same with `folder` behind a read-only bind mount: for a program that
// must find a folder read-only even as root, while the test itself keeps the
// machine's mounts.
inline std::vector<std::string> ReadOnlyMountArguments(
    const std::string& folder, const std::string& program,
    const std::vector<std::string>& arguments) {
  return OwnMountNamespaceArguments(
      "mount --bind \"$1\" \"$1\" && "
      "mount -o remount,ro,bind \"$1\" \"$1\"",
      folder, program, arguments);
}

// The same with a full file system of 64 KiB mounted at `folder` (which must
// exist): a file made in `folder` takes no byte.
inline std::vector<std::string> FullDiskMountArguments(
    const std::string& folder, const std::string& program,
    const std::vector<std::string>& arguments) {
  return OwnMountNamespaceArguments(
      "mount -t tmpfs -o size=64k tmpfs \"$1\" && "
      "{ cat /dev/zero >\"$1/filler\" 2>/dev/null; true; }",
      folder, program, arguments);
}

// Runs the current test again in a child process of its own mount
// namespace and returns whether it passed; its output is added to the
// failure message of the test when it did not.
inline bool RunThisTestInOwnMountNamespace() {
  const ::testing::TestInfo* test =
      ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<char> program(4096);
  const ssize_t length =
      readlink("/proc/self/exe", program.data(), program.size() - 1);
  if (length <= 0) {
    ADD_FAILURE() << "cannot find the test program: " << std::strerror(errno);
    return false;
  }
  const std::string output_path = std::string(::testing::TempDir()) +
                                  "zephal-own-namespace-" +
                                  std::to_string(getpid()) + ".txt";
  const std::string command =
      std::string(kOwnMountNamespaceVariable) +
      "=1 unshare --mount --propagation private '" +
      std::string(program.data(), static_cast<size_t>(length)) +
      "' --gtest_filter='" + test->test_suite_name() + "." + test->name() +
      "' >'" + output_path + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream output_file(output_path);
  const std::string output(std::istreambuf_iterator<char>(output_file), {});
  unlink(output_path.c_str());
  EXPECT_EQ(status, 0) << command << "\n" << output;
  return status == 0;
}

// Ends the current test's run in this process after running it again in a
// child process of its own mount namespace, where it goes on past this
// line; skips it, saying why the test needs one (`what_for`), where no
// mount namespace may be made. Root is stopped by no permission bits: its
// tests of folders that take no files need a mount.
#define ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE(what_for)                    \
  if (!::zephal::InOwnMountNamespace()) {                                   \
    if (!::zephal::CanMakeMountNamespaces()) {                              \
      GTEST_SKIP() << "no right to make a mount namespace: " << (what_for); \
    }                                                                       \
    ::zephal::RunThisTestInOwnMountNamespace();                             \
    return;                                                                 \
  }

// Makes `folder` read-only by a bind mount on itself; only in a process of
// its own mount namespace. False with the system's reason otherwise.
inline bool MountReadOnly(const std::string& folder, std::string* reason) {
  if (!InOwnMountNamespace()) {
    *reason = "not in a mount namespace of its own";
    return false;
  }
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
            nullptr) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

// Mounts a file system of 64 KiB at `folder` and fills it, so that a file
// made there takes no byte; only in a process of its own mount namespace.
// False with the system's reason otherwise.
inline bool MountFullDisk(const std::string& folder, std::string* reason) {
  if (!InOwnMountNamespace()) {
    *reason = "not in a mount namespace of its own";
    return false;
  }
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  std::ofstream filler(folder + "/filler", std::ios::binary);
  const std::string block(4096, 'f');
  while (filler.write(block.data(), block.size()) && filler.flush()) {
  }
  return true;
}

// Removes the mount of MountReadOnly or MountFullDisk, so that the folder
// can go again.
inline void UnmountReadOnly(const std::string& folder) {
  umount2(folder.c_str(), MNT_DETACH);
}

}  // namespace zephal

#endif  // ZEPHAL_UTIL_WRITE_FAILURE_TEST_HELPERS_H_
